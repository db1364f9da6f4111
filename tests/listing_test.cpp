// The listing's lines, formatted by hand, against the same lines made with printf.
#include "listing.hpp"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "printable_text.hpp"

namespace {

// Values at the edges of each width, of the digit counts and of the escapes.
const uint64_t numbers[] = {0,
                            1,
                            9,
                            10,
                            99,
                            100,
                            999,
                            1000,
                            9999,
                            10000,
                            65535,
                            99999,
                            100000,
                            999999,
                            1000000,
                            9999999,
                            10000000,
                            99999999,
                            100000000,
                            123456789,
                            999999999,
                            1000000000,
                            2147483648,
                            4294967295u,
                            4294967296ull,
                            10000000000,
                            99999999999ull};
// A setting is 16 bits wide, so the values run from one digit to five and end at 0xffff, printed
// as 65535. 0x7fff and 0x8000 sit on either side of the top bit and would part if a setting were
// treated as signed.
const uint16_t settings[] = {0,   1,    9,    10,    99,     100,    128,   256,
                             999, 1000, 9999, 10000, 0x7fff, 0x8000, 0xffff};

// Builds the expected line from snprintf's widths. In the name column a byte that doesn't show as
// itself becomes '?', and a name with such a byte is given again in quotes at the end of the line,
// through printable_quoted.
std::string reference_record_line(const listed_record& r) {
    const game_header& h = r.header;
    std::string name, exact;
    bool escaped = false;
    for (uint8_t c : h.name) {
        // A zero byte ends the name: for "end\0junk\x01\x02!" the column holds just end, and the
        // bytes behind the zero can't set escaped.
        if (c == 0) {
            break;
        }
        escaped |= !shows_as_itself(c);
        name += shows_as_itself(c) ? static_cast<char>(c) : '?';
    }
    char text[512];
    int n = std::snprintf(text, sizeof text, "%4zu %10" PRIu64 "  %s %10" PRIu32 "  %-11s ",
                          r.number, r.offset,
                          h.type == 1   ? "ssd"
                          : h.type == 2 ? "uef"
                                        : "???",
                          h.length, name.c_str());
    for (uint8_t key : h.keys) {
        n += std::snprintf(text + n, sizeof text - n, " %02x", key);
    }
    // This space and the one in front of each setting make a gap of two between keys and settings,
    // as there is between name and keys.
    n += std::snprintf(text + n, sizeof text - n, " ");
    for (uint16_t s : h.settings) {
        n += std::snprintf(text + n, sizeof text - n, " %u", s);
    }
    std::string line = text;
    // Added to the string and not to text, whose 512 bytes then have to hold the columns alone.
    if (escaped) {
        line += "  name \"" + printable_quoted(trimmed_name_view(h)) + "\"";
    }
    return line + "\n";
}

std::string formatted_record_line(const listed_record& r) {
    char room[record_line_room];
    // The formatter's return value marks where the line stops in room, so a line that ends too
    // early or too late fails the comparison as well.
    return std::string(room, format_record_line(r, room));
}

}  // namespace

TEST(Listing, RecordLinesMatchPrintf) {
    // Eleven bytes each, zero bytes and all.
    const char* const names[] = {
        "ROCKS      ",        "A          ",   "ELITE\0\0\0\0\0\0", "ABCDEFGHIJK",
        "a b c d e  ",        "\\x         ",  "tab\there   ",      "\x7f\x80\xff        ",
        "end\0junk\x01\x02!", "\"quote\"    ", "\x01\"quote\"   ",
    };
    size_t row = 0;
    for (uint64_t number : numbers) {
        // row keeps climbing through both loops, 27 numbers by 3 turns giving rows 0 to 80, and
        // the other fields are picked from it. Each number therefore meets three different names,
        // offsets and types.
        for (size_t turn = 0; turn < 3; ++turn, ++row) {
            listed_record r{};
            r.number = static_cast<size_t>(number == 0 ? 1 : number);
            // The steps 7 here and 5 for the length share no factor with the table's 27 entries,
            // so both indexes reach every value within 27 rows. Row 0 takes entry 3, which is 10,
            // and row 1 takes entry 10, which is 65535.
            r.offset = numbers[(row * 7 + 3) % std::size(numbers)];
            r.header = default_header;
            r.header.type = static_cast<uint8_t>(row % 4);
            // The cast keeps the low 32 bits: row 10 picks 4294967296, which becomes a length of
            // 0.
            r.header.length = static_cast<uint32_t>(numbers[(row * 5 + 1) % std::size(numbers)]);
            std::copy_n(names[row % std::size(names)], game_name_size, r.header.name.begin());
            for (size_t k = 0; k < game_key_count; ++k) {
                // Wraps at 256. Row 0 begins 00, 1d, 3a, which also tries the leading zero of the
                // two-digit hex.
                r.header.keys[k] = static_cast<uint8_t>(row * 37 + k * 29);
            }
            for (size_t s = 0; s < game_setting_count; ++s) {
                r.header.settings[s] = settings[(row * 3 + s * 5) % std::size(settings)];
            }
            EXPECT_EQ(formatted_record_line(r), reference_record_line(r)) << "row " << row;
        }
    }
}

TEST(Listing, CatalogueLinesMatchPrintf) {
    const std::string titles[] = {"",
                                  "A",
                                  "GAME",
                                  "GALAXYBATTLE",
                                  "AB\"CD\", boot",
                                  "\\\\\\\\\\\\\\\\\\\\\\\\",
                                  "O\x01\x7f\xff",
                                  "12345678",
                                  "123456789",
                                  "\"\"\"\"\"\"\"\"\"\"\"\""};
    const unsigned counts[] = {0, 1, 2, 9, 10, 31};
    const unsigned sectors[] = {0, 2, 9, 10, 99, 100, 400, 800, 999, 1000, 1023};
    size_t row = 0;
    for (const std::string& title : titles) {
        for (unsigned count : counts) {
            dfs_catalogue c;
            c.title = title;
            c.file_count = count;
            c.boot_option = static_cast<unsigned>(row % 4);
            c.sector_count = sectors[row % std::size(sectors)];
            ++row;
            std::string shown;
            // ch is unsigned so that 0xff prints as \xff; a negative char would widen to
            // \xffffffff. The quote is escaped whatever shows_as_itself says of it, since a bare
            // one would look like the end of the title: AB"CD", boot becomes AB\x22CD\x22, boot.
            for (unsigned char ch : title) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\x%02x", ch);
                shown += shows_as_itself(ch) && ch != '"' ? std::string(1, static_cast<char>(ch))
                                                          : std::string(escape);
            }
            char text[256];
            // Of the counts tried, just 1 drops the plural s: 0 files, 1 file, 2 files.
            std::snprintf(text, sizeof text,
                          "      disc title \"%s\", boot option %u (%s), %u file%s, %u sectors\n",
                          shown.c_str(), c.boot_option, boot_option_name(c.boot_option), count,
                          count == 1 ? "" : "s", c.sector_count);
            char room[catalogue_line_room];
            EXPECT_EQ(std::string(room, format_catalogue_line(c, room)), text) << "row " << row;
        }
    }
}

// The expected text is spelled out here, so it doesn't depend on shows_as_itself as the references
// above do. Each quote or backslash in a field grows to four characters, which leaves the quotes
// around the fields as the sole bare ones.
TEST(Listing, QuotesInTheCartridgeHeaderAreEscaped) {
    cartridge_header header;
    header.title = "A\"B\\C";
    header.game_code = "\"\"\"\"";
    header.maker_code = "0\x01";
    header.version = 2;
    EXPECT_EQ(cartridge_line(header),
              "cartridge: title \"A\\x22B\\x5cC\", game code \"\\x22\\x22\\x22\\x22\", maker "
              "\"0\\x01\", version 2\n");
}
