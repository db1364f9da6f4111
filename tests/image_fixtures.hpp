#pragma once

#include <algorithm>
#include <array>
#include <string>

#include "test_support.hpp"

// Expected image bytes, built independently of the code under test.

inline const std::array<uint8_t, 10> default_keys = {0x0c, 0x2e, 0x20, 0x0d, 0x5a,
                                                     0x58, 0x3a, 0x2f, 0x04, 0x03};

struct expected_record {
    std::string name;  // exactly 11 bytes
    uint8_t type;
    bytes data;
    std::array<uint8_t, 10> keys = default_keys;
    std::array<uint16_t, 4> settings = {128, 256, 0, 0};
};

inline bytes record_bytes(const expected_record& r) {
    // Filled by index into a buffer of the final size (GCC 12 at -O3 misjudges growing inserts).
    bytes out(36 + r.data.size(), 0);
    uint32_t n = static_cast<uint32_t>(r.data.size());
    for (size_t i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(n >> (8 * i));
    for (size_t i = 0; i < 11 && i < r.name.size(); ++i)
        out[4 + i] = static_cast<uint8_t>(r.name[i]);
    for (size_t i = 0; i < 10; ++i)
        out[16 + i] = r.keys[i];
    out[27] = r.type;
    for (size_t i = 0; i < 4; ++i) {
        out[28 + 2 * i] = static_cast<uint8_t>(r.settings[i]);
        out[29 + 2 * i] = static_cast<uint8_t>(r.settings[i] >> 8);
    }
    std::copy(r.data.begin(), r.data.end(), out.begin() + 36);
    return out;
}

// The ROM without its last four bytes, the two counts, then the records with their alignment
// counted from the first record.
inline bytes image_bytes(const bytes& rom, uint16_t uef_count, uint16_t ssd_count,
                         const std::vector<expected_record>& records) {
    bytes out(rom.begin(), rom.end() - 4);
    out.push_back(static_cast<uint8_t>(uef_count));
    out.push_back(static_cast<uint8_t>(uef_count >> 8));
    out.push_back(static_cast<uint8_t>(ssd_count));
    out.push_back(static_cast<uint8_t>(ssd_count >> 8));
    size_t total = 0;
    for (const auto& r : records) {
        bytes rec = record_bytes(r);
        total += rec.size();
        while (total % 4 != 0) {
            rec.push_back(0);
            ++total;
        }
        out.insert(out.end(), rec.begin(), rec.end());
    }
    return out;
}
