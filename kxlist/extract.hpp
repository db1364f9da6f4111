#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "atomic_output.hpp"

// A file name made from a game's name, which comes from the image and so is outside input: only
// letters, digits and "-_+.,=()!#&@~" survive, any other byte becomes "_", no name begins with a
// dot and no ".." remains, so the name can never reach outside the folder. An empty name becomes
// "game-NUMBER".
std::string safe_file_name(const std::string& game_name, size_t record_number);

// The file name of an extracted game, split where a numbered suffix goes: "ROCKS" and ".ssd".
// A name that already ends in the extension (in any case) keeps it as it is rather than
// getting it twice.
struct extract_name {
    std::string stem;
    std::string extension;  // with its dot
};
extract_name extraction_name(const std::string& safe_name, const char* extension);

// Writes games into one folder. Each is written under a temporary name and then given its own
// name by a call that never replaces, so no half-written file ever stands under a game's name,
// nothing is overwritten and no link planted in the folder is followed. A taken name gets a
// numbered suffix (NAME-2.ssd, NAME-3.ssd ...); the next suffix to try is kept per name, so many
// games of one name cost no more than one each.
class game_extractor {
  public:
    explicit game_extractor(std::string folder) : folder_(std::move(folder)) {}

    // 0 or errno.
    int begin(const extract_name& name);
    int write(std::span<const uint8_t> data);
    // Puts the game in place; 0 or errno. path() is then where it went.
    int finish();
    const std::string& path() const { return path_; }

  private:
    std::string folder_;
    extract_name name_;
    atomic_output file_;
    int error_ = 0;
    std::string path_;
    std::map<std::string, unsigned long> next_suffix_;
};
