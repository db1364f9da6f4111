/*
 * Gives text for messages a form without control bytes; text that has none comes back as a plain
 * copy.
 */
#include "shown_text.hpp"

#include <algorithm>

namespace {

bool is_control(char c) {
    // Where char is signed, a UTF-8 byte such as 0xc3 is negative and would pass the test below
    // 0x20 without this cast.
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

}  // namespace

std::string shown(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    if (std::none_of(text.begin(), text.end(), is_control)) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (is_control(c)) {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}
