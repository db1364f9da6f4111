#pragma once

#include <cstdint>
#include <queue>
#include <span>
#include <vector>

// Where the ROM may end in a file for the file to be a game image: every offset R (at least 4,
// where the records begin) such that the records from R run exactly to the end of the file, each
// with a plausible header (type 1 or 2, reserved bytes zero, a save state's data beginning with
// the UEF identifier, zero alignment bytes), at least one record, and the count fields before R
// giving exactly the records found of each kind. A ROM, whatever its tail (zero bytes or 0xFF
// bytes end no record chain), gives none.
//
// The file's bytes are fed in order, in pieces of any size, as they pass on their way elsewhere
// (a copy of the file): nothing of the file is held but a few bytes around each piece's end and
// what is known of each plausible header.
class image_shape_scan {
  public:
    explicit image_shape_scan(uint64_t file_size) : size_(file_size) {}

    // The next bytes of the file.
    void feed(std::span<const uint8_t> bytes);

    // Once every byte is fed: the places R, ascending, with the records from each.
    struct image_shape {
        uint64_t rom_size;  // R
        uint16_t uef_states;
        uint16_t disc_images;
    };
    std::vector<image_shape> shapes();
    // The places alone.
    std::vector<uint64_t> rom_sizes();

  private:
    struct header_place {
        uint64_t at;
        uint64_t record_size;  // header, data and alignment bytes
        bool uef_state;
        uint16_t uef_count;  // the count fields just before it
        uint16_t disc_count;
        bool sound = true;  // false once its alignment bytes prove not zero
    };
    struct zero_check {
        uint64_t from;
        uint32_t count;
        size_t place;
        bool operator>(const zero_check& other) const { return from > other.from; }
    };

    uint8_t byte_at(uint64_t offset) const;
    void look_at_type_byte(uint64_t offset);
    void check_zeros_up_to(uint64_t end);

    uint64_t size_;
    uint64_t fed_ = 0;  // offset of the first byte of `piece_`
    std::span<const uint8_t> piece_;
    std::vector<uint8_t> before_;    // the bytes just before `piece_`
    std::vector<uint64_t> waiting_;  // type bytes whose header's bytes are not all fed yet
    std::vector<header_place> places_;
    std::priority_queue<zero_check, std::vector<zero_check>, std::greater<zero_check>> zeros_;
};

// The same for a file held whole.
std::vector<uint64_t> image_rom_sizes(std::span<const uint8_t> file);
