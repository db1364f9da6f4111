#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "finding.hpp"

// The GBA cartridge header at the start of the emulator ROM (and so of every image).
constexpr size_t cartridge_header_end = 0xbe;
constexpr size_t cartridge_fixed_offset = 0xb2;
constexpr uint8_t cartridge_fixed_value = 0x96;
constexpr size_t cartridge_complement_offset = 0xbd;

struct cartridge_header {
    std::string title;       // 0xa0-0xab, up to its first zero byte
    std::string game_code;   // 0xac-0xaf
    std::string maker_code;  // 0xb0-0xb1
    uint8_t version = 0;     // 0xbc
    uint8_t fixed_byte = 0;  // 0xb2, always 0x96
    uint8_t complement = 0;  // 0xbd
    uint8_t expected_complement = 0;
};

// From the first cartridge_header_end bytes of a ROM; none when fewer are given.
std::optional<cartridge_header> read_cartridge_header(std::span<const uint8_t> start);

// The fixed byte and the complement check of a header that was read.
findings cartridge_header_findings(const cartridge_header& header);

// A size that is not a multiple of 4 (the records after the ROM would not be word-aligned);
// nothing for one that is.
findings rom_size_findings(uint64_t rom_size);

// A ROM's first bytes and its whole size: too short for a header, a header that is not valid,
// a size that is not a multiple of 4 (the records after it would not be word-aligned).
findings check_rom(std::span<const uint8_t> start, uint64_t rom_size);
