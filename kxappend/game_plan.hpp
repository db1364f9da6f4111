#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "archive_games.hpp"
#include "byte_buffer.hpp"
#include "disc_catalogue.hpp"
#include "file_io.hpp"
#include "finding.hpp"
#include "game_argument.hpp"
#include "game_header.hpp"
#include "game_loader.hpp"
#include "key_table.hpp"
#include "keycfg_format.hpp"
#include "save_type_id.hpp"
#include "state_loading.hpp"

// What a run plans its games in, one after another, kept from one game to the next so that a
// run of many games takes new memory only for a larger one.
struct planning_room {
    state_buffers states;    // every save state is read, unpacked and trimmed in these
    disc_check disc;         // every disc's catalogue is checked in this
    byte_buffer disc_start;  // a disc's first bytes, or all of a small one
};

// A disc image up to this size is read whole while it is planned; of a larger one only its
// catalogue, and the rest is copied file to file as its record is written.
constexpr uint64_t disc_read_whole = 64 * 1024;

// Why a game gets no record.
enum class game_refusal : uint8_t {
    none,
    unsupported,   // "unsupported file type"
    double_sided,  // the same, and the reason: the image holds single-sided discs only
    data,          // "problem with the data", and `problem` says why
};

// What one game becomes: its header, with its keys, type and length; its data, or why there is
// none; what its checks found; and the key entry found for it. The data lie in the planning
// room until the next game is planned there.
struct game_plan {
    game_header header = default_header;
    const keycfg_entry* key_entry = nullptr;  // in the key table; none for the default keys
    game_refusal refusal = game_refusal::none;
    std::optional<data_problem> problem;  // with game_refusal::data
    findings found;
    // The data: all of it, or a large disc's first bytes, which `copied_after` more bytes of
    // `file` follow, copied as the record is written.
    std::span<const uint8_t> bytes;
    uint64_t copied_after = 0;
    game_file file;
    // A disc's bytes looked at for save-type ID strings, so far: those held, then the copied
    // rest as the record is written, when the warning joins `found`.
    save_type_scan ids;

    explicit operator bool() const { return refusal == game_refusal::none; }
};

// Where a game's bytes come from: its own file, opened already (`earlier`) or else opened by its
// path; or the archive it lies in.
struct game_source {
    opened_file earlier;
    const archive_set* archives = nullptr;    // with `archived`, when the game lies in an archive
    const archived_game* archived = nullptr;  // (or is an archive that cannot be read)
};

// Plans `game`: the header from default_header with its name and the key entry `keys` has for
// it, then its bytes from `source` loaded, unpacked, checked and trimmed into `room`. Throws
// std::bad_alloc when memory runs out.
game_plan plan_game(const game_argument& game, game_source source, const key_table& keys,
                    planning_room& room);

// Refuses a planned game for `problem`: its data and findings are dropped.
void refuse_plan(game_plan& plan, data_problem problem);

// Why a refused game gets no record, for the line on standard error beside its skip line: the
// argument's own reason when no file can be read for it, else the plan's; empty for a file of
// another kind, which needs none.
std::string refusal_reason(const game_argument& game, const game_plan& plan);

// Writes a planned game's record to `output`, header and data, without its alignment bytes.
// A disc that comes up short while the rest is copied leaves nothing of its record behind, and
// the plan is then refused with the reason. A write failure is the writer's, as for every write.
void write_planned_game(game_plan& plan, buffered_writer& output);
