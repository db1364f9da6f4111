/*
 * Converts UTF-16 to UTF-8 in two ways over one encoder, put_utf8. utf8_from_utf16 takes a whole
 * text and stops at the first fault; utf16_to_utf8 takes a text in pieces, writes U+FFFD for
 * faults and reports how far it got, so that the caller can carry the rest over. The encoding can
 * be found beforehand from a byte order mark or, without one, from where the zero bytes fall.
 */
#include "utf16_text.hpp"

namespace {

constexpr char32_t replacement = 0xfffd;

bool is_high_surrogate(char32_t unit) {
    return unit >= 0xd800 && unit <= 0xdbff;
}
bool is_low_surrogate(char32_t unit) {
    return unit >= 0xdc00 && unit <= 0xdfff;
}

// Writes one to four bytes without a bounds check and returns the end; the room is the caller's to
// provide.
uint8_t* put_utf8(uint8_t* out, char32_t code) {
    if (code < 0x80) {
        *out++ = static_cast<uint8_t>(code);
    } else if (code < 0x800) {
        *out++ = static_cast<uint8_t>(0xc0 | code >> 6);
        *out++ = static_cast<uint8_t>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        *out++ = static_cast<uint8_t>(0xe0 | code >> 12);
        *out++ = static_cast<uint8_t>(0x80 | (code >> 6 & 0x3f));
        *out++ = static_cast<uint8_t>(0x80 | (code & 0x3f));
    } else {
        *out++ = static_cast<uint8_t>(0xf0 | code >> 18);
        *out++ = static_cast<uint8_t>(0x80 | (code >> 12 & 0x3f));
        *out++ = static_cast<uint8_t>(0x80 | (code >> 6 & 0x3f));
        *out++ = static_cast<uint8_t>(0x80 | (code & 0x3f));
    }
    return out;
}

}  // namespace

void append_utf8(std::string& out, char32_t code) {
    uint8_t bytes[4];
    const uint8_t* end = put_utf8(bytes, code);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(end - bytes));
}

utf16_decoding utf8_from_utf16(std::span<const uint8_t> bytes, bool big_endian) {
    utf16_decoding result;
    // Exact for ASCII, where two bytes become one; other text makes the string grow.
    result.text.reserve(bytes.size() / 2);
    auto unit = [&](size_t i) -> char32_t {
        uint8_t first = bytes[i];
        uint8_t second = bytes[i + 1];
        return big_endian ? (char32_t{first} << 8) | second : (char32_t{second} << 8) | first;
    };
    size_t i = 0;
    for (; bytes.size() - i >= 2; i += 2) {
        char32_t code = unit(i);
        if (is_high_surrogate(code)) {
            // 0 stands in for a missing second unit: it is no low surrogate, so a pair cut off by
            // the end fails like a broken one.
            char32_t low = bytes.size() - i >= 4 ? unit(i + 2) : 0;
            if (!is_low_surrogate(low)) {
                result.complete = false;
                return result;
            }
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xf400 + 0x200 = 0x1f600.
            code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
            i += 2;
        } else if (is_low_surrogate(code)) {
            result.complete = false;
            return result;
        }
        append_utf8(result.text, code);
    }
    // An odd last byte leaves `i` one short of the size.
    result.complete = i == bytes.size();
    return result;
}

byte_order_mark byte_order_mark_of(std::span<const uint8_t> start) {
    if (start.size() >= 3 && start[0] == 0xef && start[1] == 0xbb && start[2] == 0xbf) {
        return {text_encoding::utf8, 3};
    }
    if (start.size() >= 2 && start[0] == 0xff && start[1] == 0xfe) {
        return {text_encoding::utf16_little_endian, 2};
    }
    if (start.size() >= 2 && start[0] == 0xfe && start[1] == 0xff) {
        return {text_encoding::utf16_big_endian, 2};
    }
    return {};
}

text_encoding unmarked_utf16_of(std::span<const uint8_t> start) {
    if (start.size() < 4) {
        return text_encoding::utf8;
    }
    auto zero = [&](size_t i) { return start[i] == 0; };
    // The even bytes must agree, the odd bytes must agree, and the two kinds must differ. 41 00 42
    // 00 passes as low byte first; four zeros, or none, do not.
    if (zero(0) != zero(2) || zero(1) != zero(3) || zero(0) == zero(1)) {
        return text_encoding::utf8;
    }
    return zero(1) ? text_encoding::utf16_little_endian : text_encoding::utf16_big_endian;
}

// Without `at_end` up to three bytes can stay unused: a high surrogate and an odd byte after it.
utf16_piece utf16_to_utf8(std::span<const uint8_t> in, bool big_endian, bool at_end,
                          std::span<uint8_t> out) {
    auto unit_at = [&](size_t i) {
        return static_cast<char32_t>(big_endian ? in[i] << 8 | in[i + 1] : in[i + 1] << 8 | in[i]);
    };
    uint8_t* to = out.data();
    size_t i = 0;
    while (in.size() - i >= 2) {
        char32_t unit = unit_at(i);
        if (!is_high_surrogate(unit)) {
            to = put_utf8(to, is_low_surrogate(unit) ? replacement : unit);
            i += 2;
        } else if (in.size() - i >= 4 && is_low_surrogate(unit_at(i + 2))) {
            to = put_utf8(to, 0x10000 + ((unit - 0xd800) << 10) + (unit_at(i + 2) - 0xdc00));
            i += 4;
        } else if (in.size() - i >= 4 || at_end) {
            // Only the lone high surrogate is consumed; the unit after it is decoded on its own in
            // the next round.
            to = put_utf8(to, replacement);
            i += 2;
        } else {
            break;  // its pair may begin the next piece
        }
    }
    if (at_end && i < in.size()) {
        to = put_utf8(to, replacement);
        i = in.size();
    }
    return {i, static_cast<size_t>(to - out.data())};
}
