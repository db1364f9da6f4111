#pragma once

#include <array>
#include <cstdint>

#include "game_header.hpp"
#include "name_patterns.hpp"

// Fills the header's name field from a file argument and returns the lookup name, which points
// into the argument. For "dir/GAME.ssd" the field is "GAME" padded with the spaces it already
// holds and the lookup name is "GAME.ssd"; an argument the name pattern does not match is copied
// into the field whole (first 11 characters, zero-filled) and is its own lookup name.
const char* strip_filename(const char* file_argument, std::array<uint8_t, game_name_size>& name,
                           const compiled_pattern& name_pattern);
