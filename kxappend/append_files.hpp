#pragma once

#include <cstdint>
#include <span>

#include "buffered_writer.hpp"
#include "key_table.hpp"

// Records actually written, by type: the image's count fields.
struct record_counts {
    uint32_t uef_states = 0;
    uint32_t disc_images = 0;
    uint64_t bytes = 0;  // all record bytes, alignment included
};

// Appends one record per usable file argument to `output`, which stands where the first record
// begins, and reports each argument on standard output. Stops early once a write has failed
// (the writer keeps the error).
record_counts append_files(std::span<char* const> file_arguments, buffered_writer& output,
                           const key_table& keys);
