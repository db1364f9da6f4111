/*
 * Checks how a line of key settings is read and written, from the smallest piece to the largest: a
 * key token, a leading integer, a whole entry line, and the fields a user types. Two readers are
 * held apart. The one for entry lines is lenient and cuts or zeroes odd values, while the one for
 * typed fields refuses them with a reason. Entries are also written out and parsed again, so the
 * writer and the lenient reader have to agree.
 */
#include "keycfg_format.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using keys = std::array<uint8_t, 10>;
// Passed to parse_keycfg_line as the fallback for key columns a line does not have, taken by
// position: "g a b c" sets the first three keys and gets 0x0d and what follows it from here.
const keys defaults = {0x0c, 0x2e, 0x20, 0x0d, 0x5a, 0x58, 0x3a, 0x2f, 0x04, 0x03};

struct line_case {
    std::string line;
    std::optional<keycfg_entry> expected;  // no value: blank
};

}  // namespace

// A token of one byte stands for itself, with a letter raised to upper case, while a longer one is
// read as an integer and cut to its low 8 bits. So "1" is 0x31 but "01" is 1, and "300", which is
// 0x12c, gives 0x2c. A leading 0 means octal, so "09" stops before the 9 and gives 0, as does a
// token without a number, such as "up".
TEST(KeyToken, LettersCharactersAndIntegers) {
    const std::pair<const char*, uint8_t> cases[] = {
        {"a", 0x41},
        {"A", 0x41},
        {"z", 0x5a},
        {"1", 0x31},
        {"/", 0x2f},
        {";", 0x3b},
        {"\x80", 0x80},
        {"\xff", 0xff},
        {"01", 0x01},
        {"09", 0x00},
        {"32", 0x20},
        {"0x3a", 0x3a},
        {"0X3A", 0x3a},
        {"012", 0x0a},
        {"-1", 0xff},
        {"300", 0x2c},
        {"0x1ff", 0xff},
        {"up", 0x00},
        {"+5", 0x05},
        {"-", 0x2d},
        {"+x", 0x00},
        {"0x", 0x00},
        {"12ab", 0x0c},
        {"0x104", 0x04},
        {"0x1234", 0x34},
        // 10^20 - 1: 10^20 is a multiple of 256, so its low 8 bits are 0xff however wide.
        {"99999999999999999999", 0xff},
    };
    for (auto [token, code] : cases) {
        EXPECT_EQ(key_code(token), code) << token;
    }
}

TEST(LeadingInteger, LongestLeadingPartOfTheForm) {
    struct integer_case {
        const char* text;
        std::optional<int64_t> value;
        // Counts the characters used, sign and prefix among them: 4 for "0xc8". A prefix with no
        // hex digit after it counts only for its "0", so "0x" has length 1.
        size_t length;
    };
    // White space is not skipped, so " 5" holds no integer. The last row is 2^32 + 1, which a
    // 32-bit result would turn into 1.
    const integer_case cases[] = {
        {"200", 200, 3},
        {"0xc8", 200, 4},
        {"0XC8", 200, 4},
        {"0310", 200, 4},
        {"-1", -1, 2},
        {"+7 ", 7, 2},
        {"12abc", 12, 2},
        {"09", 0, 1},
        {"0", 0, 1},
        {"0xg", 0, 1},
        {"0x", 0, 1},
        {"abc", std::nullopt, 0},
        {"-", std::nullopt, 0},
        {"", std::nullopt, 0},
        {" 5", std::nullopt, 0},
        {"4294967297", 4294967297, 10},
    };
    for (const auto& c : cases) {
        auto parsed = parse_leading_integer(c.text);
        ASSERT_EQ(parsed.has_value(), c.value.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(static_cast<int64_t>(parsed->value), *c.value) << c.text;
            EXPECT_EQ(parsed->length, c.length) << c.text;
        }
    }
}

// After the name come ten key columns, then up to four settings, read as a run of integers and not
// field by field. Hence "09 0x100 5 7" gives 0, 9, 256, 5: the octal read of "09" ends after the
// 0, and the 9 left over becomes the next setting. The run ends at the first text that is no
// integer, so "12abc 7" gives 12 and three zeros.
TEST(KeycfgLine, FieldsKeysAndSettings) {
    const std::string long_name(300, 'n');
    const line_case cases[] = {
        {"mygame.ssd Z x 0x3a / 32 0x0d 012 -1 300 q 200 0x100 -1 65538\n",
         keycfg_entry{"mygame.ssd",
                      {0x5a, 0x58, 0x3a, 0x2f, 0x20, 0x0d, 0x0a, 0xff, 0x2c, 0x51},
                      {200, 256, -1, 65538}}},
        {"other.uef A s 1 9 01 0x09 ; ] 100 0",
         keycfg_entry{"other.uef",
                      {0x41, 0x53, 0x31, 0x39, 0x01, 0x09, 0x3b, 0x5d, 0x64, 0x30},
                      {0, 0, 0, 0}}},
        {"", std::nullopt},
        {" \t\r\v\f\n", std::nullopt},
        {"  #x a b c d e f g h i j",
         keycfg_entry{
             "#x", {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a}, {0, 0, 0, 0}}},
        {"g a b c d e f g h i j 1 2 3 4 5\r\n",
         keycfg_entry{
             "g", {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a}, {1, 2, 3, 4}}},
        {"g a b c d e f g h i j word 1 2 3",
         keycfg_entry{
             "g", {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a}, {0, 0, 0, 0}}},
        {"g a b c d e f g h i j 09 0x100 5 7",
         keycfg_entry{
             "g", {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a}, {0, 9, 256, 5}}},
        {"g a b c d e f g h i j 12abc 7",
         keycfg_entry{
             "g", {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a}, {12, 0, 0, 0}}},
        {"g a b c d e f g h i j -1 65536",
         keycfg_entry{
             "g", {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a}, {-1, 65536, 0, 0}}},
        {"g a b c",
         keycfg_entry{
             "g", {0x41, 0x42, 0x43, 0x0d, 0x5a, 0x58, 0x3a, 0x2f, 0x04, 0x03}, {0, 0, 0, 0}}},
        {"lonely", keycfg_entry{"lonely", defaults, {0, 0, 0, 0}}},
        // The eleventh field is always key column 10, whatever it looks like.
        {"g a b c d e f g h i 5 6",
         keycfg_entry{
             "g", {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x35}, {6, 0, 0, 0}}},
        // A line of several hundred characters is one entry, read whole.
        {long_name + " a b c d e f g h i j " + std::string(200, ' ') + "1 2 3 4",
         keycfg_entry{long_name,
                      {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a},
                      {1, 2, 3, 4}}},
        // As the converter writes it: a long name and key fields of five and six characters.
        {std::string(60, 'L') + " 0x5a 0x58 0x104 0x2f 0x0d 0x20 0x2e 0x1234 0x04 0xffff\n",
         keycfg_entry{std::string(60, 'L'),
                      {0x5a, 0x58, 0x04, 0x2f, 0x0d, 0x20, 0x2e, 0x34, 0x04, 0xff},
                      {0, 0, 0, 0}}},
        {"g a b c d e f g h i j 4294967297 -4294967297",
         keycfg_entry{
             "g", {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a}, {1, -1, 0, 0}}},
    };
    for (const auto& c : cases) {
        auto entry = parse_keycfg_line(c.line, defaults);
        ASSERT_EQ(entry.has_value(), c.expected.has_value()) << c.line;
        if (entry) {
            EXPECT_EQ(entry->name, c.expected->name) << c.line;
            EXPECT_EQ(entry->keys, c.expected->keys) << c.line;
            EXPECT_EQ(entry->settings, c.expected->settings) << c.line;
        }
    }
}

// A written line must come back with its name, keys and settings unchanged. That is why an empty
// name or one with white space is refused: the parser would end the name at the space and take the
// rest as key columns.
TEST(KeycfgLine, EntryLinesReadBackAsWritten) {
    const keycfg_keys keys = {0x00, 0x5a, 0x0d, 0xff, 0x20, 0x2e, 0x3a, 0x2f, 0x04, 0x03};
    const std::array<uint16_t, keycfg_setting_count> settings = {0, 1, 65535, 300};
    EXPECT_EQ(format_entry_line("Elite.ssd", keys, settings),
              "Elite.ssd 0x00 0x5a 0x0d 0xff 0x20 0x2e 0x3a 0x2f 0x04 0x03 0 1 65535 300");
    // A name beginning with "#" is shifted off the first column, so the line is no comment.
    for (const char* name : {"Elite.ssd", "#1.ssd", "\xc3\xa9t\xc3\xa9.uef"}) {
        EXPECT_TRUE(name_can_be_written(name)) << name;
        auto line = format_entry_line(name, keys, settings);
        ASSERT_TRUE(line) << name;
        auto entry = parse_keycfg_line(*line, defaults);
        ASSERT_TRUE(entry) << *line;
        EXPECT_EQ(entry->name, name);
        EXPECT_EQ(entry->keys, keys);
        // The writer takes unsigned 16-bit settings and the parser returns signed, wider ones, so
        // 65535 has to come back as 65535 and not as -1.
        EXPECT_EQ(entry->settings, (keycfg_settings{0, 1, 65535, 300}));
    }
    for (const char* name : {"", "two words.ssd", "tab\t.ssd", "cr\r.ssd"}) {
        EXPECT_FALSE(name_can_be_written(name)) << name;
        EXPECT_FALSE(format_entry_line(name, keys, settings)) << name;
    }
}

TEST(TypedKeyFields, TakenWholeOrRefusedWithTheirReason) {
    struct typed_case {
        const char* text;
        const char* reason_part;  // empty when taken
        uint8_t key1;
        uint8_t key10;
        size_t settings_read;
        // The setting at index settings_read - 1; not compared when no setting was read.
        uint16_t last_setting;
    };
    // Values that key_code would cut are errors here: it turns both "256" and "09" into 0. Keys
    // end at 255 and settings at 65535. The low 32 bits of 0x100000000 are zero, so that row would
    // pass as 0 if the value were narrowed before its range check.
    const typed_case cases[] = {
        {"Z X : / 0x0d 32 . 0x0c 0x04 0x03 128 256 0 0", "", 'Z', 0x03, 4, 0},
        {"  a x : / 13 0x20 . 12 4 255  ", "", 'A', 255, 0, 0},
        {"Z X : / 0x0d 32 . 0x0c 0x04 0x03 65535", "", 'Z', 0x03, 1, 65535},
        {"Z X : / 0x0d 32 . 0x0c 0x04 0x03 1 2 0x7fff", "", 'Z', 0x03, 3, 0x7fff},
        {"Z X", "this has 2 fields", 0, 0, 0, 0},
        {"hello world", "this has 2 fields", 0, 0, 0, 0},
        {"1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7", "this has 17 fields", 0, 0, 0, 0},
        {"hello 2 3 4 5 6 7 8 9 0", "key 1, \"hello\", is not a key", 0, 0, 0, 0},
        {"Z X : / 0x0d 32 . 0x0c 0x04 256", "key 10, \"256\"", 0, 0, 0, 0},
        {"Z X : / 0x0d 32 . 0x0c 0x04 -1", "key 10, \"-1\"", 0, 0, 0, 0},
        {"Z X : / 0x0d 09 . 0x0c 0x04 3", "key 6, \"09\"", 0, 0, 0, 0},
        {"Z X : / 0x0d 32 . 0x0c 0x04 0x03 99999", "setting 1, \"99999\"", 0, 0, 0, 0},
        {"Z X : / 0x0d 32 . 0x0c 0x04 0x03 1 -1", "setting 2, \"-1\"", 0, 0, 0, 0},
        {"Z X : / 0x0d 32 . 0x0c 0x04 0x03 1 2 5abc", "setting 3, \"5abc\"", 0, 0, 0, 0},
        {"Z X : / 0x0d 32 . 0x0c 0x04 0x03 0x100000000", "setting 1", 0, 0, 0, 0},
    };
    for (const typed_case& c : cases) {
        typed_key_fields typed = read_typed_key_fields(c.text);
        if (*c.reason_part != '\0') {
            EXPECT_NE(typed.reason.find(c.reason_part), std::string::npos)
                << c.text << ": " << typed.reason;
            // For a refused text only the reason is compared; the zeros in its row are fillers.
            continue;
        }
        EXPECT_EQ(typed.reason, "") << c.text;
        EXPECT_EQ(typed.keys[0], c.key1) << c.text;
        EXPECT_EQ(typed.keys[9], c.key10) << c.text;
        EXPECT_EQ(typed.settings_read, c.settings_read) << c.text;
        if (c.settings_read > 0) {
            EXPECT_EQ(typed.settings[c.settings_read - 1], c.last_setting) << c.text;
        }
    }
}
