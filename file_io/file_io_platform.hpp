#pragma once

// What each platform's half of the file layer gives the common half.

#include <cstdint>

#include "file_io.hpp"

// Moves a descriptor's position (whence as for fseek); the new offset, or -1 with errno set.
int64_t seek_descriptor(int fd, int64_t offset, int whence);

// Copies `in` to `out` through a bounded buffer, telling a read error from a write error.
copy_result copy_buffered(int in, int out);
