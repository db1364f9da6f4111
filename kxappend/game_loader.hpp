#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// A game file opened for reading; holds no descriptor when the open failed.
class game_file {
  public:
    explicit game_file(const char* path);
    ~game_file();
    game_file(const game_file&) = delete;
    game_file& operator=(const game_file&) = delete;

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
};

using game_data = std::optional<std::vector<uint8_t>>;

// Reads the whole file into one buffer of exactly its size and stores that size in `length`.
// No data when there is no file, when it is not a regular file, when its size does not fit the
// 32-bit length field, when reading fails or comes up short, or when memory runs out; `length`
// is then left alone. A file of 0 bytes is data of length 0.
game_data load_data(const game_file& file, uint32_t& length);
