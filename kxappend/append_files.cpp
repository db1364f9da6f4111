/*
 * Turns each game argument into a plan and appends the usable ones as records, in the order given.
 * Per game the control passes from planning to the placer, which picks the writer, then to the
 * writing, the padding, the count and last the report. A plan can be refused at any of these
 * steps, so it is tested again before each next one.
 */
#include "append_files.hpp"

#include <utility>

void count_record(record_counts& counts, size_t index, const game_plan& plan, uint64_t size) {
    counts.bytes += size;
    if (plan.header.type == game_type_uef_state) {
        ++counts.uef_states;
    } else {
        ++counts.disc_images;
    }
    counts.appended.push_back(index);
}

record_counts append_files(std::span<const game_argument> games, const record_placer& place,
                           const key_table& keys, planning_room& room, const game_report& report,
                           std::span<opened_file> opened, const archive_set& archives) {
    record_counts written;
    buffered_writer* output = nullptr;
    for (size_t index = 0; index < games.size(); ++index) {
        // The writer is the one of the latest placement, so a failure while writing one record
        // ends the run before the next game is planned. It is null before the first placement and
        // after the placer refused a game.
        if (output != nullptr && !output->ok()) {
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
        // Every record ends at a multiple of 4 bytes from the first, so its size does not depend
        // on where it stands.
        const uint64_t size = record_bytes(0, plan.header.length);
        if (plan) {
            output = place(plan, size);
            if (output == nullptr && plan) {
                break;
            }
        }
        if (plan) {
            write_planned_game(plan, *output);
        }
        if (plan) {
            // The zeros fill the record from the end of its data to its aligned size.
            output->write_zeros(size - game_header_size - plan.header.length);
            count_record(written, index, plan, size);
        }
        report(index, plan);
    }
    return written;
}
