#pragma once

#include <cstdint>
#include <string>

#include "game_argument.hpp"

// The games of a folder: its .ssd, .uef and .uefstate files and the games of its .zip files, in
// byte order of their names, not its subfolders; each named as the folder's path, a separator
// and its name. What else it holds is noted in `list.left_out`. `can_hold` counts the
// descriptors the run may still keep open.
void add_folder_games(const std::string& path, const std::string& written, game_list& list,
                      uint64_t& can_hold);

// The games of the zip archive `path` (`written` as the argument gave it): its .ssd, .uef and
// .uefstate members at any depth, in byte order of their paths in the archive, each named as if
// it were `written`, a separator and the member's own file name. An archive that cannot be read
// stands as one game that is then skipped with the reason. False, and nothing added, when `path`
// is a folder, which the folder rule takes.
bool add_archive_games(const std::string& path, const std::string& written, game_list& list,
                       uint64_t& can_hold);
