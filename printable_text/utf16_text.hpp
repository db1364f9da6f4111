#pragma once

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
