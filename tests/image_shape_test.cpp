/*
 * Checks the search for places where a file could split into a ROM and the records appended to it.
 * The files come from the fixtures' own writer or are plain ROMs, so the right answer is known
 * beforehand and is compared with what image_rom_sizes returns: one ROM size per split that fits,
 * or an empty list. The last test feeds the same bytes to image_shape_scan in pieces and expects
 * the list that the whole-file call gives.
 */
#include "image_shape.hpp"

#include <gtest/gtest.h>

#include <random>

#include "image_fixtures.hpp"
#include "test_support.hpp"

namespace {

bytes counting_rom(size_t size, uint8_t fill_from = 0) {
    bytes rom(size);
    for (size_t i = 0; i < size; ++i) {
        rom[i] = static_cast<uint8_t>(fill_from + i);
    }
    return rom;
}

bytes filled(size_t size, uint8_t value) {
    return bytes(size, value);
}

// A container header and one kept chunk of three bytes.
bytes state_data() {
    return {'U', 'E', 'F', ' ', 'F', 'i', 'l', 'e', '!', 0, 10, 0, 0x60, 0x04, 3, 0, 0, 0, 1, 2, 3};
}

// The name may have at most 11 characters: for a longer one the unsigned subtraction wraps around
// and the padding cannot be built. GAME gets seven spaces.
expected_record disc(const std::string& name, size_t size) {
    return {name + std::string(11 - name.size(), ' '), 1, counting_rom(size, 0xa0)};
}

expected_record state(const std::string& name) {
    return {name + std::string(11 - name.size(), ' '), 2, state_data()};
}

}  // namespace

TEST(ImageShape, FindsWhereTheRomEnds) {
    struct row {
        const char* what;
        bytes file;
        std::vector<uint64_t> rom_sizes;
    };
    bytes rom16 = counting_rom(16);
    // Each size includes the four count bytes, which replace the ROM's last four. In the second
    // row the records fill 40, 60 and 36 bytes from offset 18, because alignment is counted from
    // the first record and not from the start of the file.
    const row rows[] = {
        {"one disc", image_bytes(rom16, 0, 1, {disc("GAME", 10)}), {16}},
        {"disc, state and disc on an odd-sized ROM",
         image_bytes(counting_rom(18), 1, 2, {disc("A", 3), state("MAZE"), disc("B", 0)}),
         {18}},
        {"a ROM of exactly four bytes", image_bytes(counting_rom(4), 0, 1, {disc("X", 7)}), {4}},
        {"a zero-filled ROM", image_bytes(filled(4096, 0), 1, 0, {state("S")}), {4096}},
        {"an 0xFF-filled ROM", image_bytes(filled(4096, 0xff), 0, 1, {disc("D", 5)}), {4096}},
        {"counts that say more than the records", image_bytes(rom16, 0, 2, {disc("GAME", 10)}), {}},
        {"counts of the other kind", image_bytes(rom16, 1, 0, {disc("GAME", 10)}), {}},
        {"no records", image_bytes(rom16, 0, 0, {}), {}},
        {"a ROM alone", rom16, {}},
        {"zero-filled ROM alone", filled(1 << 16, 0), {}},
        {"0xFF-filled ROM alone", filled(1 << 16, 0xff), {}},
        {"a ROM whose last four bytes are zero",
         [] {
             bytes rom = counting_rom(4096);
             // These zeros read as two counts of zero, and counts that announce no record do not
             // make an image.
             std::fill(rom.end() - 4, rom.end(), 0);
             return rom;
         }(),
         {}},
        {"a file shorter than a record", filled(20, 0), {}},
    };
    for (const row& r : rows) {
        EXPECT_EQ(image_rom_sizes(r.file), r.rom_sizes) << r.what;
    }
}

TEST(ImageShape, RefusesRecordsThatCannotBeTheWriters) {
    bytes good = image_bytes(counting_rom(16), 1, 1, {disc("A", 5), state("S")});
    ASSERT_EQ(image_rom_sizes(good), std::vector<uint64_t>{16});
    struct change {
        const char* what;
        size_t offset;
        uint8_t value;
    };
    // The disc record starts at 16 and takes 36 + 5 bytes plus 3 of alignment, so offset 57 is its
    // first alignment byte; the state record starts at 60 and its data at 96.
    const change changes[] = {
        {"unknown type", 16 + 27, 3},
        {"reserved byte after the name", 16 + 15, 'x'},
        {"reserved byte after the keys", 16 + 26, 1},
        {"alignment byte not zero", 16 + 36 + 5, 1},
        {"save state without its identifier", 16 + 44 + 36, 'u'},
        {"a length that runs past the end", 16 + 3, 0x10},
    };
    for (const change& c : changes) {
        bytes file = good;
        file[c.offset] = c.value;
        EXPECT_EQ(image_rom_sizes(file), std::vector<uint64_t>{}) << c.what;
    }
}

TEST(ImageShape, NamesEveryPlaceThatFits) {
    // A disc whose own bytes end in what reads as an image: both places are named.
    bytes inner = image_bytes(counting_rom(8), 0, 1, {disc("IN", 4)});
    // The inner image has 8 + 40 = 48 bytes, so the outer record needs no alignment bytes and both
    // images finish at the end of the file.
    expected_record outer{"OUTER      ", 1, inner};
    bytes file = image_bytes(counting_rom(16), 0, 1, {outer});
    std::vector<uint64_t> found = image_rom_sizes(file);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], 16u);
    EXPECT_EQ(found[1], 16u + 36 + 8);
}

TEST(ImageShape, RandomRomsAreNeverImages) {
    // The fixed seed gives the same 200 ROMs on each run, of 4 to 5003 bytes.
    std::mt19937 random(7);
    for (int i = 0; i < 200; ++i) {
        bytes rom(4 + random() % 5000);
        for (uint8_t& b : rom) {
            b = static_cast<uint8_t>(random());
        }
        EXPECT_EQ(image_rom_sizes(rom), std::vector<uint64_t>{}) << "ROM " << i;
    }
}

TEST(ImageShape, PiecesOfAnySizeFindTheSame) {
    bytes inner = image_bytes(counting_rom(8), 0, 1, {disc("IN", 4)});
    const bytes files[] = {
        image_bytes(counting_rom(18), 1, 2, {disc("A", 3), state("MAZE"), disc("B", 1)}),
        image_bytes(counting_rom(16), 0, 1, {{"OUTER      ", 1, inner}}),
        image_bytes(filled(300, 0xff), 2, 0, {state("S"), state("T")}),
    };
    std::mt19937 random(3);
    for (const bytes& file : files) {
        std::vector<uint64_t> whole = image_rom_sizes(file);
        ASSERT_FALSE(whole.empty());
        for (size_t most : {1, 2, 3, 7, 40, 64}) {
            image_shape_scan scan(file.size());
            for (size_t at = 0; at < file.size();) {
                // Takes one to `most` bytes, cut to what is left, so no piece is empty and the
                // last one ends exactly at the size given to the scan.
                size_t piece = std::min<size_t>(1 + random() % most, file.size() - at);
                scan.feed(std::span(file).subspan(at, piece));
                at += piece;
            }
            EXPECT_EQ(scan.rom_sizes(), whole) << "pieces of at most " << most;
        }
    }
}
