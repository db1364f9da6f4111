#include "listing.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "line_format.hpp"
#include "printable_text.hpp"

namespace {

// " 00 " to " ff ": a key code with the space before it, stored four bytes at a time; the fourth
// byte is the space before the next key code, or the one after the last.
constexpr auto key_columns = [] {
    std::array<std::array<char, 4>, 256> columns{};
    for (size_t i = 0; i < 256; ++i) {
        columns[i] = {' ', escape_hex_digits[i >> 4], escape_hex_digits[i & 0xf], ' '};
    }
    return columns;
}();

// Whether each of the eight bytes of `word` shows as itself (0x20 to 0x7e, the backslash
// aside), tested all at once: each test sets a top bit when some byte fails it (a borrow may
// set more, but only above a byte that fails).
constexpr bool all_show_as_themselves(uint64_t word) {
    constexpr uint64_t ones = 0x0101010101010101, tops = 0x8080808080808080;
    uint64_t below = (word - ones * 0x20) & ~word & tops;  // a byte below 0x20
    uint64_t above = ((word + ones) | word) & tops;        // a byte above 0x7e
    uint64_t others = word ^ (ones * '\\');
    uint64_t backslash = (others - ones) & ~others & tops;  // a backslash
    return (below | above | backslash) == 0;
}

// Every byte value at every place among plain ones, against the byte-at-a-time rule.
static_assert([] {
    for (unsigned place = 0; place < 8; ++place) {
        for (unsigned c = 0; c < 256; ++c) {
            uint64_t word = 0x4141414141414141 & ~(uint64_t{0xff} << 8 * place);
            if (all_show_as_themselves(word | uint64_t{c} << 8 * place) != shows_as_itself(c)) {
                return false;
            }
        }
    }
    return true;
}());

// Every writer below may store up to `slack` bytes past the end it returns: the rooms allow
// for it.
constexpr size_t slack = 16;
constexpr char spaces[slack + 1] = "                ";

// `value` in decimal, right-aligned in `width` columns (at most `slack`; never cut).
char* put_column(char* out, uint32_t value, size_t width) {
    std::memcpy(out, spaces, slack);
    if (value >= 100000000) {
        size_t n = value >= 1000000000 ? 10 : 9;
        return put_number(out + (width > n ? width - n : 0), value);
    }
    // Eight columns at once, the leading zeros turned into spaces ('0' - 0x10); 0 keeps its one.
    uint64_t digits = eight_digits(value);
    size_t zeros = static_cast<size_t>(std::countr_zero(digits | uint64_t{1} << 56)) / 8;
    uint64_t leading = (uint64_t{1} << 8 * zeros) - 1;
    uint64_t text = digits + ascii_zeros - (leading & 0x1010101010101010);
    if (width >= 8) {
        put_word(out + width - 8, text);
        return out + width;
    }
    size_t columns = std::max(8 - zeros, width);
    put_word(out, text >> 8 * (8 - columns));
    return out + columns;
}

// The same for any value: past 32 bits (an offset beyond 4 GiB), digit by digit.
char* put_wide_column(char* out, uint64_t value, size_t width) {
    if (value <= UINT32_MAX) {
        return put_column(out, static_cast<uint32_t>(value), width);
    }
    char digits[20];
    size_t n = 0;
    for (uint64_t rest = value; rest != 0; rest /= 10) {
        digits[sizeof digits - ++n] = static_cast<char>('0' + rest % 10);
    }
    for (; width > n; --width) {
        *out++ = ' ';
    }
    std::memcpy(out, digits + sizeof digits - n, n);
    return out + n;
}

// A short text, byte by byte.
char* put_short(char* out, const char* text) {
    while (*text != '\0') {
        *out++ = *text++;
    }
    return out;
}

// "3 (*EXEC), " and the like, for each boot option, whole, in the checks' words.
struct boot_column {
    char text[slack];
    size_t size;
};
const auto boot_columns = [] {
    std::array<boot_column, 4> columns{};
    for (unsigned option = 0; option < columns.size(); ++option) {
        boot_column& column = columns[option];
        column.text[column.size++] = static_cast<char>('0' + option);
        for (char c : std::string_view(" (")) {
            column.text[column.size++] = c;
        }
        for (const char* name = boot_option_name(option); *name != '\0'; ++name) {
            column.text[column.size++] = *name;
        }
        for (char c : std::string_view("), ")) {
            column.text[column.size++] = c;
        }
    }
    return columns;
}();

const char* type_name(uint8_t type) {
    return type == game_type_disc_image ? "ssd" : type == game_type_uef_state ? "uef" : "???";
}

}  // namespace

std::string cartridge_line(const cartridge_header& header) {
    return "cartridge: title \"" + printable_quoted(header.title) + "\", game code \"" +
           printable_quoted(header.game_code) + "\", maker \"" +
           printable_quoted(header.maker_code) + "\", version " + std::to_string(header.version) +
           "\n";
}

char* format_catalogue_line(const dfs_catalogue& catalogue, char* out) {
    out = put(out, "      disc title \"");
    // A title has at most 12 bytes; the room holds them all escaped. Mostly each shows as itself,
    // and is copied while that is tested.
    std::string_view title = std::string_view(catalogue.title).substr(0, 12);
    bool plain = true;
    for (size_t i = 0; i < title.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(title[i]);
        plain &= shows_as_itself(c) & (c != '"');
        out[i] = static_cast<char>(c);
    }
    out = plain ? out + title.size() : put_printable_quoted(title, out);
    out = put(out, "\", boot option ");
    if (catalogue.boot_option < std::size(boot_columns)) {
        const boot_column& column = boot_columns[catalogue.boot_option];
        std::memcpy(out, column.text, sizeof column.text);
        out += column.size;
    } else {
        out = put_number(out, catalogue.boot_option);
        out = put(out, " (");
        out = put_short(out, boot_option_name(catalogue.boot_option));
        out = put(out, "), ");
    }
    out = put_number(out, catalogue.file_count);
    out = catalogue.file_count == 1 ? put(out, " file, ") : put(out, " files, ");
    out = put_number(out, catalogue.sector_count);
    return put(out, " sectors\n");
}

const std::string& listing_header_line() {
    static const std::string line = [] {
        char text[128];
        std::snprintf(text, sizeof text, "%4s %10s  %-4s%10s  %-11s  %-29s  %s\n", "#", "offset",
                      "type", "length", "name", "keys", "settings");
        return std::string(text);
    }();
    return line;
}

char* format_record_line(const listed_record& record, char* out) {
    const game_header& h = record.header;
    out = record.number <= UINT32_MAX ? put_column(out, static_cast<uint32_t>(record.number), 4)
                                      : put_wide_column(out, record.number, 4);
    *out++ = ' ';
    out = record.offset <= UINT32_MAX ? put_column(out, static_cast<uint32_t>(record.offset), 10)
                                      : put_wide_column(out, record.offset, 10);
    out = put(out, "  ");
    std::memcpy(out, type_name(h.type), 3);
    out += 3;
    *out++ = ' ';
    out = put_column(out, h.length, 10);
    out = put(out, "  ");
    // The name field to its first zero byte, trailing spaces trimmed, in a column of 11: what
    // follows the first zero byte shows as spaces, as trailing spaces do.
    // Mostly every byte shows as itself, as eight bytes and their overlapping last eight tell.
    static_assert(game_name_size > 8 && game_name_size <= 16);
    uint64_t head, tail;
    std::memcpy(&head, h.name.data(), 8);
    std::memcpy(&tail, h.name.data() + game_name_size - 8, 8);
    bool escaped = false;
    if (all_show_as_themselves(head) && all_show_as_themselves(tail)) {
        std::memcpy(out, &head, 8);
        std::memcpy(out + game_name_size - 8, &tail, 8);
    } else {
        std::memcpy(out, spaces, slack);
        for (size_t i = 0; i < game_name_size; ++i) {
            unsigned char c = h.name[i];
            if (c == 0) {
                break;
            }
            bool plain = shows_as_itself(c);
            escaped |= !plain;
            out[i] = plain ? static_cast<char>(c) : '?';
        }
    }
    out += game_name_size;
    *out++ = ' ';
    for (uint8_t key : h.keys) {
        std::memcpy(out, key_columns[key].data(), 4);
        out += 3;
    }
    ++out;  // the space the last key column ends with
    for (uint16_t setting : h.settings) {
        *out++ = ' ';
        out = put_number(out, setting);
    }
    if (escaped) {
        out = put(out, "  name \"");
        out = put_printable_quoted(trimmed_name_view(h), out);
        *out++ = '"';
    }
    *out++ = '\n';
    return out;
}

std::string summary_line(const image_report& report) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "counts in the header: %u uef, %u ssd; records found: %zu uef, %zu ssd; image "
                  "size %" PRIu64 " bytes\n",
                  report.uef_count, report.disc_count, report.uef_found, report.disc_found,
                  report.image_size);
    return text;
}

std::string warning_line(const std::string& text) {
    return "warning: " + text + "\n";
}

std::string problem_lines(const image_report& report) {
    std::string out;
    for (const std::string& p : report.problems) {
        out += "problem: " + p + "\n";
    }
    if (report.more_problems > 0) {
        out += "problem: " + std::to_string(report.more_problems) + " more problems not shown\n";
    }
    return out;
}
