#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "game_header.hpp"

// Fills the header's name field from a file argument and returns the lookup name, which points
// into the argument. For "dir/GAME.ssd" the field is "GAME" padded with the spaces it already
// holds and the lookup name is "GAME.ssd"; an argument the name pattern does not match is copied
// into the field whole (first 11 characters, zero-filled) and is its own lookup name. A
// ".uefstate" save state takes its last component without those nine characters, padded with
// spaces, and that last component is its lookup name.
const char* strip_filename(const char* file_argument, std::array<uint8_t, game_name_size>& name);

// The second spelling a lookup tries when the first finds no entry: "Elite.uef" for the lookup
// name "Elite.uefstate", so that key files written for ".uef" states keep working. Empty for
// every other file argument.
std::string_view second_lookup_name(const char* file_argument, const char* lookup_name);
