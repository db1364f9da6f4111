/*
 * Builds key database records byte by byte for the reader's tests: 28 bytes of little-endian
 * 16-bit values, then the title and the name, each ended by a zero byte. The example keys and line
 * give the text expected for one such record.
 */
#pragma once

#include <array>
#include <string>

#include "test_support.hpp"

// One record of the binary key database, as bytes.
inline bytes key_db_record(const std::array<uint16_t, 10>& keys, const std::string& title,
                           const std::string& name,
                           const std::array<uint16_t, 4>& further = {128, 256, 0, 0}) {
    bytes out;
    for (uint16_t k : keys) {
        out.push_back(static_cast<uint8_t>(k));
        out.push_back(static_cast<uint8_t>(k >> 8));
    }
    for (uint16_t v : further) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    out.insert(out.end(), title.begin(), title.end());
    out.push_back(0);
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
    return out;
}

inline const std::array<uint16_t, 10> example_keys = {0x5a, 0x58, 0x3a, 0x2f, 0x0d,
                                                      0x20, 0x2e, 0x0c, 0x04, 0x03};
// The name is padded to 32 columns and each key takes five, so the line has 83 characters with its
// newline.
inline const std::string example_line =
    "demo.uef                         0x5a 0x58 0x3a 0x2f 0x0d 0x20 0x2e 0x0c 0x04 0x03\n";
