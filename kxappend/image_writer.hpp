#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Buffered writes to a file descriptor. The first failure is kept (as its errno) and every
// later write is dropped, so callers may write on and check once.
class image_writer {
  public:
    explicit image_writer(int fd, size_t buffer_size = 64 * 1024);

    void write(std::span<const uint8_t> bytes);
    void write_zeros(size_t count);
    bool flush();
    bool ok() const { return error_ == 0; }
    int error() const { return error_; }

  private:
    void write_through(const uint8_t* bytes, size_t count);

    int fd_;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;
    int error_ = 0;
};

// Writes all of `bytes` at the descriptor's position, retrying short writes. Returns 0 or errno.
int write_all(int fd, const uint8_t* bytes, size_t count);
