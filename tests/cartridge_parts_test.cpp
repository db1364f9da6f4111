// How games are put into cartridges in order, and what each cartridge's image is named.
#include "cartridge_parts.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The limit for a whole image, ROM included: a ROM of cart - 100 leaves 100 bytes for records.
constexpr uint64_t cart = gba_cartridge_size;

TEST(CartridgeFilling, EachRecordGoesWhereTheImageStaysWithinACartridge) {
    struct filling_case {
        const char* what;
        uint64_t rom_size;
        std::vector<uint64_t> records;
        std::vector<placement> expected;
        size_t cartridges;
    };
    using enum placement;
    // Each new cartridge starts again with the ROM. In the case of 8, 100 and 4, the 100 does not
    // fit in the 92 bytes left, fills the second cartridge exactly, and so pushes the 4 into a
    // third. A record placed nowhere changes nothing: after 40, the refused 104 still leaves room
    // for 60.
    const filling_case cases[] = {
        {"an image of exactly the cartridge's size fits",
         cart - 100,
         {60, 40, 4},
         {current, current, next},
         2},
        {"one byte past it does not", cart - 100, {60, 44}, {current, next}, 2},
        {"a record that fits only alone begins the next",
         cart - 100,
         {8, 100, 4},
         {current, next, next},
         3},
        {"a record too large even alone goes nowhere and the filling goes on",
         cart - 100,
         {40, 104, 60},
         {current, nowhere, current},
         1},
        {"a ROM of the cartridge's size takes nothing", cart, {4}, {nowhere}, 1},
        {"the first cartridge is the ROM's from the start", 16, {cart - 16, 4}, {current, next}, 2},
    };
    for (const filling_case& c : cases) {
        // One filling is carried through all records of a case, since each placement depends on
        // those before it.
        cartridge_filling filling = start_filling(c.rom_size);
        std::vector<placement> got;
        for (uint64_t size : c.records) {
            got.push_back(place_record(filling, size));
        }
        EXPECT_EQ(got, c.expected) << c.what;
        EXPECT_EQ(filling.cartridges, c.cartridges) << c.what;
        EXPECT_LE(filling.image_size, cart) << c.what;
    }
}

TEST(CartridgeFilling, PartsAreNumberedBeforeTheExtension) {
    struct name_case {
        const char* output;
        size_t number;
        const char* expected;
    };
    // Only the last dot of the file name itself begins an extension. A dot in a folder's name
    // (v1.2/menu) does not count, nor does one that begins the name (.gba), so there the number
    // goes at the end.
    const name_case cases[] = {
        {"menu.gba", 1, "menu-1.gba"},   {"menu.gba", 12, "menu-12.gba"},
        {"menu", 2, "menu-2"},           {"out/menu.gba", 1, "out/menu-1.gba"},
        {"v1.2/menu", 1, "v1.2/menu-1"}, {"all.games.gba", 3, "all.games-3.gba"},
        {".gba", 1, ".gba-1"},           {"out/.gba", 1, "out/.gba-1"},
    };
    for (const name_case& c : cases) {
        EXPECT_EQ(part_path(c.output, c.number), c.expected) << c.output;
    }
}

}  // namespace
