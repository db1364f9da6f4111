#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// Lines formatted straight into a buffer, without printf: literals, texts and numbers in
// decimal. A long run prints a line or two for every game or record, and is then mostly this.
// Each writer is given a pointer with room enough and returns the end of what it wrote; a number
// may store up to 8 bytes past that end, which the room must allow for.

// A literal, copied whole.
template <size_t size>
char* put(char* out, const char (&text)[size]) {
    std::memcpy(out, text, size - 1);
    return out + size - 1;
}

inline char* put_text(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// "00" to "99": two digits at a time halve the divisions.
inline constexpr auto digit_pairs = [] {
    std::array<char, 200> pairs{};
    for (size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// The eight bytes of `word`, low byte first, at `out` (one store on most machines).
inline void put_word(char* out, uint64_t word) {
    for (size_t i = 0; i < 8; ++i) {
        out[i] = static_cast<char>(word >> 8 * i);
    }
}

// The eight decimal digits of `value` (below 10^8, leading zeros and all), most significant
// first, as the bytes 0 to 9 of a word, low byte first. The divisions by 10^4, 100 and 10 are
// done in every lane of the word at once, each by a multiplication that is exact in its range.
constexpr uint64_t eight_digits(uint32_t value) {
    uint64_t halves = value / 10000 | uint64_t{value % 10000} << 32;  // two lanes of 0-9999
    uint64_t hundreds = (halves * 10486 >> 20) & 0x0000007f0000007f;  // lane / 100
    uint64_t quarters = (halves - 100 * hundreds) << 16 | hundreds;   // four lanes of 0-99
    uint64_t tens = (quarters * 103 >> 10) & 0x000f000f000f000f;      // lane / 10
    return tens | (quarters - 10 * tens) << 8;
}

// Against division, digit by digit, at the edges of each lane.
static_assert([] {
    for (uint32_t value : {0u, 1u, 9u, 10u, 99u, 100u, 999u, 1000u, 9999u, 10000u, 10099u,
                           99990000u, 12345678u, 87654321u, 99999999u}) {
        uint64_t digits = eight_digits(value);
        uint32_t rest = value;
        for (int i = 7; i >= 0; --i, rest /= 10) {
            if ((digits >> 8 * i & 0xff) != rest % 10) {
                return false;
            }
        }
    }
    return true;
}());

inline constexpr uint64_t ascii_zeros = 0x3030303030303030;

// One or two digits of `value` (below 100) at `out`; the end.
inline char* put_small(char* out, uint32_t value) {
    if (value < 10) {
        *out = static_cast<char>('0' + value);
        return out + 1;
    }
    std::memcpy(out, &digit_pairs[2 * value], 2);
    return out + 2;
}

// `value` in decimal at `out`; the end. Short numbers (counts, settings) take a digit pair or
// two; longer ones (offsets, lengths) eight digits at once.
inline char* put_number(char* out, uint32_t value) {
    if (value < 100) {
        return put_small(out, value);
    }
    if (value < 10000) {
        out = put_small(out, value / 100);
        std::memcpy(out, &digit_pairs[2 * (value % 100)], 2);
        return out + 2;
    }
    if (value >= 100000000) {
        out = put_small(out, value / 100000000);
        put_word(out, eight_digits(value % 100000000) + ascii_zeros);
        return out + 8;
    }
    uint64_t digits = eight_digits(value);
    // The leading zeros are the low bytes that are 0; a value of 10000 or more has a digit.
    size_t zeros = static_cast<size_t>(std::countr_zero(digits)) / 8;
    put_word(out, (digits >> 8 * zeros) + ascii_zeros);
    return out + 8 - zeros;
}
