#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "file_io.hpp"
#include "image_check.hpp"

// A scan's bytes read from an open descriptor, which it does not own; what no check reads is
// passed over by seeking where the descriptor allows it.
class descriptor_source : public byte_source {
  public:
    explicit descriptor_source(int fd) : fd_(fd) {}
    std::pair<size_t, int> read(std::span<uint8_t> buffer) override {
        io_result got = read_some(fd_, buffer);
        return {got.count, got.error};
    }
    int skip(uint64_t count) override { return skip_forward(fd_, count); }

  private:
    int fd_;
};
