#pragma once

// The keyboard configuration format: a text file of lines, each a comment ("#" in the first
// column), blank (white space only) or an entry: a name, ten key tokens and up to four settings,
// separated by white space.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The ten key columns of a line: the one count of a game's keys, which the image's header and the
// key database are tied to where they meet this format.
constexpr size_t keycfg_key_count = 10;
constexpr size_t keycfg_setting_count = 4;

using keycfg_keys = std::array<uint8_t, keycfg_key_count>;
using keycfg_settings = std::array<int32_t, keycfg_setting_count>;

// One entry line: a lookup name, ten key codes and four settings.
struct keycfg_entry {
    std::string name;
    keycfg_keys keys;
    keycfg_settings settings;
};

namespace keycfg_detail {

constexpr std::array<bool, 256> white_table = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) {
        table[c] = true;
    }
    return table;
}();

constexpr int digit_value(int c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

}  // namespace keycfg_detail

// Blank, tab, line feed, vertical tab, form feed and carriage return; no locale.
constexpr bool is_white(unsigned char c) {
    return keycfg_detail::white_table[c];
}

// The white bytes among eight held in a word: the top bit of each white byte set, every other
// bit clear. Exact for each byte (nothing carries from one byte into the next), so in a word
// read little-endian the lowest set bit marks the first white byte.
constexpr uint64_t white_bytes(uint64_t word) {
    constexpr uint64_t ones = ~uint64_t{0} / 255;
    const uint64_t low7 = word & ones * 127;
    // A byte strictly between `low` and `high` (both at most 128), eight at once.
    auto between = [&](uint64_t low, uint64_t high) {
        return (ones * (127 + high) - low7) & ~word & (low7 + ones * (127 - low)) & ones * 128;
    };
    return between(8, 14) | between(31, 33);  // tab to carriage return, and the blank
}

// A comment line has "#" in its first column; "  #x" is an entry named "#x".
constexpr char keycfg_comment_mark = '#';
constexpr bool is_comment_line(std::string_view line) {
    return !line.empty() && line[0] == keycfg_comment_mark;
}

// An integer at the start of `text`: optional sign, then hex after 0x/0X, octal after a leading
// 0, or decimal; always the longest leading part of that form ("09" is 0, "0xg" is 0).
struct leading_integer {
    uint64_t value;  // the exact value modulo 2^64, so its low bits are right for any size
    size_t length;   // characters taken
};
std::optional<leading_integer> parse_leading_integer(std::string_view text);

// Key code of a key token: one letter gives its upper-case code, one other character its own
// code, a longer token the low 8 bits of the integer it begins with (0 when it begins with none).
// The same rule as read_key_token, over a token held in memory.
uint8_t key_code(std::string_view token);

// Reads an entry line (a line that is not a comment). No value for a blank line. Key tokens the
// line lacks keep `missing_keys`; settings are 0 unless read.
std::optional<keycfg_entry> parse_keycfg_line(std::string_view line,
                                              const keycfg_keys& missing_keys);

// The fields after the name, read from a cursor that stands right after the name. A cursor has
// `int peek(size_t ahead)` (the byte `ahead` places on, or -1 past the end of the line; at most
// 2 ahead) and `void advance()`. Key codes are stored for the key tokens present (the rest keep
// what `keys` held); settings are 0 unless read. The line is read as
// "%s%s%s%s%s%s%s%s%s%s%s%i %i %i %i" would: the settings follow only all ten key tokens, each
// read after white space from right after the previous one ("12abc" gives 12 and ends them,
// "09" gives 0 and then 9).
template <typename Cursor>
void parse_entry_fields(Cursor& in, keycfg_keys& keys, keycfg_settings& settings);

// The line the converter writes for a name and ten key codes: the name padded with spaces to
// 32 bytes (never cut), ten " 0x.." fields in lower-case hex of at least two digits (never cut or
// masked), a line feed.
size_t key_line_size(std::string_view name, const std::array<uint16_t, keycfg_key_count>& keys);
// The most any ten key codes can make it: room enough to format into.
constexpr size_t widest_key_line_size(std::string_view name) {
    return (name.size() > 32 ? name.size() : 32) + keycfg_key_count * 7 + 1;
}
// Writes key_line_size bytes at `out` and returns the end; `out` must have room for
// widest_key_line_size bytes (the bytes past the end may be overwritten).
char* format_key_line(std::string_view name, const std::array<uint16_t, keycfg_key_count>& keys,
                      char* out);

// The entry line (without its line feed) that gives `name` ten key codes and four settings:
// the name, then " 0x.." for each key in lower-case hex, then each setting in decimal, one
// blank apart. A name that begins with "#" gets a blank before it, so that the line is no
// comment. Nothing when the name is empty or holds white space, which no entry can hold.
std::optional<std::string> format_entry_line(
    std::string_view name, const keycfg_keys& keys,
    const std::array<uint16_t, keycfg_setting_count>& settings);

// A name the reader would not take back as written: one holding white space, or beginning with
// "#" (the line would be a comment). An empty name writes no line at all.
bool name_is_misread(std::string_view name);

// Whether an entry line (format_entry_line's) can give `name` back: it is not empty and holds
// no white space. A name beginning with "#" can: it is written after a blank.
bool name_can_be_written(std::string_view name);
// `name` as format_entry_line begins its line: after a blank when it begins with "#".
std::string entry_name_text(std::string_view name);

// The key fields typed for one game, read strictly, so that nothing typed is changed on the way
// to a header: exactly ten key tokens (one character, or a code from 0 to 255 written whole in
// the integer form), then up to four settings (each written whole, from 0 to 65535, as a header
// holds them). `reason` says why the text is refused; empty when it is taken.
struct typed_key_fields {
    keycfg_keys keys{};
    std::array<uint16_t, keycfg_setting_count> settings{};
    size_t settings_read = 0;
    std::string reason;
};
typed_key_fields read_typed_key_fields(std::string_view text);

// ---- the cursor parser, in the header so that each reader's cursor inlines

// Moves the cursor past white space.
template <typename Cursor>
void skip_white(Cursor& in) {
    for (int c = in.peek(0); c >= 0 && is_white(static_cast<unsigned char>(c)); c = in.peek(0)) {
        in.advance();
    }
}

namespace keycfg_detail {

template <typename Cursor>
void skip_token(Cursor& in) {
    for (int c = in.peek(0); c >= 0 && !is_white(static_cast<unsigned char>(c)); c = in.peek(0)) {
        in.advance();
    }
}

// The longest leading integer at the cursor, consumed; nothing consumed when there is none.
template <typename Cursor>
std::optional<uint64_t> read_integer(Cursor& in) {
    size_t ahead = 0;
    int c = in.peek(0);
    bool negative = c == '-';
    if (c == '+' || c == '-') {
        ahead = 1;
    }
    int first = in.peek(ahead);
    if (first < '0' || first > '9') {
        return std::nullopt;
    }
    if (ahead == 1) {
        in.advance();
    }
    int base = 10;
    if (first == '0') {
        base = 8;
        int x = in.peek(1);
        if ((x == 'x' || x == 'X') && in.peek(2) >= 0 && digit_value(in.peek(2)) < 16) {
            base = 16;
            in.advance();
            in.advance();
        }
    }
    uint64_t value = 0;
    for (int d = in.peek(0); d >= 0 && digit_value(d) < base; d = in.peek(0)) {
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit_value(d));
        in.advance();
    }
    return negative ? 0 - value : value;
}

constexpr uint8_t single_character_code(int c) {
    if (c >= 'a' && c <= 'z') {
        return static_cast<uint8_t>(c - 'a' + 'A');
    }
    return static_cast<uint8_t>(c);
}

}  // namespace keycfg_detail

// The key-token rule: reads the token at the cursor (which stands on its first byte) and
// returns its key code; the cursor ends right after the token. 0 when there is no token.
template <typename Cursor>
uint8_t read_key_token(Cursor& in) {
    using namespace keycfg_detail;
    int first = in.peek(0);
    if (first < 0) {
        return 0;
    }
    int second = in.peek(1);
    if (second < 0 || is_white(static_cast<unsigned char>(second))) {
        in.advance();
        return single_character_code(first);
    }
    std::optional<uint64_t> value = read_integer(in);
    skip_token(in);
    return value ? static_cast<uint8_t>(*value) : 0;
}

template <typename Cursor>
void parse_entry_fields(Cursor& in, keycfg_keys& keys, keycfg_settings& settings) {
    using namespace keycfg_detail;
    settings = {0, 0, 0, 0};
    for (size_t i = 0; i < keycfg_key_count; ++i) {
        skip_white(in);
        if (in.peek(0) < 0) {
            return;  // fewer than ten key tokens: no settings are read
        }
        keys[i] = read_key_token(in);
    }
    for (size_t i = 0; i < keycfg_setting_count; ++i) {
        skip_white(in);
        std::optional<uint64_t> value = read_integer(in);
        if (!value) {
            break;
        }
        settings[i] = static_cast<int32_t>(static_cast<uint32_t>(*value));
    }
}

// A cursor over one line held in memory.
struct text_cursor {
    std::string_view text;
    size_t pos = 0;
    int peek(size_t ahead) const {
        return pos + ahead < text.size() ? static_cast<unsigned char>(text[pos + ahead]) : -1;
    }
    void advance() { ++pos; }
};
