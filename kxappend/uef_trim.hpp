#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "game_loader.hpp"
#include "uef_format.hpp"

// Trims a loaded save state in place. Nothing when it was trimmed; else the reason there is no
// data: the bytes are not a UEF container, or no kept chunk comes before the walk stops.
std::optional<data_problem> trim_uef_bytes(std::vector<uint8_t>& data);

// Loads a save state with load_data and trims it.
game_data trim_uef_data(const game_file& file);
