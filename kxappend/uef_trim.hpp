#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "game_loader.hpp"
#include "save_state_check.hpp"
#include "uef_format.hpp"

// Why a walked save state yields no data, in the walk's own words; nothing when it yields data.
std::optional<data_problem> save_state_problem(const save_state_facts& facts);

// Trims a loaded save state in place. False (no data) when the bytes are not a UEF container or
// no kept chunk comes before the walk stops; the reason then goes to `problem` when given.
bool trim_uef_bytes(std::vector<uint8_t>& data, data_problem* problem = nullptr);

// Loads a save state with load_data and trims it.
game_data trim_uef_data(const game_file& file);
