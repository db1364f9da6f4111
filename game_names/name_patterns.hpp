#pragma once

#include <string_view>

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
// none. The match begins at a "/" and has at least five characters after it. Where "\\"
// separates folders too (Windows), it counts as a "/".
long name_match_start(std::string_view name);

enum class game_kind { uef_state, disc_image, unsupported };

// The kind of game a file argument names, from its name alone; the UEF patterns go first.
game_kind kind_of(std::string_view file_argument);
