#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "game_header.hpp"

struct listed_record {
    size_t number;    // from 1
    uint64_t offset;  // of its header in the image
    game_header header;
    uint64_t data_offset;  // of its data
};

struct image_report {
    uint16_t uef_count = 0;  // the count fields
    uint16_t disc_count = 0;
    size_t uef_found = 0;
    size_t disc_found = 0;
    uint64_t image_size = 0;
    std::vector<listed_record> records;  // those whose data lies wholly inside the image
    std::vector<std::string> problems;
    std::vector<std::string> warnings;
};

// Walks the records that begin at `rom_size` and checks everything the image's layout fixes:
// count fields, types, lengths, alignment and reserved bytes, and the shape of save-state data.
// Never reads outside `image`.
image_report check_image(std::span<const uint8_t> image, uint64_t rom_size);

// The name field as text: trailing spaces and zero bytes trimmed, stopping at a zero byte.
std::string trimmed_name(const game_header& header);

// A name made safe to show on a terminal: bytes outside printable ASCII become \xNN.
std::string printable(const std::string& text);
