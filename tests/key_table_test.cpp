#include "key_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"

namespace {

using keys = std::array<uint8_t, 10>;
using settings = std::array<int32_t, 4>;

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
    auto line =
        parse_keycfg_line("wanted.ssd q w e r t y u i o p 5 6 7 8\r\n", default_header.keys);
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

TEST(KeyTableLoading, CaseTwinsFollowTheOneRuleHoweverManyThereAre) {
    // Spellings of one name that differ only in case, among the games and in the file, with
    // repeated lines and unrelated names: every game gets what the rule gives, worked out here
    // the slow way. Exact name, last line of it; else the first name in byte order that equals it
    // apart from case, last line of that.
    auto spelling = [](unsigned bits) {
        std::string name = "abcdef.ssd";
        for (size_t j = 0; j < 6; ++j) {
            if ((bits >> j & 1) != 0) {
                name[j] = static_cast<char>(name[j] - 'a' + 'A');
            }
        }
        return name;
    };
    std::vector<std::string> lines;  // the entry names, in file order
    for (unsigned i = 0; i < 64; ++i) {
        unsigned bits = (i * 37 + 11) % 64;  // an order that is not byte order
        if (bits % 2 == 0) {
            lines.push_back(spelling(bits));
        }
        if (bits % 8 == 0) {
            lines.push_back(spelling(bits));  // a later line of the same name
        }
        lines.push_back("other" + std::to_string(i) + ".ssd");
    }
    std::string file;
    for (size_t i = 0; i < lines.size(); ++i) {
        file += lines[i] + " a b c d e f g h i j " + std::to_string(i) + "\n";
    }
    temp_dir dir;
    write_text(dir / "keys.cfg", file);
    std::vector<std::string> games;
    for (unsigned bits = 0; bits < 64; ++bits) {
        if (bits % 3 != 0) {
            games.push_back(spelling(bits));
        }
    }
    games.push_back("ABCDEF.SSD");  // equal apart from case only with the extension folded too
    games.push_back("abcdef.ssd");  // twice among the games
    std::vector<std::string_view> views(games.begin(), games.end());
    key_table table = initialise_keycfg(dir / "keys.cfg", views);

    for (const std::string& game : games) {
        int expected = -1;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] == game) {
                expected = static_cast<int>(i);
            }
        }
        if (expected < 0) {
            std::string best;
            for (size_t i = 0; i < lines.size(); ++i) {
                if (fold_case(lines[i]) == fold_case(game) && (best.empty() || lines[i] <= best)) {
                    best = lines[i];
                    expected = static_cast<int>(i);
                }
            }
        }
        const keycfg_entry* found = find_entry(table, game);
        if (expected < 0) {
            EXPECT_EQ(found, nullptr) << game;
        } else {
            ASSERT_NE(found, nullptr) << game;
            EXPECT_EQ(found->name, lines[expected]) << game;
            EXPECT_EQ(found->settings[0], expected) << game;
        }
    }
}

TEST(KeyTableLoading, ByteOrderMarksAndUtf16AreReadAsText) {
    // One entry for a name with letters beyond ASCII, as an editor on Windows may save it.
    const std::u16string line = u"Caf\u00e9\U0001F600.ssd Z x 1 2 3 4 5 6 7 8 9\r\n";
    auto utf16 = [&](bool big_endian, bool marked = true) {
        bytes out = !marked ? bytes{} : big_endian ? bytes{0xfe, 0xff} : bytes{0xff, 0xfe};
        for (char16_t unit : line) {
            uint8_t high = static_cast<uint8_t>(unit >> 8), low = static_cast<uint8_t>(unit);
            out.push_back(big_endian ? high : low);
            out.push_back(big_endian ? low : high);
        }
        return out;
    };
    const std::string utf8 = "Caf\xc3\xa9\xf0\x9f\x98\x80.ssd Z x 1 2 3 4 5 6 7 8 9\r\n";
    struct file_case {
        const char* what;
        bytes content;
    };
    const file_case cases[] = {
        {"UTF-8", bytes(utf8.begin(), utf8.end())},
        {"UTF-8 after a byte order mark", bytes{0xef, 0xbb, 0xbf}},
        {"UTF-16, low byte first", utf16(false)},
        {"UTF-16, high byte first", utf16(true)},
        {"UTF-16 without a mark, low byte first", utf16(false, false)},
        {"UTF-16 without a mark, high byte first", utf16(true, false)},
    };
    std::vector<std::string_view> names = {"Caf\xc3\xa9\xf0\x9f\x98\x80.ssd"};
    temp_dir dir;
    for (const file_case& c : cases) {
        bytes content = c.content;
        if (content.size() == 3) {
            content.insert(content.end(), utf8.begin(), utf8.end());
        }
        write_file(dir / "keys.cfg", content);
        key_table table = initialise_keycfg(dir / "keys.cfg", names);
        ASSERT_EQ(table.entries.size(), 1u) << c.what;
        const keycfg_entry* entry = find(table, names[0]);
        ASSERT_NE(entry, nullptr) << c.what;
        EXPECT_EQ(entry->keys, (keys{0x5a, 0x58, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38}))
            << c.what;
        EXPECT_EQ(entry->settings, (settings{9, 0, 0, 0})) << c.what;
    }

    // A UTF-16 file of many blocks, beginning with an entry named with a million characters of
    // four bytes, which fall across the blocks' edges: every entry is read whole.
    std::u16string text = u"\ufeff";
    std::string long_name;
    for (int i = 0; i < 1000000; ++i) {
        text += u"\U0001F600";
        long_name += "\xf0\x9f\x98\x80";
    }
    text += u" a b c d e f g h i j 0\n";
    std::vector<std::string> wanted = {long_name};
    for (int i = 0; i < 40000; ++i) {
        std::u16string number;
        for (char c : std::to_string(i)) {
            number += static_cast<char16_t>(c);
        }
        text += u"\U0001F600" + number + u".ssd a b c d e f g h i j " + number + u"\n";
        if (i % 9999 == 1) {
            wanted.push_back("\xf0\x9f\x98\x80" + std::to_string(i) + ".ssd");
        }
    }
    bytes content;
    for (char16_t unit : text) {
        content.push_back(static_cast<uint8_t>(unit));
        content.push_back(static_cast<uint8_t>(unit >> 8));
    }
    ASSERT_GT(content.size(), size_t{6} << 20);  // several blocks
    write_file(dir / "keys.cfg", content);
    std::vector<std::string_view> views(wanted.begin(), wanted.end());
    key_table table = initialise_keycfg(dir / "keys.cfg", views);
    EXPECT_EQ(table.entries.size(), wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i) {
        const keycfg_entry* entry = find(table, wanted[i]);
        ASSERT_NE(entry, nullptr) << wanted[i];
        EXPECT_EQ(entry->settings[0], i == 0 ? 0 : static_cast<int32_t>(i * 9999 - 9998));
    }
}

TEST(ConfigureKeys, SecondSpellingIsTriedAfterTheFirst) {
    key_table table;
    table.entries.emplace(
        "Elite.uef", keycfg_entry{"Elite.uef", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {-1, 65538, 0, 0}});
    game_header header = default_header;
    const keycfg_entry* found = configure_keys(table, "Elite.uefstate", header, "Elite.uef");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "Elite.uef");
    EXPECT_EQ(header.keys, (keys{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(header.settings, (std::array<uint16_t, 4>{0xffff, 2, 0, 0}));

    game_header untouched = default_header;
    EXPECT_EQ(configure_keys(table, "Other.uefstate", untouched, "Other.uef"), nullptr);
    EXPECT_EQ(untouched.keys, default_header.keys);
}
