#include "keycfg_format.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

std::optional<leading_integer> parse_leading_integer(std::string_view text) {
    text_cursor in{text};
    std::optional<uint64_t> value = keycfg_detail::read_integer(in);
    if (!value) {
        return std::nullopt;
    }
    return leading_integer{*value, in.pos};
}

uint8_t key_code(std::string_view token) {
    text_cursor in{token};
    return read_key_token(in);
}

std::optional<keycfg_entry> parse_keycfg_line(std::string_view line,
                                              const keycfg_keys& missing_keys) {
    text_cursor in{line};
    skip_white(in);
    size_t start = in.pos;
    keycfg_detail::skip_token(in);
    if (in.pos == start) {
        return std::nullopt;
    }
    keycfg_entry entry{std::string(line.substr(start, in.pos - start)), missing_keys, {}};
    parse_entry_fields(in, entry.keys, entry.settings);
    return entry;
}

namespace {

constexpr size_t name_column = 32;

constexpr char hex_digits[] = "0123456789abcdef";

// " 0x" and two lower-case hex digits for every byte value: the common key field.
struct short_fields {
    char text[256][8];  // five bytes used; eight so that each can be copied as one word
    constexpr short_fields() : text{} {
        for (int v = 0; v < 256; ++v) {
            text[v][0] = ' ';
            text[v][1] = '0';
            text[v][2] = 'x';
            text[v][3] = hex_digits[v >> 4];
            text[v][4] = hex_digits[v & 0xf];
        }
    }
};
constexpr short_fields key_fields;

size_t field_size(uint16_t key) {
    return key < 0x100 ? 5 : (key < 0x1000 ? 6 : 7);
}

}  // namespace

size_t key_line_size(std::string_view name, const std::array<uint16_t, keycfg_key_count>& keys) {
    size_t size = std::max(name.size(), name_column) + 1;  // the line feed
    for (uint16_t key : keys) {
        size += field_size(key);
    }
    return size;
}

char* format_key_line(std::string_view name, const std::array<uint16_t, keycfg_key_count>& keys,
                      char* out) {
    std::memcpy(out, name.data(), name.size());
    out += name.size();
    if (name.size() < name_column) {
        std::memset(out, ' ', name_column - name.size());
        out += name_column - name.size();
    }
    // The common line: ten fields of five bytes, copied eight at a time over each other (the
    // caller's room holds the widest line, so the three bytes past the last field fit). A wide
    // key code sends the fields back to be written one by one.
    char* fields = out;
    bool wide = false;
    for (uint16_t key : keys) {
        if (key > 0xff) {
            wide = true;
            break;
        }
        std::memcpy(out, key_fields.text[key], 8);
        out += 5;
    }
    if (!wide) {
        *out++ = '\n';
        return out;
    }
    out = fields;
    for (uint16_t key : keys) {
        if (key < 0x100) {
            std::memcpy(out, key_fields.text[key], 5);
            out += 5;
            continue;
        }
        out[0] = ' ';
        out[1] = '0';
        out[2] = 'x';
        out += 3;
        for (int d = key >= 0x1000 ? 3 : 2; d >= 0; --d) {
            *out++ = hex_digits[(key >> (4 * d)) & 0xf];
        }
    }
    *out++ = '\n';
    return out;
}

std::optional<std::string> format_entry_line(
    std::string_view name, const keycfg_keys& keys,
    const std::array<uint16_t, keycfg_setting_count>& settings) {
    if (!name_can_be_written(name)) {
        return std::nullopt;
    }
    std::string line = entry_name_text(name);
    for (uint8_t key : keys) {
        line.append(key_fields.text[key], 5);
    }
    for (uint16_t setting : settings) {
        line += ' ';
        line += std::to_string(setting);
    }
    return line;
}

bool name_can_be_written(std::string_view name) {
    return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
        return is_white(static_cast<unsigned char>(c));
    });
}

std::string entry_name_text(std::string_view name) {
    std::string text(is_comment_line(name) ? 1 : 0, ' ');
    text += name;
    return text;
}

bool name_is_misread(std::string_view name) {
    if (is_comment_line(name)) {
        return true;
    }
    // Names are short: eight bytes at a time, the last eight overlapping the ones before; a name
    // under eight bytes goes into a zero-filled word (zero is no white space).
    const size_t size = name.size();
    if (size < 8) {
        uint64_t word = 0;
        for (size_t i = 0; i < size; ++i) {
            word |= uint64_t{static_cast<uint8_t>(name[i])} << (8 * i);
        }
        return white_bytes(word) != 0;
    }
    uint64_t word;
    for (size_t i = 0; i + 8 < size; i += 8) {
        std::memcpy(&word, name.data() + i, 8);
        if (white_bytes(word) != 0) {
            return true;
        }
    }
    std::memcpy(&word, name.data() + size - 8, 8);
    return white_bytes(word) != 0;
}

namespace {

// The integer a whole field is, when it is one and not negative; nothing when the field holds
// more than an integer ("09", "12abc"), none, a negative one or one past 32 bits.
std::optional<uint64_t> whole_integer(std::string_view field) {
    std::optional<leading_integer> read = parse_leading_integer(field);
    if (!read || read->length != field.size() || field.size() > 12) {
        return std::nullopt;
    }
    if (field[0] == '-') {
        return read->value == 0 ? std::optional<uint64_t>(0) : std::nullopt;
    }
    return read->value;
}

}  // namespace

typed_key_fields read_typed_key_fields(std::string_view text) {
    std::vector<std::string_view> fields;
    for (size_t at = 0; at < text.size();) {
        if (is_white(static_cast<unsigned char>(text[at]))) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < text.size() && !is_white(static_cast<unsigned char>(text[end]))) {
            ++end;
        }
        fields.push_back(text.substr(at, end - at));
        at = end;
    }
    typed_key_fields typed;
    const size_t most = keycfg_key_count + keycfg_setting_count;
    if (fields.size() < keycfg_key_count || fields.size() > most) {
        typed.reason = "ten key tokens come first, then up to four settings; this has " +
                       std::to_string(fields.size()) + " field" + (fields.size() == 1 ? "" : "s");
        return typed;
    }
    for (size_t i = 0; i < keycfg_key_count; ++i) {
        std::string_view token = fields[i];
        std::optional<uint64_t> code = token.size() == 1 ? key_code(token) : whole_integer(token);
        if (!code || *code > 0xff) {
            typed.reason = "key " + std::to_string(i + 1) + ", \"" + std::string(token) +
                           "\", is not a key: one character, or a code from 0 to 255 "
                           "(13 or 0x0d)";
            return typed;
        }
        typed.keys[i] = static_cast<uint8_t>(*code);
    }
    for (size_t i = keycfg_key_count; i < fields.size(); ++i) {
        std::optional<uint64_t> setting = whole_integer(fields[i]);
        if (!setting || *setting > 0xffff) {
            typed.reason = "setting " + std::to_string(i - keycfg_key_count + 1) + ", \"" +
                           std::string(fields[i]) +
                           "\", is not a setting: a whole number from 0 to 65535";
            return typed;
        }
        typed.settings[typed.settings_read++] = static_cast<uint16_t>(*setting);
    }
    return typed;
}
