// The way back from a stored record to a file name, and the Windows facts it keeps to.
#include "way_back.hpp"

#include <gtest/gtest.h>

#include "printable_text.hpp"
#include "windows_names.hpp"

namespace {

using namespace std::string_literals;

// Checks, without running a program, how a stored record is turned back into a file name, which
// names Windows reserves for devices, and how paths are quoted for a shell. Each test walks a
// table of inputs and expected strings. For the way back, record() makes a header from a name
// field and a type, way_back_for() offers exact spellings and one nearest name, and lines() turns
// the spellings into text to compare. The place passed in decides which names are allowed, so the
// same field can have different answers in a folder and in the page's memory.
TEST(WindowsDeviceName, EveryReservedNameInAnyCaseWithAnyExtension) {
    // The part before the first dot counts, without its trailing blanks and in any case: "aux
    // .uef" is AUX. A leading blank makes an ordinary name. The superscripts one, two and three
    // count as digits, here in their two UTF-8 bytes. An empty result means no device.
    const std::pair<std::string, std::string> cases[] = {
        {"CON", "CON"},
        {"con.ssd", "CON"},
        {"Nul.txt.ssd", "NUL"},
        {"PRN ", "PRN"},
        {"aux  .uef", "AUX"},
        {"COM1", "COM1"},
        {"lpt9.ssd", "LPT9"},
        {"CONIN$", "CONIN$"},
        {"conout$.ssd", "CONOUT$"},
        {"COM\xc2\xb9.ssd", "COM\xc2\xb9"},  // superscript one
        {"lpt\xc2\xb2", "LPT\xc2\xb2"},
        {"LPT\xc2\xb3.uef", "LPT\xc2\xb3"},
        // Files' names.
        {"COM0", ""},
        {"COM10", ""},
        {"COM\xc2\xb4", ""},  // an acute accent, no superscript
        {"COM\xc2", ""},
        {"CONIN", ""},
        {"CON-2.ssd", ""},
        {"xCON", ""},
        {" CON", ""},
        {"CON_ssd", ""},
        {".CON", ""},
        {"", ""},
    };
    for (const auto& [name, device] : cases) {
        EXPECT_EQ(windows_device_name(name), device) << name;
    }
}

// The field must hold at least game_name_size bytes, since that many are copied whatever its
// length; this is why the tables fill names up with blanks or zeros.
game_header record(const std::string& field, uint8_t type) {
    game_header header = default_header;
    std::copy_n(field.begin(), game_name_size, header.name.begin());
    header.type = type;
    return header;
}

// Keeps the order of the spellings, and leaves out those marked as alternatives unless they are
// asked for.
std::vector<std::string> lines(const std::vector<file_spelling>& spellings, bool alternatives) {
    std::vector<std::string> got;
    for (const file_spelling& spelling : spellings) {
        if (alternatives || !spelling.alternative) {
            got.push_back(spelling.line());
        }
    }
    return got;
}

TEST(WayBack, NamesThatComeBackOnLinuxAndWindowsAndTheNearestOtherwise) {
    struct way_case {
        std::string field;
        uint8_t type;
        std::vector<std::string> exact;  // no alternatives
        std::string nearest;
    };
    // Fields filled with blanks come back with "./" in front and the extension added, while
    // zero-filled ones that hold their own extension come back bare. Where no plain spelling gives
    // the same bytes, the list is empty and only the nearest name remains, as with "A?B", which
    // becomes "./A_B.ssd".
    const way_case cases[] = {
        {"ROCKS      ", 1, {"./ROCKS.ssd"}, "./ROCKS.ssd"},
        {"maze       ", 2, {"./maze.uef", "./maze.uefstate"}, "./maze.uef"},
        {"ELEVENCHARS", 2, {"./ELEVENCHARS.uef", "./ELEVENCHARS.uefstate"}, "./ELEVENCHARS.uef"},
        {"Elite.ssd\0\0"s, 1, {"Elite.ssd"}, "Elite.ssd"},
        {"Elite.uef\0\0"s, 2, {"Elite.uef"}, "Elite.uef"},
        {"GAME_SSD\0\0\0"s, 1, {"GAME_SSD"}, "GAME_SSD"},
        {"a..b       ", 1, {}, "./a._b.ssd"},
        {"A?B        ", 1, {}, "./A_B.ssd"},
        {"a\\b        ", 1, {}, "./a_b.ssd"},  // a separator on Windows
        {"ROCKS\0\0\0\0\0\0"s, 1, {}, "./ROCKS.ssd"},
        {"x.ssd\0z\0\0\0\0"s, 1, {}, "x.ssd"},
        {"           ", 1, {}, "./game-3.ssd"},
        {".hidden    ", 2, {}, "./_hidden.uef"},
        // Windows' devices: in a folder both systems read, the name cannot come back as it is.
        {"CON        ", 1, {}, "./CON.ssd"},
        {"conin$     ", 2, {}, "./conin$.uef"},
        {"COM\xc2\xb9       ", 1, {}, "./COM\xc2\xb9.ssd"},
        {"con.ssd\0\0\0\0"s, 1, {}, "con.ssd"},
        {"com3.txt   ", 1, {}, "./com3.txt.ssd"},
        {"CONSOLE    ", 1, {"./CONSOLE.ssd"}, "./CONSOLE.ssd"},
    };
    for (const way_case& c : cases) {
        // The 3 is the number that shows up in "./game-3.ssd", the name given to an all-blank
        // field.
        way_back back = way_back_for(record(c.field, c.type), 3, file_place::any_system);
        // Alternatives are dropped here, so an empty list can still go with an exact spelling such
        // as "./CON_ssd".
        EXPECT_EQ(lines(back.exact, false), c.exact) << printable(c.field);
        EXPECT_EQ(back.nearest.line(), c.nearest) << printable(c.field);
    }
}

TEST(WayBack, ThePageTakesAnyNameWithoutASlashAndTheDotAsAWildcard) {
    // The page's memory holds names no Windows folder can, and a name taken by an earlier
    // record comes back as well with the dot as another byte.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"SAME       ",
         {"./SAME.ssd", "./SAME.SSD", "./SAME_ssd", "./SAME_SSD", "./SAME-ssd", "./SAME-SSD",
          "./SAME~ssd", "./SAME~SSD", "./SAME+ssd", "./SAME+SSD", "./SAME=ssd", "./SAME=SSD"}},
        {"A?B        ", {"./A?B.ssd"}},
        {"CON        ", {"./CON.ssd"}},
        {".hidden    ", {"./.hidden.ssd"}},
        {"a/b        ", {}},
    };
    for (const auto& [field, first] : cases) {
        way_back back = way_back_for(record(field, 1), 1, file_place::page_memory);
        std::vector<std::string> got = lines(back.exact, true);
        // Only as many spellings as the table lists are compared. Taking the smaller size keeps
        // resize from adding empty strings when there are fewer.
        got.resize(std::min(got.size(), first.size()));
        EXPECT_EQ(got, first) << field;
    }
    // In a folder for both systems, a device's name still comes back by the wildcard.
    way_back con = way_back_for(record("CON        ", 1), 1, file_place::any_system);
    // Stops the test here if the list is empty, because front() on an empty vector is undefined.
    ASSERT_FALSE(con.exact.empty());
    EXPECT_EQ(con.exact.front().line(), "./CON_ssd");
}

TEST(ShellQuoting, PathsNeedingItAreQuotedForTheShellAtHand) {
    struct quote_case {
        std::string text, sh, cmd;
    };
    // Inside single quotes sh has no escape, so a quote in the text closes them, adds \' and opens
    // them again. For cmd a backslash or "$" needs no quoting, but a blank, "&" or a parenthesis
    // does. Empty text becomes a pair of quotes, or the argument would vanish.
    const quote_case cases[] = {
        {"out/games.txt", "out/games.txt", "out/games.txt"},
        {"@out\\games.txt", "'@out\\games.txt'", "@out\\games.txt"},
        {"two words/x", "'two words/x'", "\"two words/x\""},
        {"it's", "'it'\\''s'", "\"it's\""},
        {"a&b", "'a&b'", "\"a&b\""},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
        {"~/x", "'~/x'", "\"~/x\""},
        {"$HOME", "'$HOME'", "$HOME"},
        {"a(1)", "'a(1)'", "\"a(1)\""},
        {"", "''", "\"\""},
    };
    for (const quote_case& c : cases) {
        EXPECT_EQ(quoted_for_sh(c.text), c.sh) << c.text;
        EXPECT_EQ(quoted_for_cmd(c.text), c.cmd) << c.text;
    }
}

}  // namespace
