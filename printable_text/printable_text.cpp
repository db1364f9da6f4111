/*
 * Turns raw bytes into text fit for a terminal or a shell's command line. Names go through the
 * header's put_ writers, which escape byte by byte; paths are decoded as UTF-8, so that
 * well-formed characters stay readable and the rest is escaped. A quick test for plain ASCII
 * spares ordinary paths the decoding. The quoting functions return a text unchanged when it is not
 * empty and no byte of it needs quotes.
 */
#include "printable_text.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void append_escape(std::string& out, unsigned char c) {
    char escape[4];
    out.append(escape, put_escape(c, escape));
}

bool is_continuation(unsigned char c) {
    return (c & 0xc0) == 0x80;
}

}  // namespace

std::string printable(std::string_view text) {
    // Room for the worst case, four bytes for each one; the resize then cuts to what was written.
    // An "a" and a line feed get 8 bytes and use 5: a\x0a.
    std::string out(4 * text.size(), '\0');
    out.resize(static_cast<size_t>(put_printable(text, out.data()) - out.data()));
    return out;
}

std::string printable_quoted(std::string_view text) {
    std::string out(4 * text.size(), '\0');
    out.resize(static_cast<size_t>(put_printable_quoted(text, out.data()) - out.data()));
    return out;
}

// The lead byte gives the length, the smallest code point allowed at that length and the top bits
// of the code. On a result of 0 `code` may be untouched or half built, so the length has to be
// tested first.
size_t utf8_sequence(std::string_view text, char32_t& code) {
    if (text.empty()) {
        return 0;
    }
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    size_t size;
    char32_t min;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        size = 2, min = 0x80, code = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        size = 3, min = 0x800, code = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        size = 4, min = 0x10000, code = lead & 0x07;
    } else {
        // A continuation byte, C0 or C1 (which could begin only overlong forms), or F5 and up
        // (past U+10FFFF).
        return 0;
    }
    if (text.size() < size) {
        return 0;
    }
    for (size_t i = 1; i < size; ++i) {
        if (!is_continuation(byte(i))) {
            return 0;
        }
        code = (code << 6) | (byte(i) & 0x3f);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (code < min || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) {
        // E0 80 80 decodes to 0, below its minimum of 0x800; ED A0 80 to 0xd800; F4 90 80 80 to
        // 0x110000.
        return 0;
    }
    return size;
}

bool is_utf8(std::string_view text) {
    while (!text.empty()) {
        char32_t code = 0;
        size_t n = utf8_sequence(text, code);
        if (n == 0) {
            return false;
        }
        text.remove_prefix(n);
    }
    return true;
}

bool path_shows_as_itself(std::string_view text) {
    // Eight bytes at a time, the last eight overlapping the word before them: a top bit is set
    // where some byte is below 0x20 or above 0x7e (a borrow may set more, but only above a byte
    // that fails).
    auto fails = [&](size_t at) {
        constexpr uint64_t ones = 0x0101010101010101, tops = 0x8080808080808080;
        uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        // 0x1f - 0x20 borrows into the top bit and 0x7f + 1 reaches 0x80. `word` itself is or-ed
        // in because 0xff + 1 wraps to 0 and would pass.
        return ((((word - ones * 0x20) & ~word) | ((word + ones) | word)) & tops) != 0;
    };
    if (text.size() < 8) {
        return std::all_of(text.begin(), text.end(), [](char c) {
            return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f;
        });
    }
    for (size_t i = 0; i + 8 < text.size(); i += 8) {
        if (fails(i)) {
            return false;
        }
    }
    // With 17 bytes the loop tests from 0 and 8, and this from 9; with exactly 8 the loop does not
    // run.
    return !fails(text.size() - 8);
}

std::string printable_path(std::string_view text) {
    if (path_shows_as_itself(text)) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t code = 0;
        size_t n = utf8_sequence(text, code);
        bool control = code < 0x20 || (code >= 0x7f && code < 0xa0);
        if (n == 0 || control) {
            // One byte goes at a time, so decoding resumes at the very next one. C2 9B is the
            // control U+009B: C2 is escaped here, then 9B, now alone and malformed, in the next
            // round.
            append_escape(out, static_cast<unsigned char>(text[0]));
            n = 1;
        } else {
            out.append(text.substr(0, n));
        }
        text.remove_prefix(n);
    }
    return out;
}

std::string quoted_for_sh(std::string_view text) {
    auto literal = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c >= 0x80 ||
               std::string_view("_-./:@%+=,").find(static_cast<char>(c)) != std::string_view::npos;
    };
    // An empty text must be quoted, or the shell would see no argument at all.
    if (!text.empty() && std::all_of(text.begin(), text.end(), literal)) {
        return std::string(text);
    }
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            // Closes the quotes, adds an escaped quote and opens them again: it's becomes
            // 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

std::string quoted_for_cmd(std::string_view text) {
    if (!text.empty() && text.find_first_of(" \t&()[]{}^=;!'+,`~%") == std::string_view::npos) {
        return std::string(text);
    }
    std::string quoted = "\"";
    quoted += text;
    quoted += '"';
    return quoted;
}
