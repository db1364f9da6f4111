#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Which bytes separate folders in a path: "/" everywhere and "\\" on Windows too. The file layer
// makes that choice (its is_path_separator), and callers pass it in, so these rules call no
// system and hold no platform test of their own.
using separator_test = bool (*)(char);

// Where the last separator of `name` stands, or npos.
size_t last_folder_separator(std::string_view name, separator_test is_separator);

// `c` with A-Z folded to a-z, and nothing else changed: the only case folding the name rules do.
constexpr char fold_letter(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// `name` with A-Z folded to a-z, and nothing else changed.
std::string fold_case(std::string_view name);

// Whether a folder's entry is taken for a game: its name ends in ".ssd", ".uef" or ".uefstate",
// the dot itself and any case, after at least one other byte.
bool has_game_extension(std::string_view name);

// Whether a file is taken for a zip archive of games: its name ends in ".zip", in any case,
// after at least one other byte.
bool has_archive_extension(std::string_view name);

// Whether a name ends in ".dsd", in any case: a double-sided disc image, which the image cannot
// hold.
bool has_double_sided_extension(std::string_view name);

// The fixed name patterns of a run, matched exactly as POSIX regular expressions would match
// them with case folded for A to Z only (no locale): the dot is the wildcard (any one byte), so
// "gameuef" is a UEF name and "g_ssd" a disc image name.

// ".uef$", basic syntax.
bool matches_uef_kind(std::string_view name);
// ".uefstate$", basic syntax: the save states that newer desktop emulators write.
bool matches_uefstate_kind(std::string_view name);
// ".ssd$", basic syntax.
bool matches_ssd_kind(std::string_view name);

// Start of the leftmost match of "/[^/]+.(uef|ssd)$" (extended syntax), or -1 when there is
// none. The match begins at a "/" and has at least five characters after it. Any byte
// `is_separator` takes for a separator counts as a "/".
long name_match_start(std::string_view name, separator_test is_separator);

enum class game_kind { uef_state, disc_image, unsupported };

// The kind of game a file argument names, from its name alone; the UEF patterns go first.
game_kind kind_of(std::string_view file_argument);
