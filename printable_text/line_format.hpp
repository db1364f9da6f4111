#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// Lines formatted straight into a buffer, without printf: literals, texts and numbers in
// decimal. A long run prints a line or two for every game or record, and is then mostly this.
// Each writer is given a pointer with room enough and returns the end of what it wrote.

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
inline constexpr auto decimal_digit_pairs = [] {
    std::array<char, 200> pairs{};
    for (size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// The number of decimal digits of `value` (1 for 0): the bit width gives it to within one.
inline size_t decimal_digits(uint32_t value) {
    static constexpr uint32_t powers_of_10[] = {1,      10,      100,      1000,      10000,
                                                100000, 1000000, 10000000, 100000000, 1000000000};
    value |= 1;
    size_t guess = (static_cast<size_t>(std::bit_width(value)) * 1233) >> 12;
    return guess + (value >= powers_of_10[guess]);
}

// The digits of `value` ending at `end`, written backwards two at a time.
template <typename Unsigned>
void put_digits(char* end, Unsigned value) {
    while (value >= 100) {
        end -= 2;
        std::memcpy(end, &decimal_digit_pairs[2 * static_cast<size_t>(value % 100)], 2);
        value /= 100;
    }
    if (value >= 10) {
        std::memcpy(end - 2, &decimal_digit_pairs[2 * static_cast<size_t>(value)], 2);
    } else {
        end[-1] = static_cast<char>('0' + value);
    }
}

// `value` in decimal at `out`, which has room for 10 bytes; the end.
inline char* put_number(char* out, uint32_t value) {
    out += decimal_digits(value);
    put_digits(out, value);
    return out;
}
