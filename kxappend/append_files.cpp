#include "append_files.hpp"

#include <utility>

record_counts append_files(std::span<const game_argument> games, buffered_writer& output,
                           const key_table& keys, planning_room& room, const game_report& report,
                           std::span<opened_file> opened, const archive_set& archives) {
    record_counts written;
    for (size_t index = 0; index < games.size(); ++index) {
        if (!output.ok()) {
            break;
        }
        game_source source;
        if (index < opened.size()) {
            source.earlier = std::move(opened[index]);
        }
        if (const archived_game* archived = archived_game_at(archives, index)) {
            source.archives = &archives;
            source.archived = archived;
        }
        game_plan plan = plan_game(games[index], std::move(source), keys, room);
        if (plan) {
            write_planned_game(plan, output);
        }
        if (plan) {
            // Counted from the first record.
            uint64_t size = record_bytes(written.bytes, plan.header.length);
            output.write_zeros(size - game_header_size - plan.header.length);
            written.bytes += size;
            if (plan.header.type == game_type_uef_state) {
                ++written.uef_states;
            } else {
                ++written.disc_images;
            }
            written.appended.push_back(index);
        }
        report(index, plan);
    }
    return written;
}
