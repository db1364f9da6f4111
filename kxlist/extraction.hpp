#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "extract.hpp"
#include "image_check.hpp"

// The work of -x: each game written to the folder, and beside them games.txt, the extracted
// games in image order, each line spelled so that kxappend stores the recorded name, and
// kxkeys.cfg, each game's recorded keys and settings under the lookup name its line gives. A
// record whose name or keys cannot come back that way is named on standard error, with what the
// rebuild will make of it. Nothing in the folder is ever replaced.
class extraction {
  public:
    extraction(std::string folder, const char* program)
        : games_(std::move(folder)), program_(program) {}

    // At the start of a record: true when it is extracted, so its data is wanted.
    bool begin(const listed_record& record);
    void write(std::span<const uint8_t> data);
    // The record's game put in place: its path, or nothing when it failed (the message is
    // written).
    std::optional<std::string> finish();

    // After the last record: puts games.txt and kxkeys.cfg in place and says how to rebuild
    // the image from them (`rom`, the ROM's path, when it is known). False when it failed (the
    // message is written).
    bool finish_lists(const char* rom);
    bool failed() const { return failed_; }

  private:
    bool open_lists();
    void add_to(std::string& pending, game_extractor& file, const std::string& line);
    bool flush(std::string& pending, game_extractor& file);
    void fail(const std::string& what, int error);

    game_extractor games_;
    game_extractor list_{games_.folder()};
    game_extractor keys_{games_.folder()};
    bool lists_open_ = false;
    std::string list_pending_;
    std::string keys_pending_;
    const char* program_;
    listed_record record_{};
    rebuild_plan plan_;
    bool failed_ = false;
};
