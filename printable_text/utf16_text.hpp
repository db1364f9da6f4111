#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// UTF-16 text (as Windows editors and shells save "Unicode" files) turned into UTF-8.
struct utf16_decoding {
    std::string text;      // UTF-8, up to the first fault when there is one
    bool complete = true;  // false at a lone surrogate or an odd last byte
};

// `bytes` as UTF-16 code units, low byte first unless `big_endian`; a byte order mark at the
// start is the caller's to remove.
utf16_decoding utf8_from_utf16(std::span<const uint8_t> bytes, bool big_endian);

// `code` (at most U+10FFFF, no surrogate) appended to `out` as UTF-8.
void append_utf8(std::string& out, char32_t code);

// How a text file's bytes are encoded, by the byte order mark it begins with (UTF-8 without
// one): Windows editors begin UTF-8 with EF BB BF and save "Unicode" as UTF-16 after FF FE
// (low byte first) or FE FF.
enum class text_encoding { utf8, utf16_little_endian, utf16_big_endian };

struct byte_order_mark {
    text_encoding encoding = text_encoding::utf8;
    size_t size = 0;  // the mark's bytes, 0 when there is none
};

// The mark at the start of `start`, which needs its first three bytes (fewer only when the file
// is shorter).
byte_order_mark byte_order_mark_of(std::span<const uint8_t> start);

// Whether a text without a mark looks like UTF-16 from its first four bytes: in ASCII text saved
// so, every other byte is zero. Gives the byte order, or UTF-8 when it does not.
text_encoding unmarked_utf16_of(std::span<const uint8_t> start);

struct utf16_piece {
    size_t used = 0;     // bytes of the input converted
    size_t written = 0;  // bytes of UTF-8 written
};

// The most UTF-8 that `size` bytes of UTF-16 become: three bytes for every two.
constexpr size_t utf8_room_for_utf16(size_t size) {
    return size / 2 * 3 + (size % 2) * 3;
}

// Converts UTF-16 code units to UTF-8 into `out`, which must hold utf8_room_for_utf16(in.size())
// bytes. The text may come in pieces: unless `at_end`, an odd last byte and a last high
// surrogate are left unused, for the caller to put before the next piece. A surrogate without
// its pair, and an odd byte at the end, become U+FFFD.
utf16_piece utf16_to_utf8(std::span<const uint8_t> in, bool big_endian, bool at_end,
                          std::span<uint8_t> out);
