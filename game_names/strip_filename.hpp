#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "game_header.hpp"
#include "name_patterns.hpp"

// Fills the header's name field from a file argument and returns the lookup name, which points
// into the argument. For "dir/GAME.ssd" the field is "GAME" padded with the spaces it already
// holds and the lookup name is "GAME.ssd"; an argument the name pattern does not match is copied
// into the field whole (first 11 characters, zero-filled) and is its own lookup name. A
// ".uefstate" save state takes its last component without those nine characters, padded with
// spaces, and that last component is its lookup name.
const char* strip_filename(const char* file_argument, std::array<uint8_t, game_name_size>& name,
                           separator_test is_separator);

// The second spelling a lookup tries when the first finds no entry: "Elite.uef" for the lookup
// name "Elite.uefstate", so that key files written for ".uef" states keep working. Empty for
// every other file argument.
std::string_view second_lookup_name(const char* file_argument, const char* lookup_name);

// What a file argument, as written, makes of a game: its kind, the name stored in its record
// and the names its key entry is looked up under.
struct argument_names {
    game_kind kind = game_kind::unsupported;
    std::array<uint8_t, game_name_size> name = default_header.name;  // the header's name field
    std::string lookup_name;
    std::string second_lookup_name;  // the ".uef" spelling of a ".uefstate"; empty otherwise
    // The name field is the argument itself, extension and all ("ROCKS.ssd" given without a
    // folder), rather than its last component without the extension.
    bool name_keeps_extension = false;
    // How many leading bytes of the lookup name the name field is cut from: what follows them
    // (".ssd", ".uefstate") stays out of the field. The whole lookup name when the field is the
    // argument itself.
    size_t stem_size = 0;
};
argument_names names_of(const std::string& written, separator_test is_separator);
