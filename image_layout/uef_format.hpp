#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

// The parts of a UEF save state that the image keeps: its 12-byte container header and, in file
// order, every chunk whose id is one of these.
constexpr uint16_t uef_kept_chunk_ids[] = {0x0460, 0x0462, 0x0467, 0x0468};
constexpr size_t uef_header_size = 12;
constexpr size_t uef_chunk_header_size = 6;     // 16-bit id, 32-bit length
constexpr char uef_identifier[] = "UEF File!";  // first nine bytes, case-sensitive
constexpr size_t uef_identifier_size = 9;

inline bool is_kept_uef_chunk(uint16_t id) {
    return std::find(std::begin(uef_kept_chunk_ids), std::end(uef_kept_chunk_ids), id) !=
           std::end(uef_kept_chunk_ids);
}
