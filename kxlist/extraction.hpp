#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "extract.hpp"
#include "image_check.hpp"

// A sentence of -x for the run to print on standard error after the program's name: a warning
// ("warning: " before it), a failure, or the hint on how to rebuild the image.
struct extraction_message {
    bool warning = false;
    std::string text;
};
using extraction_messages = std::vector<extraction_message>;

// The work of -x: each game written to the folder, and beside them games.txt, the extracted
// games in image order, each line spelled so that kxappend stores the recorded name, and
// kxkeys.cfg, each game's recorded keys and settings under the lookup name its line gives. A
// record whose name or keys cannot come back that way is named in a warning, with what the
// rebuild will make of it; a record that cannot be written is left out of both lists, which
// say so. Nothing in the folder is ever replaced. Nothing here prints: each step gives back
// what is to be said.
class extraction {
  public:
    explicit extraction(std::string folder) : games_(std::move(folder)) {}

    // Before the scan: each record's header, read ahead from the image (`image_size` bytes,
    // its records from `rom_size`), so that a save state never takes the one name by which
    // another record, later in the image, comes back: it takes its other name. The descriptor
    // is left at the start of the image. 0 or errno.
    int read_ahead(int image_fd, uint64_t image_size, uint64_t rom_size);

    // At the start of a record: true when it is extracted, so its data is wanted.
    bool begin(const listed_record& record, extraction_messages& said);
    void write(std::span<const uint8_t> data);
    // The record's game put in place: its path, or nothing when it failed.
    std::optional<std::string> finish(extraction_messages& said);

    // After the last record: puts games.txt and kxkeys.cfg in place and says how to rebuild
    // the image from them (`rom`, the ROM's path, when it is known), for the games that were
    // written when others could not be. False when a game or a list could not be written.
    bool finish_lists(const char* rom, extraction_messages& said);

  private:
    bool open_lists(extraction_messages& said);
    void add_to(std::string& pending, game_extractor& file, const std::string& line);
    bool flush(std::string& pending, game_extractor& file);
    extraction_message cannot_write(const std::string& what, int error) const;
    void record_failed(int error, extraction_messages& said);

    game_extractor games_;
    game_extractor list_{games_.folder()};
    game_extractor keys_{games_.folder()};
    bool lists_open_ = false;
    bool lists_failed_ = false;
    std::string list_pending_;
    std::string keys_pending_;
    listed_record record_{};
    void foresee(const game_header& header, size_t number);

    // With A-Z folded, as Windows compares them: the names that are some save state's only way
    // back, and the first record they are so for.
    std::unordered_map<std::string, size_t> only_names_;
    std::vector<extract_name> names_;  // the record's names, best first
    size_t spared_for_ = 0;            // the record the first is left to, if any
    bool bare_ = false;                // its line in games.txt is the file name alone
    size_t written_ = 0;               // games in the lists
    std::vector<size_t> missing_;      // records that could not be written
};
