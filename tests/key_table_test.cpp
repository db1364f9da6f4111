#include "key_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"

namespace {

using keys = std::array<uint8_t, 10>;
using settings = std::array<int32_t, 4>;
const keys defaults = {0x0c, 0x2e, 0x20, 0x0d, 0x5a, 0x58, 0x3a, 0x2f, 0x04, 0x03};

struct line_case {
    std::string line;
    std::optional<keycfg_entry> expected;  // no value: blank
};

}  // namespace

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
        size_t length;
    };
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
        auto entry = parse_keycfg_line(c.line);
        ASSERT_EQ(entry.has_value(), c.expected.has_value()) << c.line;
        if (entry) {
            EXPECT_EQ(entry->name, c.expected->name) << c.line;
            EXPECT_EQ(entry->keys, c.expected->keys) << c.line;
            EXPECT_EQ(entry->settings, c.expected->settings) << c.line;
        }
    }
}

namespace {

struct loaded {
    std::vector<std::string_view> names;
    key_table table;
};

const keycfg_entry* find(const key_table& table, std::string_view name) {
    auto it = table.entries.find(name);
    return it == table.entries.end() ? nullptr : &it->second;
}

}  // namespace

TEST(KeyTableLoading, KeepsOnlyWantedEntriesAndTheLastOfEachName) {
    temp_dir dir;
    const std::string huge_space(3 << 20, ' ');  // more than one read block
    const std::string huge_number = std::string(2 << 20, '0') + "1";
    write_text(dir / "keys.cfg",
               "# comment\n"
               "wanted.ssd a b c d e f g h i j 1 2 3 4\n"
               "other.ssd  a b c d e f g h i j 9 9 9 9\n"
               "wanted.ssd q w e r t y u i o p 5 6 7 8\r\n"
               "#wanted.ssd a a a a a a a a a a\n"
               "big.uef" +
                   huge_space + "z y x w v u t s r " + huge_number + " 300\n" +
                   std::string(2 << 20, 'n') +
                   " a b c d e f g h i j\n"
                   "   tail.ssd 1 2 3\n"
                   "last.ssd a b c d e f g h i j 7");  // no final line feed
    std::vector<std::string_view> names = {"wanted.ssd", "big.uef", "tail.ssd", "last.ssd",
                                           "absent.ssd"};
    key_table table = initialise_keycfg(dir / "keys.cfg", names);
    EXPECT_EQ(table.entries.size(), 4u);
    const keycfg_entry* wanted = find(table, "wanted.ssd");
    ASSERT_NE(wanted, nullptr);
    EXPECT_EQ(wanted->keys, (keys{0x51, 0x57, 0x45, 0x52, 0x54, 0x59, 0x55, 0x49, 0x4f, 0x50}));
    EXPECT_EQ(wanted->settings, (settings{5, 6, 7, 8}));
    // A line of megabytes is one entry, read whole through the fixed buffer.
    const keycfg_entry* big = find(table, "big.uef");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->keys, (keys{0x5a, 0x59, 0x58, 0x57, 0x56, 0x55, 0x54, 0x53, 0x52, 0x01}));
    EXPECT_EQ(big->settings, (settings{300, 0, 0, 0}));
    const keycfg_entry* tail = find(table, "tail.ssd");
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail->keys, (keys{0x31, 0x32, 0x33, 0x0d, 0x5a, 0x58, 0x3a, 0x2f, 0x04, 0x03}));
    EXPECT_EQ(tail->settings, (settings{0, 0, 0, 0}));
    const keycfg_entry* last = find(table, "last.ssd");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->settings, (settings{7, 0, 0, 0}));
    EXPECT_EQ(find(table, "other.ssd"), nullptr);
    EXPECT_EQ(find(table, "absent.ssd"), nullptr);

    // The loader and the one-line parser read a line alike.
    auto line = parse_keycfg_line("wanted.ssd q w e r t y u i o p 5 6 7 8\r\n");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->keys, wanted->keys);
    EXPECT_EQ(line->settings, wanted->settings);
}

TEST(KeyTableLoading, NameTokensEndAtTheirFirstWhiteByte) {
    // Names of 1 to 17 bytes, each ended by every kind of white space, made of bytes that are
    // close to white but are not; the loader looks at names eight bytes at a time.
    const std::string near_white = "\x01\x08\x0e\x1f!\x7f\x80\xff";
    const std::string separators = " \t\v\f\r";
    temp_dir dir;
    std::string file;
    std::vector<std::string> names;
    for (size_t length = 1; length <= 17; ++length) {
        for (char separator : separators) {
            std::string name(1, static_cast<char>('A' + names.size() % 26));
            for (size_t i = 1; i < length; ++i) {
                name += near_white[(i + names.size()) % near_white.size()];
            }
            if (length > 1) {
                name.back() = static_cast<char>('a' + names.size() / 26);  // names stay distinct
            }
            // The same name with one more byte comes first: a longer token is another name.
            file += name + "x a a a a a a a a a a 1\n";
            file += name + separator + "b b b b b b b b b b " + std::to_string(names.size()) + "\n";
            names.push_back(name);
        }
    }
    write_text(dir / "keys.cfg", file);
    std::vector<std::string_view> views(names.begin(), names.end());
    key_table table = initialise_keycfg(dir / "keys.cfg", views);
    EXPECT_EQ(table.entries.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        const keycfg_entry* entry = find(table, names[i]);
        ASSERT_NE(entry, nullptr) << i;
        EXPECT_EQ(entry->keys[0], 'B') << i;
        EXPECT_EQ(entry->settings[0], static_cast<int32_t>(i)) << i;
    }
}

TEST(KeyTableLoading, MissingFileOrNoNamesGiveAnEmptyTable) {
    temp_dir dir;
    std::vector<std::string_view> names = {"a.ssd"};
    EXPECT_TRUE(initialise_keycfg(dir / "none.cfg", names).entries.empty());
    EXPECT_TRUE(initialise_keycfg(dir.path().string(), names).entries.empty());
    write_text(dir / "keys.cfg", "a.ssd a b c d e f g h i j\n");
    EXPECT_TRUE(initialise_keycfg(dir / "keys.cfg", {}).entries.empty());
    EXPECT_EQ(initialise_keycfg(dir / "keys.cfg", names).entries.size(), 1u);
}

TEST(ConfigureKeys, SecondSpellingIsTriedAfterTheFirst) {
    key_table table;
    table.entries.emplace(
        "Elite.uef", keycfg_entry{"Elite.uef", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {-1, 65538, 0, 0}});
    game_header header = default_header;
    testing::internal::CaptureStdout();
    configure_keys(table, "Elite.uefstate", header, "Elite.uef");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Found key entry for Elite.uef\n");
    EXPECT_EQ(header.keys, (keys{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(header.settings, (std::array<uint16_t, 4>{0xffff, 2, 0, 0}));

    game_header untouched = default_header;
    testing::internal::CaptureStdout();
    configure_keys(table, "Other.uefstate", untouched, "Other.uef");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(untouched.keys, default_header.keys);
}
