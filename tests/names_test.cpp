#include <gtest/gtest.h>

#include <string>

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
    const name_case cases[] = {
        {"disks/GAME.ssd", "GAME       ", "GAME.ssd"},
        {"elite.ssd", "elite.ssd\0\0"s, "elite.ssd"},
        {"./elite.ssd", "elite      ", "elite.ssd"},
        {"games\\elite.ssd", "games\\elite", "games\\elite.ssd"},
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
    long uefs = 0, ssds = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(matches_uef_kind(c.name), c.uef) << c.name;
        EXPECT_EQ(matches_ssd_kind(c.name), c.ssd) << c.name;
        names.push_back(const_cast<char*>(c.name));
        uefs += c.uef;
        ssds += c.ssd;
    }
    EXPECT_EQ(count_file(names, matches_uef_kind), uefs);
    EXPECT_EQ(count_file(names, matches_ssd_kind), ssds);
    EXPECT_EQ(count_file(std::span(names).first(2), matches_uef_kind), 2);
}
