#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "byte_buffer.hpp"
#include "finding.hpp"
#include "game_loader.hpp"

// The memory a run reads, unpacks and trims its save states in, one state after another: the
// file as it was read, and its unpacked bytes when it was gzip-compressed. Kept from one state
// to the next, so that a run of many states takes new memory only for a larger one.
struct state_buffers {
    byte_buffer file;
    byte_buffer unpacked;
};

// A save state ready for its record: its bytes, which lie in one of the buffers and last until
// the next state is loaded there; or the reason there are none.
struct state_data {
    std::span<const uint8_t> bytes;
    std::optional<data_problem> problem;

    explicit operator bool() const { return !problem; }
};

// The save state loaded into `buffers.file` (by load_data) made ready for its record:
// unpacked when it is gzip-compressed, checked, then trimmed in place. The checks see the state
// before trimming, while its machine chunk is still there; what they find goes to `found` for
// a state that is kept.
state_data prepare_save_state(state_buffers& buffers, findings& found);

// load_data into `buffers.file`, then prepare_save_state.
state_data load_save_state(const game_file& file, state_buffers& buffers, findings& found);
