#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "game_header.hpp"

// Whether an image of `image_size` bytes fits a GBA cartridge: one of exactly the cartridge's
// size does.
constexpr bool fits_cartridge(uint64_t image_size) {
    return image_size <= gba_cartridge_size;
}

// Games put into cartridges in the order given: each record goes into the current cartridge while
// the image stays within one, else it begins the next, whose image is the ROM and that record.
struct cartridge_filling {
    uint64_t rom_size = 0;    // the image's bytes before its first record, count fields included
    size_t cartridges = 1;    // begun so far; the first holds the ROM from the start
    uint64_t image_size = 0;  // of the current cartridge (the ROM size until its first record)
    size_t left_out = 0;      // records too large for any cartridge, even alone with the ROM
};

inline cartridge_filling start_filling(uint64_t rom_size) {
    return {rom_size, 1, rom_size, 0};
}

enum class placement : uint8_t {
    current,  // in the current cartridge
    next,     // the first record of a new one
    nowhere,  // too large for a cartridge even alone with the ROM
};

// Where a record of `record_size` bytes (header, data and alignment) goes, counted in `filling`.
placement place_record(cartridge_filling& filling, uint64_t record_size);

// The name of the `number`th cartridge's image (from 1) written for the output path `output`:
// the number after a dash before the last component's extension ("menu.gba" gives "menu-2.gba",
// "menu" gives "menu-2"); the folder is kept. A name that begins with its only dot has no
// extension (".gba" gives ".gba-2").
std::string part_path(const std::string& output, size_t number);
