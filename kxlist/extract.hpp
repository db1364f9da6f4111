#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "atomic_output.hpp"
#include "game_header.hpp"
#include "strip_filename.hpp"

// A file name made from a game's name, which comes from the image and so is outside input.
// Printable ASCII and well-formed UTF-8 survive, save the bytes a file name cannot hold on
// Windows or Linux (/ \ : * ? " < > |), which become "_" as any other byte does; no name begins
// with a dot and no ".." remains, so the name can never reach outside the folder. An empty name
// becomes "game-NUMBER".
std::string safe_file_name(const std::string& game_name, size_t record_number);

// The file name of an extracted game, split where a numbered suffix goes: "ROCKS" and ".ssd".
struct extract_name {
    std::string stem;
    std::string extension;  // with its dot, or the last four characters of a bare name
};

// How an extracted game comes back through kxappend: the file it is written to, and whether the
// line naming it in games.txt is the file name alone ("Elite.ssd", which kxappend stores whole,
// zero-padded) or "./" and the file name ("./ROCKS.ssd", stored without its extension,
// space-padded).
struct rebuild_plan {
    extract_name file;
    bool bare = false;
};
rebuild_plan plan_rebuild(const game_header& header, size_t record_number);

// The line of games.txt for a game written as `file_name`.
std::string list_line(const std::string& file_name, bool bare);

// What kxappend makes of that line: the name field it stores and the lookup name of its keys.
argument_names rebuilt_names(const std::string& file_name, bool bare);

// The kxkeys.cfg line (without its line feed) that gives the game looked up as `lookup_name` its
// recorded keys and settings. Nothing when that name holds a space, which the format cannot hold
// in a name.
std::optional<std::string> key_line(const std::string& lookup_name, const game_header& header);

// Writes games into one folder. Each is written under a temporary name and then given its own
// name by a call that never replaces, so no half-written file ever stands under a game's name,
// nothing is overwritten and no link planted in the folder is followed. A taken name gets a
// numbered suffix (NAME-2.ssd, NAME-3.ssd ...); the next suffix to try is kept per name, so many
// games of one name cost no more than one each.
class game_extractor {
  public:
    explicit game_extractor(std::string folder) : folder_(std::move(folder)) {}

    const std::string& folder() const { return folder_; }

    // 0 or errno.
    int begin(const extract_name& name);
    int write(std::span<const uint8_t> data);
    // Puts the game in place; 0 or errno. path() is then where it went, file_name() its name.
    int finish();
    const std::string& path() const { return path_; }
    const std::string& file_name() const { return file_name_; }

  private:
    std::string folder_;
    extract_name name_;
    atomic_output file_;
    int error_ = 0;
    std::string path_;
    std::string file_name_;
    std::map<std::string, unsigned long> next_suffix_;
};
