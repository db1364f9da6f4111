#include <gtest/gtest.h>
#if __has_include(<regex.h>)
#include <regex.h>
#define KX_HAVE_REGEX 1
#endif

#include <string>

#include "file_io.hpp"
#include "game_argument.hpp"
#include "keycfg_format.hpp"
#include "name_patterns.hpp"
#include "strip_filename.hpp"

namespace {

struct name_case {
    const char* argument;
    std::string field;  // all 11 bytes of the name field
    const char* lookup;
};

std::string field_text(const std::array<uint8_t, game_name_size>& field) {
    return std::string(field.begin(), field.end());
}

}  // namespace

TEST(StripFilename, FillsNameFieldAndFindsLookupName) {
    using namespace std::string_literals;
    const bool backslash_separates = is_path_separator('\\');
    const name_case cases[] = {
        {"disks/GAME.ssd", "GAME       ", "GAME.ssd"},
        {"elite.ssd", "elite.ssd\0\0"s, "elite.ssd"},
        {"./elite.ssd", "elite      ", "elite.ssd"},
        // A backslash separates folders only where the platform says so (Windows).
        backslash_separates ? name_case{"games\\elite.ssd", "elite      ", "elite.ssd"}
                            : name_case{"games\\elite.ssd", "games\\elite", "games\\elite.ssd"},
        backslash_separates
            ? name_case{"C:\\Users\\me\\ELITE.SSD", "ELITE      ", "ELITE.SSD"}
            : name_case{"C:\\Users\\me\\ELITE.SSD", "C:\\Users\\me", "C:\\Users\\me\\ELITE.SSD"},
        {"discs/longgamename1.ssd", "longgamenam", "longgamename1.ssd"},
        {"discs/ELEVENCHARS.uef", "ELEVENCHARS", "ELEVENCHARS.uef"},
        {"discs/TWELVECHARSX.uef", "TWELVECHARS", "TWELVECHARSX.uef"},
        {"discs/GAME.SSD", "GAME       ", "GAME.SSD"},
        {"discs/gameuef", "gam        ", "gameuef"},
        {"gameuef", "gameuef\0\0\0\0"s, "gameuef"},
        {"discs/uef", "discs/uef\0\0"s, "discs/uef"},
        {"a/discs/uef", "discs      ", "discs/uef"},
        {"x/.ssd", "x/.ssd\0\0\0\0\0"s, "x/.ssd"},
        {"readme.txt", "readme.txt\0"s, "readme.txt"},
        {"a/b/c/d.ssd", "d          ", "d.ssd"},
        {"", "\0\0\0\0\0\0\0\0\0\0\0"s, ""},
        // A UTF-8 character that does not fit whole stays out, and the field is padded as the
        // rule pads it: spaces after a folder, zero bytes for a bare name.
        {"./スペース.ssd", "スペー  ", "スペース.ssd"},
        {"スペース.ssd", "スペー\0\0"s, "スペース.ssd"},
        {"s/スペース.uefstate", "スペー  ", "スペース.uefstate"},
        {"d/abcdefghijé.ssd", "abcdefghij ", "abcdefghijé.ssd"},
        {"d/abcdefghié.ssd", "abcdefghié", "abcdefghié.ssd"},
        {"d/abcdefgh€.ssd", "abcdefgh€", "abcdefgh€.ssd"},
        {"d/abcdefghi€.ssd", "abcdefghi  ", "abcdefghi€.ssd"},
        {"d/abcdefg😀.ssd", "abcdefg😀", "abcdefg😀.ssd"},
        {"d/abcdefgh😀.ssd", "abcdefgh   ", "abcdefgh😀.ssd"},
        // Bytes that are not UTF-8 are cut where the field ends, as they always were.
        {"d/abcdefghij\xe9\xe9.ssd", "abcdefghij\xe9", "abcdefghij\xe9\xe9.ssd"},
    };
    for (const auto& c : cases) {
        std::array<uint8_t, game_name_size> field = default_header.name;
        const char* lookup = strip_filename(c.argument, field);
        EXPECT_EQ(field_text(field), c.field) << c.argument;
        EXPECT_STREQ(lookup, c.lookup) << c.argument;
        // The lookup name is a view into the argument, never a copy.
        EXPECT_GE(lookup, c.argument);
        EXPECT_LE(lookup, c.argument + std::char_traits<char>::length(c.argument));
    }
}

TEST(KindPatterns, WildcardDotIgnoringCase) {
    struct kind_case {
        const char* name;
        bool uef;
        bool ssd;
    };
    const kind_case cases[] = {
        {"game.uef", true, false},    {"GAME.UEF", true, false},      {"gameuef", true, false},
        {"uef", false, false},        {"discs/uef", true, false},     {"g.SSD", false, true},
        {"g.Ssd", false, true},       {"g_ssd", false, true},         {"ssd", false, false},
        {"readme.txt", false, false}, {"game.ssd.txt", false, false}, {"a.uef.ssd", false, true},
    };
    std::vector<char*> names;
    uint64_t uefs = 0, ssds = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(matches_uef_kind(c.name), c.uef) << c.name;
        EXPECT_EQ(matches_ssd_kind(c.name), c.ssd) << c.name;
        names.push_back(const_cast<char*>(c.name));
        uefs += c.uef;
        ssds += c.ssd;
    }
    // The counts come from the games as the run sees them, each classified once.
    std::vector<game_argument> games = game_arguments(names);
    EXPECT_EQ(count_kind(games, game_kind::uef_state), uefs);
    EXPECT_EQ(count_kind(games, game_kind::disc_image), ssds);
    EXPECT_EQ(count_kind(std::span(games).first(2), game_kind::uef_state), 2u);

    // A folder's games: here the dot is a dot.
    for (const char* name : {"game.uef", "G.SSD", "x.UefState"}) {
        EXPECT_TRUE(has_game_extension(name)) << name;
    }
    for (const char* name : {"gameuef", "g_ssd", ".ssd", "uefstate", "game.ssd.txt"}) {
        EXPECT_FALSE(has_game_extension(name)) << name;
    }
}

TEST(GameArgument, NamesKindAndLookupWorkedOutOnce) {
    using namespace std::string_literals;
    struct argument_case {
        std::string path;
        std::string written;
        game_kind kind;
        std::string field;
        std::string lookup;
        std::string second;
        bool keeps_extension;
    };
    const argument_case cases[] = {
        {"ROCKS.ssd", "ROCKS.ssd", game_kind::disc_image, "ROCKS.ssd\0\0"s, "ROCKS.ssd", "", true},
        {"./ROCKS.ssd", "./ROCKS.ssd", game_kind::disc_image, "ROCKS      ", "ROCKS.ssd", "",
         false},
        {"saves/Elite.uefstate", "saves/Elite.uefstate", game_kind::uef_state, "Elite      ",
         "Elite.uefstate", "Elite.uef", false},
        {"Elite.uefstate", "Elite.uefstate", game_kind::uef_state, "Elite      ", "Elite.uefstate",
         "Elite.uef", false},
        {"gameuef", "gameuef", game_kind::uef_state, "gameuef\0\0\0\0"s, "gameuef", "", true},
        {"readme.txt", "readme.txt", game_kind::unsupported, "readme.txt\0"s, "readme.txt", "",
         false},
        // A line of a response file: opened from the file's folder, named as written.
        {"lists/uef", "uef", game_kind::unsupported, "uef\0\0\0\0\0\0\0\0"s, "uef", "", false},
        {"lists/ROCKS.ssd", "ROCKS.ssd", game_kind::disc_image, "ROCKS.ssd\0\0"s, "ROCKS.ssd", "",
         true},
    };
    for (const auto& c : cases) {
        game_argument game = make_game_argument(c.path, c.written);
        EXPECT_EQ(game.path, c.path);
        EXPECT_EQ(game.kind, c.kind) << c.written;
        EXPECT_EQ(field_text(game.name), c.field) << c.written;
        EXPECT_EQ(game.lookup_name, c.lookup) << c.written;
        EXPECT_EQ(game.second_lookup_name, c.second) << c.written;
        EXPECT_EQ(game.name_keeps_extension, c.keeps_extension) << c.written;
        EXPECT_EQ(game.unusable, "") << c.written;
    }
    // A NUL byte ends the path the system opens early: no kind, whatever the rest says (the
    // page's names reach here as strings with their length).
    for (const std::string& path : {"./maze.uef\0.ssd"s, "\0.ssd"s}) {
        game_argument game = make_game_argument(path);
        EXPECT_EQ(game.kind, game_kind::unsupported);
        EXPECT_EQ(game.unusable, path_holds_nul);
    }
}

#ifdef KX_HAVE_REGEX
namespace {

// glibc's own engine, as the reference the exact matchers must agree with.
class reference_pattern {
  public:
    reference_pattern(const char* pattern, int flags) { regcomp(&regex_, pattern, flags); }
    ~reference_pattern() { regfree(&regex_); }
    bool matches(const std::string& text) const {
        return regexec(&regex_, text.c_str(), 0, nullptr, 0) == 0;
    }
    long match_start(const std::string& text) const {
        regmatch_t match[1];
        return regexec(&regex_, text.c_str(), 1, match, 0) == 0 ? match[0].rm_so : -1;
    }

  private:
    regex_t regex_;
};

}  // namespace

TEST(NameMatchers, AgreeWithRegexecOnExamplesAndRandomNames) {
    const reference_pattern uef(".uef$", REG_ICASE | REG_NOSUB);
    const reference_pattern uefstate(".uefstate$", REG_ICASE | REG_NOSUB);
    const reference_pattern ssd(".ssd$", REG_ICASE | REG_NOSUB);
    const reference_pattern name("/[^/]+.(uef|ssd)$", REG_EXTENDED | REG_ICASE);
    const reference_pattern comment("^#", REG_ICASE | REG_NOSUB);

    std::vector<std::string> names = {
        "elite.ssd",
        "./elite.ssd",
        "games\\elite.ssd",
        "discs/longgamename1.ssd",
        "discs/ELEVENCHARS.uef",
        "discs/TWELVECHARSX.uef",
        "discs/GAME.SSD",
        "discs/gameuef",
        "gameuef",
        "uef",
        "discs/uef",
        "a/discs/uef",
        "x/.ssd",
        "readme.txt",
        "disks/GAME.ssd",
        "disks/B.ssd",
        "games/mygame.ssd",
        "saves/other.uef",
        "games/nokeys.ssd",
        "games/MYGAME.SSD",
        "games/mygame.uef",
        "mygame.ssd",
        "a/b/c/d.ssd",
        "",
        "/",
        "//uef",
        "/a.uef",
        "a//b.uef",
        "/.uef",
        "a/b/.uef",
        "Elite.uefstate",
        "s/uefstate",
        "#x",
        " #x",
        "x#",
        "quicksave.UEFSTATE",
        "a/\n/b.ssd",
        "a/b\n.ssd",
        "\xc0/\xe9.UeF",
    };
    // Random names from the bytes that matter, their upper cases, and others.
    const std::string alphabet = "/.uefsdtaUEFSDTA\n\\#x\x80\xff ";
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        size_t length = next() % 14;
        for (size_t j = 0; j < length; ++j) {
            text.push_back(alphabet[next() % alphabet.size()]);
        }
        // Often end in a real extension, so that matches are common too.
        const char* tails[] = {"", ".uef", ".SSD", "uEf", ".uefstate", "UEFSTATE", "/x.ssd"};
        text += tails[next() % 7];
        names.push_back(text);
    }
    for (const std::string& text : names) {
        ASSERT_EQ(matches_uef_kind(text), uef.matches(text)) << text;
        ASSERT_EQ(matches_uefstate_kind(text), uefstate.matches(text)) << text;
        ASSERT_EQ(matches_ssd_kind(text), ssd.matches(text)) << text;
        ASSERT_EQ(name_match_start(text), name.match_start(text)) << text;
        ASSERT_EQ(is_comment_line(text), comment.matches(text)) << text;
    }
}
#else
TEST(NameMatchers, AgreeWithRegexecOnExamplesAndRandomNames) {
    GTEST_SKIP() << "needs <regex.h>, the reference engine, which this platform lacks";
}
#endif

TEST(SameNameGroups, GroupsInNameOrderEachInTheOrderChosen) {
    // Names that differ only in their 8th or 9th byte (where the sort splits a name), or by a
    // byte above 0x7f, which sorts after every ASCII byte.
    auto named = [](std::string text) {
        game_argument game;
        game.name = default_header.name;
        std::copy(text.begin(), text.end(), game.name.begin());
        return game;
    };
    const std::vector<game_argument> games = {
        named("ABCDEFGHxyz"),  named("ABCDEFGIxyz"), named("ABCDEFGHxyz"), named("ABCDEFGHyyz"),
        named("ABCDEFGH\xff"), named("ABCDEFGHxyz"), named("\x80"),        named("ABCDEFGIxyz"),
    };
    const std::vector<size_t> chosen = {5, 0, 1, 2, 3, 4, 6, 7};
    const std::vector<std::vector<size_t>> all = {{5, 0, 2}, {3}, {4}, {1, 7}, {6}};
    EXPECT_EQ(same_name_groups(games, chosen), all);
    const std::vector<std::vector<size_t>> shared = {{5, 0, 2}, {1, 7}};
    EXPECT_EQ(shared_name_groups(games, chosen), shared);
    EXPECT_TRUE(same_name_groups(games, {}).empty());
    // No name twice: no group of more than one.
    const std::vector<size_t> distinct = {6, 3, 0, 1, 4};
    EXPECT_TRUE(shared_name_groups(games, distinct).empty());
    EXPECT_EQ(same_name_groups(games, distinct).size(), distinct.size());
}

TEST(EqualKeyGroups, OnlyKeysEqualInBothHalvesGroup) {
    std::vector<grouping_key> keys;
    // Many keys that differ in one half only, with one pair equal in both, far apart.
    for (uint64_t i = 0; i < 1000; ++i) {
        keys.push_back({i % 2 == 0 ? i : 0xffffffffffffffff, i % 2 == 0 ? 0 : i, i});
    }
    keys.push_back({0xffffffffffffffff, 999, 1000});
    EXPECT_EQ(equal_key_groups(keys, 2), (std::vector<std::vector<size_t>>{{999, 1000}}));
    keys.pop_back();
    EXPECT_TRUE(equal_key_groups(keys, 2).empty());
    EXPECT_EQ(equal_key_groups(keys, 1).size(), 1000u);
    EXPECT_TRUE(equal_key_groups({}, 2).empty());
}
