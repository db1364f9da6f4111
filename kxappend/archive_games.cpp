/*
 * Lists the games of a zip archive as games of the run, and later unpacks one when its turn comes.
 * Listing reads only the archive's directory and stores, per game, its member entry and the index
 * of its archive; loading uses these to find the data without reading the directory again. The
 * lists of games and opened files grow together, one entry each per game, while the archived
 * entries carry the game's index instead. An archive that fails gets a single entry holding its
 * failure, which loading hands back.
 */
#include "archive_games.hpp"

#include <algorithm>
#include <variant>

#include "folder_games.hpp"
#include "name_patterns.hpp"

namespace {

data_problem zip_data_problem(const zip_problem& problem) {
    return data_problem{data_problem_kind::compressed, 0, problem.offset, zip_reason(problem)};
}

// The directory of the archive open as `file`: its end found in its last bytes, then the
// directory read from where the end says (from those bytes when they hold it).
std::variant<zip_directory, data_problem> read_directory(const opened_file& file) {
    const int fd = file.fd.get();
    const uint64_t size = file.size;
    std::vector<uint8_t> start(static_cast<size_t>(std::min<uint64_t>(size, 4)));
    std::vector<uint8_t> tail(static_cast<size_t>(std::min<uint64_t>(size, zip_end_search_size)));
    // A read that comes up short without an error also counts as failed, with error 0. In a file
    // smaller than the search size the tail is the whole file, so both reads cover its first
    // bytes.
    for (auto [bytes, offset] : {std::pair{&start, uint64_t{0}}, {&tail, size - tail.size()}}) {
        io_result got = read_full_at(fd, *bytes, offset);
        if (got.error != 0 || got.count != bytes->size()) {
            return data_problem{data_problem_kind::read_failed, got.error};
        }
    }
    zip_end end = find_zip_end(start, tail, size);
    if (end.problem) {
        return zip_data_problem(end.problem);
    }
    const uint64_t tail_offset = size - tail.size();
    std::span<const uint8_t> directory_bytes;
    std::vector<uint8_t> read;
    // Offsets in the end record count from the start of the file, those in the tail from its first
    // byte. With a tail that starts at 1000, a directory at 1200 begins at byte 200 of the tail;
    // one at 900 is read from the file on its own.
    if (end.directory_offset >= tail_offset) {
        directory_bytes = std::span<const uint8_t>(tail).subspan(
            static_cast<size_t>(end.directory_offset - tail_offset),
            static_cast<size_t>(end.directory_size));
    } else {
        read.resize(static_cast<size_t>(end.directory_size));
        io_result got = read_full_at(fd, read, end.directory_offset);
        if (got.error != 0 || got.count != read.size()) {
            return data_problem{data_problem_kind::read_failed, got.error};
        }
        // The span only points into its buffer, which is why that buffer is declared outside this
        // branch.
        directory_bytes = read;
    }
    zip_directory directory = read_zip_directory(directory_bytes, end);
    if (directory.problem) {
        return zip_data_problem(directory.problem);
    }
    return directory;
}

}  // namespace

bool add_archive_games(const std::string& path, const std::string& written, game_list& list,
                       uint64_t& can_hold) {
    opened_file opened = open_for_reading(path, true);
    bool missing = false;
    if (!opened.fd.valid()) {
        path_status status = status_of(path);
        if (status.exists && status.kind == file_kind::directory) {
            return false;
        }
        // Only a status that was obtained without error and finds nothing counts as missing;
        // otherwise the error of the opening is what gets reported.
        missing = !status.exists && status.error == 0;
    } else if (opened.kind == file_kind::directory) {
        return false;
    }
    // An archive that gives no games stands as one game, skipped with the reason when its turn
    // comes, as a file that cannot be read is.
    auto stand_in = [&](const data_problem& problem) {
        archived_game failed;
        // The index is taken before the game is added, so it is the place the game is about to
        // get. The archive index stays 0 and may match no archive, but loading returns the failure
        // before using it.
        failed.game = list.games.size();
        failed.failure = problem;
        list.archives.games.push_back(std::move(failed));
        list.games.push_back(make_game_argument(path, written));
        list.opened.emplace_back();
        return true;
    };
    if (!opened.fd.valid()) {
        stand_in(data_problem{data_problem_kind::cannot_open, opened.error});
        if (missing) {
            list.games.back().unusable = path_names_nothing;  // worded as for any missing path
        }
        return true;
    }
    if (opened.kind != file_kind::regular) {
        return stand_in(data_problem{data_problem_kind::not_regular});
    }
    std::variant<zip_directory, data_problem> read = read_directory(opened);
    if (const data_problem* problem = std::get_if<data_problem>(&read)) {
        return stand_in(*problem);
    }
    std::vector<zip_member>& members = std::get<zip_directory>(read).members;
    // The sort must come before pointers to the members are taken, since it moves them. Members
    // with equal names keep their directory order, and each becomes a game.
    std::stable_sort(members.begin(), members.end(),
                     [](const zip_member& a, const zip_member& b) { return a.name < b.name; });
    left_out_files left_out{path, {}};
    std::vector<const zip_member*> games;
    uint64_t total = 0;
    for (const zip_member& member : members) {
        std::string_view leaf = zip_member_leaf(member.name);
        if (member.is_folder()) {
            continue;
        }
        if (has_game_extension(leaf)) {
            games.push_back(&member);
            total += member.size;
        } else {
            left_out_reason reason = has_double_sided_extension(leaf)
                                         ? left_out_reason::double_sided
                                     : has_archive_extension(leaf) ? left_out_reason::nested_archive
                                                                   : left_out_reason::other_kind;
            left_out.entries.push_back(left_out_entry{reason, member.name});
        }
    }
    if (!left_out.entries.empty()) {
        list.left_out.push_back(std::move(left_out));
    }
    if (total > max_zip_games_total) {
        return stand_in(zip_data_problem(zip_problem{zip_error::games_too_large, 0, total}));
    }
    const size_t archive = list.archives.archives.size();
    archive_file file{path, std::move(opened), 0};
    file.size = file.file.size;
    // One descriptor serves all games of the archive, so it takes one from the allowance however
    // many there are. At 0 the file is closed here and loading opens it again by path.
    if (can_hold > 0) {
        --can_hold;
    } else {
        file.file.fd.reset();
    }
    list.archives.archives.push_back(std::move(file));
    for (const zip_member* member : games) {
        // Indexes are taken from the growing list, so these entries stay in ascending order, which
        // the binary search in archived_game_at needs.
        list.archives.games.push_back(archived_game{list.games.size(), archive, *member, {}});
        // The game's name comes from the second argument, which has only the member's last
        // component: "discs/a.ssd" is named after "a.ssd". The path keeps the whole member name.
        list.games.push_back(make_game_argument(
            path_in_folder_shown(path, member->name),
            path_in_folder(written, std::string(zip_member_leaf(member->name)))));
        list.opened.emplace_back();
    }
    return true;
}

const archived_game* archived_game_at(const archive_set& set, size_t index) {
    // Finds the first entry whose game is not below the index, which may be a later game. With
    // entries for games 2, 3 and 7, index 3 is found, while 5 stops at 7 and gives null.
    auto at = std::lower_bound(set.games.begin(), set.games.end(), index,
                               [](const archived_game& g, size_t i) { return g.game < i; });
    return at != set.games.end() && at->game == index ? &*at : nullptr;
}

std::optional<data_problem> load_archived_game(const archive_set& set, const archived_game& game,
                                               state_buffers& buffers) {
    // Emptied first, so that an early return leaves no bytes of the game before.
    buffers.file.clear();
    if (game.failure) {
        return game.failure;
    }
    const archive_file& archive = set.archives[game.archive];
    const zip_member& member = game.member;
    if (zip_problem problem = zip_member_problem(member)) {
        return zip_data_problem(problem);
    }
    // Declared at this level because the plain descriptor taken from it below must stay open until
    // the last read.
    opened_file reopened;
    int fd = archive.file.fd.get();
    if (!archive.file.fd.valid()) {
        reopened = open_for_reading(archive.path, true);
        if (!reopened.fd.valid()) {
            return data_problem{data_problem_kind::cannot_open, reopened.error};
        }
        // The member's offsets come from the directory read earlier, so they mean nothing in a
        // file of another size. No system call failed here, hence error 0.
        if (reopened.kind != file_kind::regular || reopened.size != archive.size) {
            return data_problem{data_problem_kind::read_failed, 0};
        }
        fd = reopened.fd.get();
    }
    // The local header, then the compressed data, into the buffer the unpacking does not fill.
    byte_buffer& packed = buffers.unpacked;
    resize_for_overwrite(packed, zip_local_header_size + member.name.size());
    io_result got = read_full_at(fd, packed, member.header_offset);
    if (got.error != 0 || got.count != packed.size()) {
        return data_problem{data_problem_kind::read_failed, got.error};
    }
    // A local header can hold an extra field of its own length, so the start of the data is known
    // only once that header is read. It must be worked out before the buffer is reused for the
    // data.
    zip_data_place place = zip_member_data(packed, member);
    if (place.problem) {
        return zip_data_problem(place.problem);
    }
    resize_for_overwrite(packed, static_cast<size_t>(member.packed_size));
    got = read_full_at(fd, packed, place.offset);
    if (got.error != 0 || got.count != packed.size()) {
        return data_problem{data_problem_kind::read_failed, got.error};
    }
    zip_unpacked unpacked = unpack_zip_member(packed, member, std::move(buffers.file));
    // The buffer is lent to the unpacking and taken back before the problem is looked at, so it
    // returns on failure too.
    buffers.file = std::move(unpacked.bytes);
    if (unpacked.problem) {
        return zip_data_problem(unpacked.problem);
    }
    return std::nullopt;
}

state_data load_archived_state(const archive_set& set, const archived_game& game,
                               state_buffers& buffers, findings& found) {
    // The state is prepared from the buffers just filled, so a failed load must end here with its
    // reason and no data.
    if (std::optional<data_problem> problem = load_archived_game(set, game, buffers)) {
        return state_data{{}, problem};
    }
    return prepare_save_state(buffers, found);
}
