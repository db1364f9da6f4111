#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "atomic_output.hpp"
#include "game_header.hpp"
#include "way_back.hpp"

// The file name of an extracted game, split where a numbered suffix goes: "ROCKS" and ".ssd".
struct extract_name {
    std::string stem;
    std::string extension;  // with its dot, or the last four characters of a bare name
};

// The kxkeys.cfg line (without its line feed) that gives the game looked up as `lookup_name` its
// recorded keys and settings. Nothing when that name holds a space, which the format cannot hold
// in a name.
std::optional<std::string> key_line(const std::string& lookup_name, const game_header& header);

// Writes games into one folder. Each is written under a temporary name and then given its own
// name by a call that never replaces, so no half-written file ever stands under a game's name,
// nothing is overwritten and no link planted in the folder is followed. The names a game may
// take are tried in order; when all are taken, or are a device's on Windows (on every system,
// since the folder may be read there), the first gets a numbered suffix (NAME-2.ssd,
// NAME-3.ssd ...). What is known to be taken is kept per name, so many games of one name cost
// no more than one each.
class game_extractor {
  public:
    explicit game_extractor(std::string folder) : folder_(std::move(folder)) {}

    const std::string& folder() const { return folder_; }

    // 0 or errno. `names` holds at least one. With `first_spared`, the first is left to another
    // game and serves only to be numbered.
    int begin(std::span<const extract_name> names, bool first_spared = false);
    int begin(const extract_name& name) { return begin(std::span(&name, 1)); }
    int write(std::span<const uint8_t> data);
    // Puts the game in place; 0 or errno. path() is then where it went, file_name() its name.
    int finish();
    const std::string& path() const { return path_; }
    const std::string& file_name() const { return file_name_; }

  private:
    std::string folder_;
    std::vector<extract_name> names_;
    atomic_output file_;
    int error_ = 0;
    std::string path_;
    std::string file_name_;
    bool first_spared_ = false;
    struct name_taken {
        bool plain = false;      // the name itself is taken
        unsigned long next = 2;  // the first suffix not known to be taken
    };
    std::map<std::string, name_taken> taken_;
};
