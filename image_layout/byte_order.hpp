/*
 * Builds and splits integers by shifting single bytes, so neither the host's byte order nor the
 * pointer's alignment matters. Callers must provide all the bytes of the width, as no length is
 * checked.
 */
#pragma once

#include <cstdint>

// Little-endian integers in the image and in save states, whatever the host's order.

inline void put_le16(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

inline void put_le32(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
}

inline uint16_t get_le16(const uint8_t* in) {
    return static_cast<uint16_t>(static_cast<uint16_t>(in[0]) | static_cast<uint16_t>(in[1]) << 8);
}

inline uint32_t get_le32(const uint8_t* in) {
    // Widening comes before the shift: a plain uint8_t would promote to int, and 0x80 shifted by
    // 24 would reach its sign bit.
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
           static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

inline uint64_t get_le64(const uint8_t* in) {
    return static_cast<uint64_t>(get_le32(in)) | static_cast<uint64_t>(get_le32(in + 4)) << 32;
}
