#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive_games.hpp"
#include "file_io.hpp"
#include "game_header.hpp"
#include "host_names.hpp"
#include "name_patterns.hpp"

// One game of a run, worked out once from its file argument: what is opened, what kind of game
// it is, the name stored in its record and the names its key entry is looked up under. Counting,
// the key file's loading and the appending all read it.
struct game_argument {
    std::string path;  // the file to open; messages show it
    game_kind kind = game_kind::unsupported;
    std::array<uint8_t, game_name_size> name = default_header.name;  // the header's name field
    std::string lookup_name;
    std::string second_lookup_name;  // the ".uef" spelling of a ".uefstate"; empty otherwise
    // The name field is the argument itself, extension and all ("ROCKS.ssd" given without a
    // folder), rather than its last component without the extension.
    bool name_keeps_extension = false;
    // ... and was meant to: a bare name written in double quotes on a line of a list.
    bool extension_kept_on_purpose = false;
    // How many leading bytes of the lookup name the name field is cut from (names_of's).
    size_t stem_size = 0;
    // Why no file can be read for it, whatever its name says, for standard error beside its
    // skip line: a path holding a NUL byte (of no kind, then), or one that names nothing.
    std::string_view unusable;
};

inline constexpr std::string_view path_holds_nul = "a path cannot hold a NUL byte";
inline constexpr std::string_view path_names_nothing = "No such file or folder";

// `path` is opened; the kind and the names come from `written`, the argument as it was written
// (which differs from the path for a line of a response file, opened from that file's folder).
game_argument make_game_argument(std::string path, const std::string& written);
inline game_argument make_game_argument(const std::string& argument) {
    return make_game_argument(argument, argument);
}

// The games of a run, one per file argument, in order, each taken as a game path.
std::vector<game_argument> game_arguments(std::span<char* const> file_arguments);

// Why a file argument gave no games: a response file that cannot be read, or a folder that
// cannot be listed. The run stops.
struct argument_failure {
    std::string path;
    const char* what;  // "cannot read the list of games", "cannot list the folder"
    int error;
    std::string reason;  // when `error` is 0: what is wrong with the list's text
};

struct game_list {
    std::vector<game_argument> games;
    // Beside each game, its file as opened while the arguments were expanded (which told a file
    // from a folder); a game whose opening failed there holds none and is opened again by path
    // when it is appended, so that its failure is reported then.
    std::vector<opened_file> opened;
    std::vector<std::string> response_files;  // read, so that the output is never one of them
    archive_set archives;                  // the games that lie in zip archives, and those archives
    std::vector<left_out_files> left_out;  // what each folder and archive left out
    std::optional<argument_failure> failure;
};

// The games the file arguments stand for, in order:
// - "@FILE", a response file: a game path per line (response_lines' rules), each taken as if
//   typed in FILE's folder: named from the line as written, opened from there; "@-" reads the
//   lines from standard input, each as if typed in the working folder;
// - a folder: its .ssd, .uef and .uefstate files (any case) and the games of its .zip files, in
//   byte order of their names, not its subfolders, each as the folder's path, a separator and
//   the name (add_folder_games);
// - a .zip file: the games in it (add_archive_games);
// - anything else: one game path.
// A line of a response file that names a folder stands for that folder's games; "./@x" is the
// file "@x".
game_list expand_file_arguments(std::span<char* const> file_arguments);

// How many of `games` are of `kind`.
uint64_t count_kind(std::span<const game_argument> games, game_kind kind);

// The image's count fields are 16 bits wide: at most this many games of each kind fit.
constexpr uint64_t max_games_of_a_kind = 0xffff;

// Whether a run is refused for its games: more of one kind than the count fields hold, counted
// from the arguments' names before any game is loaded.
bool too_many_games(std::span<const game_argument> games);

// The same from the counts of save states and disc images among them.
bool too_many_of_a_kind(uint64_t uef_states, uint64_t disc_images);

// A number and the key it is grouped by, two integers compared in order.
struct grouping_key {
    uint64_t first;
    uint64_t second;
    size_t number;
    auto operator<=>(const grouping_key&) const = default;
};

// The numbers of `keys` grouped by equal keys, groups of fewer than `least` left out: groups in
// the order of their keys, each in the order of its numbers.
std::vector<std::vector<size_t>> equal_key_groups(std::vector<grouping_key> keys, size_t least);

// The games among `chosen` (indices into `games`) grouped by their name fields: groups in the
// order of their names, each in the order of `chosen`, groups of one included.
std::vector<std::vector<size_t>> same_name_groups(std::span<const game_argument> games,
                                                  std::span<const size_t> chosen);

// The same, groups of one left out: the games stored under a name that another has too.
std::vector<std::vector<size_t>> shared_name_groups(std::span<const game_argument> games,
                                                    std::span<const size_t> chosen);
