#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "file_io.hpp"

// What opening the file a folder entry leads to gave: the system's error, or that file's
// attributes and type.
struct link_target {
    DWORD error = 0;
    DWORD attributes = 0;
    DWORD type = FILE_TYPE_DISK;
};

// A folder entry as the listing gives it, its attributes and, for a reparse point, its tag: by
// its own attributes or, for a link (a symbolic link or a junction, whose attributes are its
// own and not its target's), by what `follow` finds at its end, so that a link to nothing or
// links that loop are named as on POSIX. Other reparse points (files kept in the cloud,
// deduplicated files) hold their own data and are known by their own attributes.
folder_entry listed_entry(std::string name, DWORD attributes, DWORD reparse_tag,
                          const std::function<link_target()>& follow);
