#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "buffered_writer.hpp"
#include "file_io.hpp"
#include "finding.hpp"
#include "game_header.hpp"
#include "game_loader.hpp"
#include "state_loading.hpp"
#include "zip_archive.hpp"

// A zip archive given as (or found in) a file argument, whose games are read from it one by one.
struct archive_file {
    std::string path;  // as opened
    // Held open from its directory's reading while the descriptor limit allows; otherwise
    // opened again for each game, and then it must still be the file of that size.
    opened_file file;
    uint64_t size = 0;
};

// A game that lies in an archive, or an archive that gave no games because it cannot be read.
struct archived_game {
    size_t game = 0;     // index into the run's games
    size_t archive = 0;  // index into archive_set::archives
    zip_member member;
    std::optional<data_problem> failure;  // the archive's own, for its stand-in game
};

struct archive_set {
    std::vector<archive_file> archives;
    std::vector<archived_game> games;  // in the order of their games
};

// The entry of the game at `index` when it lies in an archive; nothing for a game of its own file.
const archived_game* archived_game_at(const archive_set& set, size_t index);

// Why the files a folder or an archive holds are left out of the run.
enum class left_out_reason {
    double_sided,  // .dsd
    folder,        // a subfolder, which is not looked into
    dangling_link,
    link_loop,
    cannot_examine,  // `error` says why
    not_regular,     // a FIFO, a device, a socket
    nested_archive,  // a .zip inside an archive, which is not opened
    other_kind,
};

struct left_out_entry {
    left_out_reason reason;
    std::string name;
    int error = 0;
};

// What one folder or archive left out, said once for it.
struct left_out_files {
    std::string path;  // the folder or archive, as opened
    std::vector<left_out_entry> entries;
};

// The sentence after "PATH: ": "left out 25 files: 25 double-sided disc images (.dsd), which the
// emulator cannot use". Names are shown as printable_path shows them.
std::string left_out_sentence(const left_out_files& left_out);

// A game of an archive read into `buffers.file`: its member's bytes unpacked and checked. The
// reason when there are none, worded as a compressed file's.
std::optional<data_problem> load_archived_game(const archive_set& set, const archived_game& game,
                                               state_buffers& buffers);

// A save state of an archive made ready for its record, as load_save_state does for a file.
state_data load_archived_state(const archive_set& set, const archived_game& game,
                               state_buffers& buffers, findings& found);
