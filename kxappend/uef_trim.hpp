#pragma once

#include <cstdint>
#include <vector>

#include "game_loader.hpp"
#include "uef_format.hpp"

// Trims a loaded save state in place. Returns false (no data) when the bytes are not a UEF
// container or no kept chunk comes before the walk stops.
bool trim_uef_bytes(std::vector<uint8_t>& data);

// Loads a save state with load_data and trims it; stores the trimmed length in `length`.
game_data trim_uef_data(const game_file& file, uint32_t& length);
