#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "finding.hpp"

// Flash cartridges and emulators choose how a cartridge saves (EEPROM, SRAM or flash) by
// looking anywhere in the ROM image for an ID string: EEPROM_V, SRAM_V, SRAM_F_V, FLASH_V,
// FLASH512_V or FLASH1M_V, then three digits. A game's bytes that hold one can make them
// choose wrongly for the whole image.
constexpr size_t longest_save_type_id = 13;  // "FLASH512_V" and three digits

struct save_type_id {
    std::string text;     // "EEPROM_V122"
    uint64_t offset = 0;  // of its first byte, in the bytes scanned
};

// A scan of bytes that come in pieces, so that a string across two pieces is still found. It
// keeps the first string and counts them all.
struct save_type_scan {
    std::optional<save_type_id> first;
    uint64_t found = 0;
    uint64_t scanned = 0;                                  // bytes seen so far
    std::array<uint8_t, longest_save_type_id - 1> tail{};  // the last bytes seen
    size_t tail_size = 0;
};

// Makes the scan new again for other bytes, keeping its room.
void restart_save_type_scan(save_type_scan& scan);

// Feeds the next piece to the scan.
void scan_for_save_type(save_type_scan& scan, std::span<const uint8_t> piece);

// The first ID string in `bytes`, when there is one.
std::optional<save_type_id> first_save_type_id(std::span<const uint8_t> bytes);

// A game's bytes hold an ID string: the warning, with where it is and how many there are.
finding save_type_finding(const save_type_scan& scan);

// The kind of saving an ID string names: "EEPROM", "SRAM", "FLASH" (64 KiB) or "FLASH1M".
std::string save_type_name(const save_type_id& id);
