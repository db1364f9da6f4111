#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "finding.hpp"

// A save state made ready for its record: unpacked when it is gzip-compressed, then trimmed.
struct prepared_state {
    std::optional<std::vector<uint8_t>> data;  // none: the state is skipped
    std::string refusal;                       // why, when it is
    findings found;                            // what the checks found in a state that is kept
};

// Takes the file's bytes as loaded. The checks see the state before trimming, while its machine
// chunk is still there.
prepared_state prepare_save_state(std::vector<uint8_t> bytes);
