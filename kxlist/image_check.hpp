#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "disc_catalogue.hpp"
#include "game_header.hpp"
#include "rom_header.hpp"
#include "save_type_id.hpp"

struct listed_record {
    size_t number;    // from 1
    uint64_t offset;  // of its header in the image
    game_header header;
    uint64_t data_offset;  // of its data
};

constexpr size_t max_problem_lines = 100;

struct image_report {
    uint16_t uef_count = 0;  // the count fields
    uint16_t disc_count = 0;
    size_t uef_found = 0;
    size_t disc_found = 0;
    uint64_t image_size = 0;
    std::optional<cartridge_header> cartridge;  // none for an image shorter than the header
    std::vector<std::string> problems;          // the first max_problem_lines
    size_t more_problems = 0;                   // found beyond those
    std::vector<std::string> warnings;  // check_image's; scan_image tells them to its visitor
    save_type_scan rom_save_type;  // the ID strings in the ROM part, when the scan looks for them
    size_t problem_count() const { return problems.size() + more_problems; }
    void add_problem(std::string text);
};

// Where a scan reads from: up to buffer.size() bytes, 0 at the end, or an errno.
class byte_source {
  public:
    virtual ~byte_source() = default;
    virtual std::pair<size_t, int> read(std::span<uint8_t> buffer) = 0;
    // Moves on `count` bytes without reading them: 0, or an errno when the source cannot, and
    // the bytes are then read instead.
    virtual int skip(uint64_t count) {
        (void)count;
        return ESPIPE;
    }
};

// What a scan tells as it goes, record by record, so that nothing of the image is held.
class scan_visitor {
  public:
    virtual ~scan_visitor() = default;
    // The ROM part and the count fields are read (or the image ended inside them).
    virtual void prefix_read(const image_report&) {}
    // A record whose data lies wholly inside the image. True when the visitor wants its data,
    // which then follows in pieces; otherwise only what the checks need is read.
    virtual bool record_found(const listed_record&) { return false; }
    virtual void record_data(std::span<const uint8_t>) {}
    // A disc record's catalogue, as the checks read it, before its record_done.
    virtual void disc_checked(const listed_record&, const disc_check&) {}
    virtual void record_done() {}
    // A warning in the checks' words, in the order found. The scan holds none of them, so that
    // an image with any number of them is checked in the same memory.
    virtual void warning_found(const std::string&) {}
};

struct scan_failure {
    int read_error = 0;  // reading failed
    bool ended_early = false;
    uint64_t ended_at = 0;  // the image ended early, after this many bytes
    bool in_rom = false;    // the failure was the ROM's, not the image's
    bool failed() const { return read_error != 0 || ended_early; }
};

struct scan_options {
    // Every byte is read to find the save-type ID strings that flash cartridges look for: the
    // ROM's own, and any in a record's data (a warning). Without this, what no other check reads
    // is passed over.
    bool save_type_ids = true;
};

// Reads an image of `image_size` bytes whose records begin at `rom_size` and checks everything
// the layout fixes: the ROM prefix (when `rom` is given, named `rom_name` in the problem), count
// fields, types, lengths, alignment and reserved bytes, and the shape of save-state data. Reads
// each byte at most once, in blocks, and only the bytes its checks and the visitor need; never
// reads past `image_size`.
scan_failure scan_image(byte_source& image, uint64_t image_size, uint64_t rom_size,
                        byte_source* rom, const std::string& rom_name, scan_visitor& visitor,
                        image_report& report, scan_options options = {});

// A scan of an image held in memory; `records`, when given, collects what it lists.
image_report check_image(std::span<const uint8_t> image, uint64_t rom_size,
                         std::vector<listed_record>* records = nullptr, scan_options options = {});
