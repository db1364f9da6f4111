#pragma once

#include <cstdint>
#include <vector>

#include "game_loader.hpp"

// A save state keeps its 12-byte container header and, in file order, every chunk whose id is
// one of these; all other chunks are dropped.
constexpr uint16_t uef_kept_chunk_ids[] = {0x0460, 0x0462, 0x0467, 0x0468};
constexpr size_t uef_header_size = 12;
constexpr size_t uef_chunk_header_size = 6;
constexpr char uef_identifier[] = "UEF File!";  // first nine bytes, case-sensitive

bool is_kept_uef_chunk(uint16_t id);

// Trims a loaded save state in place. Returns false (no data) when the bytes are not a UEF
// container or no kept chunk comes before the walk stops.
bool trim_uef_bytes(std::vector<uint8_t>& data);

// Loads a save state with load_data and trims it; stores the trimmed length in `length`.
game_data trim_uef_data(const game_file& file, uint32_t& length);
