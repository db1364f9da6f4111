// A response file's bytes read as a list of game paths, in any encoding: a refusal names a line
// that exists; otherwise every path is part of one line, UTF-8, in order. UTF-16 that decodes
// encodes back to the same bytes.
#include <cstdlib>
#include <string_view>

#include "printable_text.hpp"
#include "response_file.hpp"
#include "utf16_text.hpp"

namespace {

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

void check_round_trip(std::span<const uint8_t> bytes, bool big_endian) {
    utf16_decoding decoded = utf8_from_utf16(bytes, big_endian);
    if (!decoded.complete) {
        return;
    }
    check(is_utf8(decoded.text));
    std::string_view text = decoded.text;
    size_t at = 0;
    auto put = [&](char32_t unit) {
        check(at + 2 <= bytes.size());
        uint8_t high = static_cast<uint8_t>(unit >> 8);
        uint8_t low = static_cast<uint8_t>(unit);
        check(bytes[at] == (big_endian ? high : low) && bytes[at + 1] == (big_endian ? low : high));
        at += 2;
    };
    while (!text.empty()) {
        char32_t code = 0;
        text.remove_prefix(utf8_sequence(text, code));
        if (code >= 0x10000) {
            put(0xd800 + ((code - 0x10000) >> 10));
            put(0xdc00 + ((code - 0x10000) & 0x3ff));
        } else {
            put(code);
        }
    }
    check(at == bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    response_text read = response_lines(bytes);
    if (!read.refusal.empty()) {
        check(read.lines.empty() && read.refused_line >= 1 && read.refused_line <= size + 1);
    }
    size_t previous = 0;
    for (const response_line& line : read.lines) {
        check(line.number > previous);
        previous = line.number;
        check(!line.path.empty() && line.path.find('\n') == std::string::npos);
        check(is_utf8(line.path));
    }
    check_round_trip(std::span(data, size), false);
    check_round_trip(std::span(data, size), true);
    return 0;
}
