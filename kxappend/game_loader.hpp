#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "file_io.hpp"

// A game file opened for reading; holds no descriptor when the open failed. A FIFO does not
// wait for a writer: it is then simply not a regular file.
struct game_file {
    explicit game_file(const char* path) : opened(open_for_reading(path, true)) {}
    opened_file opened;
};

using game_data = std::optional<std::vector<uint8_t>>;

// Reads the whole file into one buffer of exactly its size and stores that size in `length`.
// No data when there is no file, when it is not a regular file, when its size does not fit the
// 32-bit length field, when reading fails or comes up short, or when memory runs out; `length`
// is then left alone. A file of 0 bytes is data of length 0.
game_data load_data(const game_file& file, uint32_t& length);
