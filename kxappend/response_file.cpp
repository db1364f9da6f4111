/*
 * Turns the bytes of a response file into numbered paths, or into a refusal with the line where
 * reading stopped. The byte order mark decides the route: marked UTF-16 is converted to UTF-8
 * first, other text is used as it stands, and both end in split_lines. A refusal leaves the list
 * empty.
 */
#include "response_file.hpp"

#include <algorithm>
#include <cstdint>
#include <span>

#include "printable_text.hpp"
#include "utf16_text.hpp"

namespace {

size_t line_number_at_end(std::string_view text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// The line without the blanks around it, and without the double quotes around that.
response_line trimmed(std::string_view line, size_t number) {
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return response_line{number, {}, false};
    }
    line = line.substr(first, line.find_last_not_of(" \t") - first + 1);
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    bool quoted = line.size() >= 2 && line.front() == '"' && line.back() == '"';
    if (quoted) {
        line = line.substr(1, line.size() - 2);
    }
    return response_line{number, std::string(line), quoted};
}

void split_lines(std::string_view text, response_text& result) {
    size_t number = 0;
    while (!text.empty()) {
        ++number;
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A line feed at the very end starts no further line: "a\nb\n" gives two.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (!is_utf8(line)) {
            // Drops the lines already taken, so a caller never gets part of a list.
            result.lines.clear();
            result.refusal =
                "it is not UTF-8 text (save the list as UTF-8, or as Unicode, which is UTF-16)";
            result.refused_line = number;
            return;
        }
        response_line taken = trimmed(line, number);
        // Blank lines and "" end here, but they have been counted, so later numbers still match
        // the file.
        if (!taken.path.empty()) {
            result.lines.push_back(std::move(taken));
        }
    }
}

}  // namespace

response_text response_lines(std::string_view bytes) {
    response_text result;
    const byte_order_mark mark =
        byte_order_mark_of(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    bytes.remove_prefix(mark.size);
    if (mark.encoding != text_encoding::utf8) {
        utf16_decoding decoded =
            utf8_from_utf16(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                            mark.encoding == text_encoding::utf16_big_endian);
        if (!decoded.complete) {
            result.refusal = "it is not UTF-16 text (a lone surrogate, or an odd last byte)";
            result.refused_line = line_number_at_end(decoded.text);
            return result;
        }
        split_lines(decoded.text, result);
        return result;
    }
    // ASCII text stored as UTF-16 is also well-formed UTF-8 with zero bytes in it, so this comes
    // before the line-by-line test.
    if (unmarked_utf16_of(std::span(reinterpret_cast<const uint8_t*>(bytes.data()),
                                    bytes.size())) != text_encoding::utf8) {
        result.refusal =
            "it looks like UTF-16 text without a byte order mark (save it as UTF-8, "
            "or as Unicode with the mark)";
        result.refused_line = 1;
        return result;
    }
    split_lines(bytes, result);
    return result;
}
