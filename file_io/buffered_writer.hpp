#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "file_io.hpp"

// Buffered writes to a descriptor. The first failure is kept (as its errno) and every later
// write is dropped, so callers may write on and check once.
class buffered_writer {
  public:
    explicit buffered_writer(int fd, size_t buffer_size = 64 * 1024);

    void write(std::span<const uint8_t> bytes);
    void write(std::string_view text) {
        write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    void write_zeros(size_t count);

    // Room for `count` bytes in the buffer, to be filled and then claimed with `used(count)`;
    // empty when `count` exceeds the buffer or after a failure.
    std::span<char> room(size_t count) {
        if (count <= buffer_.size() - used_ && error_ == 0) {
            return {reinterpret_cast<char*>(buffer_.data() + used_), count};
        }
        return room_after_flush(count);
    }
    void used(size_t count) { used_ += count; }

    // Writes `head` and then `size` bytes copied from `in`, from its position (in the kernel where
    // it can), as one piece. When `in` ends early or cannot be read, the piece is cut away again
    // and the result tells why: `count` short of `size`, or `read_error`. A write failure is kept
    // as for every write. Needs a descriptor that can be positioned. With `observe`, the bytes
    // go through a buffer instead, and it sees each block.
    copy_result write_with_copy(std::span<const uint8_t> head, int in, uint64_t size,
                                const byte_observer& observe = {});

    bool flush();
    bool ok() const { return error_ == 0; }
    int error() const { return error_; }
    size_t capacity() const { return buffer_.size(); }

  private:
    void write_through(std::span<const uint8_t> bytes);
    std::span<char> room_after_flush(size_t count);

    int fd_;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;
    int error_ = 0;
};
