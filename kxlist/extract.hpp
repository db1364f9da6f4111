#pragma once

#include <cstdint>
#include <span>
#include <string>

// A file name made from a game's name, which comes from the image and so is outside input: only
// letters, digits and "-_+.,=()!#&@~" survive, any other byte becomes "_", no name begins with a
// dot and no ".." remains, so the name can never reach outside the folder. An empty name becomes
// "game-NUMBER".
std::string safe_file_name(const std::string& game_name, size_t record_number);

struct extract_result {
    std::string path;  // where it was written
    int error = 0;     // errno, 0 on success
};

// Writes `data` to DIR/BASE.EXTENSION, or to BASE-2.EXTENSION, BASE-3... when that exists:
// never overwrites a file and never follows a link planted in the folder.
extract_result extract_game(const std::string& dir, const std::string& base, const char* extension,
                            std::span<const uint8_t> data);
