#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "byte_buffer.hpp"
#include "finding.hpp"

// Save states are often kept gzip-compressed. Real ones unpack to well under 300 KiB; the bound
// keeps a small file that unpacks to gigabytes from taking the memory.
constexpr size_t max_unpacked_state = 16 * 1024 * 1024;

enum class unpack_error : uint8_t {
    none,
    damaged,    // the compressed data is not valid
    cut,        // it ends before its end
    too_large,  // it unpacks to more than the bound
};

struct unpack_result {
    byte_buffer bytes;  // empty unless unpacking succeeded
    unpack_error error = unpack_error::none;
    uint64_t offset = 0;  // damaged: the compressed byte where it showed; cut: where the data ends
    // After a whole unpacking, the bytes that follow the last member (ignored, as gzip does).
    uint64_t trailing = 0;
    bool trailing_zeros = false;  // all of them zero bytes
};

// Whether the data begins like a gzip file (0x1f 0x8b).
bool is_gzip(std::span<const uint8_t> data);

// Unpacks every gzip member in `data` (bytes after the last member are ignored and counted in
// `trailing`), never holding
// more than `limit` unpacked bytes. The result's bytes are unpacked into `room`'s memory, so that
// a caller unpacking one state after another hands the last result's bytes back in and takes
// no new memory once it has enough.
unpack_result gunzip(std::span<const uint8_t> data, size_t limit = max_unpacked_state,
                     byte_buffer room = {});

// gunzip without zlib: the same bytes, and on damaged data the same failure at the same byte.
// A build without zlib (the page's) unpacks with it; every build has it, so that the two can be
// held against each other.
unpack_result own_gunzip(std::span<const uint8_t> data, size_t limit = max_unpacked_state,
                         byte_buffer room = {});

// Records in `result` the bytes of `data` from `end`, where its last member ended.
void note_trailing_bytes(unpack_result& result, std::span<const uint8_t> data, size_t end);

// The warning for `count` bytes that follow the last member of a file of `size` bytes, ignored
// as gzip(1) ignores them ("decompression OK, trailing garbage ignored").
finding gzip_trailing_finding(uint64_t size, uint64_t count, bool all_zeros);

// Why unpacking failed, for a line that follows "problem with the data"; empty on success.
std::string unpack_reason(const unpack_result& result, size_t limit = max_unpacked_state);
