#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "file_io.hpp"
#include "game_header.hpp"
#include "name_patterns.hpp"
#include "strip_filename.hpp"

// The name rules with the folder separators of the system the program runs on.

inline long name_match_start(std::string_view name) {
    return name_match_start(name, is_path_separator);
}

inline const char* strip_filename(const char* file_argument,
                                  std::array<uint8_t, game_name_size>& name) {
    return strip_filename(file_argument, name, is_path_separator);
}

inline argument_names names_of(const std::string& written) {
    return names_of(written, is_path_separator);
}
