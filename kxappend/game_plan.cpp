/*
 * Makes one game's record in two steps: plan_game() fills a plan with the header, the findings and
 * either data or a refusal, and write_planned_game() sends it to the writer. Save states, small
 * discs and archived games are held whole in the planning room, so a plan must be written before
 * the next game is planned there. Of a larger disc file only the start is held; the rest is copied
 * from the open descriptor while writing, so such a game can still be refused at that point.
 */
#include "game_plan.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "name_patterns.hpp"

// The header and key entry stay as they are, so the entry can still be reported for a refused
// game.
void refuse_plan(game_plan& plan, data_problem problem) {
    plan.refusal = game_refusal::data;
    plan.problem = std::move(problem);
    plan.found.clear();
    plan.bytes = {};
    plan.copied_after = 0;
}

namespace {

void refuse(game_plan& plan, data_problem problem) {
    refuse_plan(plan, std::move(problem));
}

// Feeds a disc's held bytes to the save-type scan; once all of the disc has been seen, what it
// found joins the findings.
void scan_disc_bytes(game_plan& plan, std::span<const uint8_t> bytes) {
    scan_for_save_type(plan.ids, bytes);
    // While copied_after is not 0 the disc's tail is unseen, and write_planned_game() adds the
    // finding after the copy instead. This way it is added once.
    if (plan.copied_after == 0 && plan.ids.first) {
        plan.found.push_back(save_type_finding(plan.ids));
    }
}

void plan_disc(game_plan& plan, const opened_file& f, planning_room& room) {
    if (std::optional<data_problem> problem = whole_file_problem(f)) {
        return refuse(plan, std::move(*problem));
    }
    const uint64_t size = f.size;
    // A disc of 65536 bytes is read whole and leaves nothing to copy; one of 65537 holds only its
    // first dfs_catalogue_size bytes.
    const size_t held = static_cast<size_t>(size <= disc_read_whole ? size : dfs_catalogue_size);
    resize_for_overwrite(room.disc_start, held);
    io_result got = read_full(f.fd.get(), room.disc_start);
    if (got.error != 0 || got.count != held) {
        return refuse(plan, data_problem{data_problem_kind::read_failed, got.error});
    }
    plan.header.length = static_cast<uint32_t>(size);
    plan.bytes = room.disc_start;
    // Must be set before scan_disc_bytes(), which reads it to tell whether the whole disc is in
    // hand.
    plan.copied_after = size - held;
    // The full size goes along because the bytes held may be only the disc's start.
    check_disc_image(room.disc_start, size, room.disc);
    plan.found = room.disc.found;
    scan_disc_bytes(plan, room.disc_start);
}

}  // namespace

game_plan plan_game(const game_argument& game, game_source source, const key_table& keys,
                    planning_room& room) {
    game_plan plan;
    plan.header.name = game.name;
    // Before the kind test, so a found entry is said even for a game then skipped.
    plan.key_entry = configure_keys(keys, game.lookup_name, plan.header, game.second_lookup_name);
    const archived_game* archived = source.archived;
    switch (game.kind) {
        case game_kind::unsupported:
            if (archived != nullptr && archived->failure) {  // an archive that cannot be read
                refuse(plan, *archived->failure);
            } else {
                // A path that is unusable stays `unsupported` even with a double-sided extension,
                // because refusal_reason() gives game.unusable for that refusal but a fixed text
                // for double_sided.
                plan.refusal = game.unusable.empty() && has_double_sided_extension(game.path)
                                   ? game_refusal::double_sided
                                   : game_refusal::unsupported;
            }
            break;
        case game_kind::uef_state: {
            plan.header.type = game_type_uef_state;
            state_data state =
                archived != nullptr
                    ? load_archived_state(*source.archives, *archived, room.states, plan.found)
                    : load_save_state(game_file(std::move(source.earlier), game.path), room.states,
                                      plan.found);
            if (!state) {
                // Findings the loader already added to plan.found are dropped here too.
                refuse(plan, std::move(*state.problem));
                break;
            }
            plan.header.length = static_cast<uint32_t>(state.bytes.size());
            plan.bytes = state.bytes;
            break;
        }
        case game_kind::disc_image:
            plan.header.type = game_type_disc_image;
            if (archived != nullptr) {
                // Unpacked whole, within the archive's bound for a member.
                if (std::optional<data_problem> problem =
                        load_archived_game(*source.archives, *archived, room.states)) {
                    refuse(plan, std::move(*problem));
                    break;
                }
                // copied_after keeps its 0 on this path, so an archived disc of any size is
                // scanned to its end now and written in one go.
                const byte_buffer& disc = room.states.file;
                plan.header.length = static_cast<uint32_t>(disc.size());
                plan.bytes = disc;
                check_disc_image(disc, disc.size(), room.disc);
                plan.found = room.disc.found;
                scan_disc_bytes(plan, disc);
                break;
            }
            // Kept in the plan rather than in a local, because write_planned_game() may still need
            // the descriptor for the rest of the disc.
            plan.file = game_file(std::move(source.earlier), game.path);
            plan_disc(plan, plan.file.opened, room);
            break;
    }
    return plan;
}

std::string refusal_reason(const game_argument& game, const game_plan& plan) {
    switch (plan.refusal) {
        case game_refusal::none:
            return {};
        case game_refusal::double_sided:
            return "double-sided disc images are not supported";
        case game_refusal::unsupported:
            return std::string(game.unusable);
        case game_refusal::data:
            // The argument's own reason goes before the plan's. The problem can be dereferenced
            // because refuse_plan() sets it together with this refusal.
            return game.unusable.empty() ? describe(*plan.problem) : std::string(game.unusable);
    }
    return {};
}

// Call it only for a plan that was not refused: a refused one has no bytes and copied_after 0, so
// the first branch would still write its header.
void write_planned_game(game_plan& plan, buffered_writer& output) {
    const game_header_bytes head = encode_game_header(plan.header);
    if (plan.copied_after == 0) {
        output.write(head);
        output.write(plan.bytes);
        return;
    }
    // The header and the bytes held go with the copy, as one piece that is cut away again when
    // the file comes up short.
    std::vector<uint8_t> start(head.begin(), head.end());
    // The copy below is given no offset, so the descriptor must still stand where plan_disc() left
    // it, just past the bytes held.
    start.insert(start.end(), plan.bytes.begin(), plan.bytes.end());
    // The rest passes through the writer's buffer for the save-type scan.
    copy_result copied = output.write_with_copy(
        start, plan.file.opened.fd.get(), plan.copied_after,
        [&plan](std::span<const uint8_t> piece) { scan_for_save_type(plan.ids, piece); });
    // The writer is asked first because its own failure can also cut the copy short, and that must
    // not be blamed on the disc.
    if (output.ok() && (copied.read_error != 0 || copied.count != plan.copied_after)) {
        return refuse(plan, data_problem{data_problem_kind::read_failed, copied.read_error});
    }
    if (plan.ids.first) {
        plan.found.push_back(save_type_finding(plan.ids));
    }
}
