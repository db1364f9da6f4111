#include "utf16_text.hpp"

void append_utf8(std::string& out, char32_t code) {
    auto put = [&](uint32_t byte) { out += static_cast<char>(byte); };
    if (code < 0x80) {
        put(code);
    } else if (code < 0x800) {
        put(0xc0 | (code >> 6));
        put(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        put(0xe0 | (code >> 12));
        put(0x80 | ((code >> 6) & 0x3f));
        put(0x80 | (code & 0x3f));
    } else {
        put(0xf0 | (code >> 18));
        put(0x80 | ((code >> 12) & 0x3f));
        put(0x80 | ((code >> 6) & 0x3f));
        put(0x80 | (code & 0x3f));
    }
}

utf16_decoding utf8_from_utf16(std::span<const uint8_t> bytes, bool big_endian) {
    utf16_decoding result;
    result.text.reserve(bytes.size() / 2);
    auto unit = [&](size_t i) -> char32_t {
        uint8_t first = bytes[i];
        uint8_t second = bytes[i + 1];
        return big_endian ? (char32_t{first} << 8) | second : (char32_t{second} << 8) | first;
    };
    size_t i = 0;
    for (; bytes.size() - i >= 2; i += 2) {
        char32_t code = unit(i);
        if (code >= 0xd800 && code <= 0xdbff) {
            char32_t low = bytes.size() - i >= 4 ? unit(i + 2) : 0;
            if (low < 0xdc00 || low > 0xdfff) {
                result.complete = false;
                return result;
            }
            code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
            i += 2;
        } else if (code >= 0xdc00 && code <= 0xdfff) {
            result.complete = false;
            return result;
        }
        append_utf8(result.text, code);
    }
    result.complete = i == bytes.size();
    return result;
}
