#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Where the ROM may end in a file for the file to be a game image: every offset R (at least 4,
// where the records begin) such that the records from R run exactly to the end of the file, each
// with a plausible header (type 1 or 2, reserved bytes zero, a save state's data beginning with
// the UEF identifier, zero alignment bytes), at least one record, and the count fields before R
// giving exactly the records found of each kind. Ascending; empty for a file that is no game
// image, such as a ROM whatever its tail (zero bytes or 0xFF bytes end no record chain).
std::vector<uint64_t> image_rom_sizes(std::span<const uint8_t> file);
