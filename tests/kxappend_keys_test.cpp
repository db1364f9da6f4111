// End-to-end: the keyboard configuration file applied to the images' headers.
#include <gtest/gtest.h>

#include "image_fixtures.hpp"
#include "test_support.hpp"
#include "uef_builder.hpp"

namespace {

// Runs the built program on a few tiny games with a key file beside them, then compares the lines
// it prints and the 20 header bytes that hold each game's keys and settings. The fixture gives
// each test a fresh folder with a 16-byte ROM; a test writes its key file, calls run, and reads
// the result back through header_tails. That reader opens a fixed output name and starts at byte
// 16, so a test must pass "-o out.gba" and leave the ROM at its size.
const std::string program = KXAPPEND_PATH;

class KxappendKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(dir / "bbc.gba", counting_bytes(16, 0));
        std::filesystem::create_directories(dir.path() / "games");
        std::filesystem::create_directories(dir.path() / "saves");
        write_file(dir / "games/mygame.ssd", {1, 2, 3, 4});
        write_file(dir / "games/nokeys.ssd", {5, 6, 7, 8});
        // Twelve bytes of file header, a chunk of 6 + 2 bytes, then one raw zero byte. The worked
        // example expects 20 appended bytes, so the byte after the last chunk is not counted.
        write_file(dir / "saves/other.uef", uef_builder().chunk(0x0460, {9, 9}).raw({0}).data());
    }

    run_result run(std::vector<std::string> args) {
        args.insert(args.begin(), program);
        return run_program(args, {dir.path().string(), {}, ""});
    }

    // Bytes 16 to 35 of each record's header, walking the records of the image.
    std::vector<bytes> header_tails() {
        bytes image = read_file(dir / "out.gba");
        std::vector<bytes> tails;
        size_t pos = 16;
        while (pos + 36 <= image.size()) {
            // The length is little-endian. Only the top byte needs the cast: a byte of 0x80 or
            // more shifted by 24 as an int would reach the sign bit.
            uint32_t length = image[pos] | image[pos + 1] << 8 | image[pos + 2] << 16 |
                              static_cast<uint32_t>(image[pos + 3]) << 24;
            tails.emplace_back(image.begin() + pos + 16, image.begin() + pos + 36);
            pos += 36 + length;
            // Records start on multiples of 4 counted from the end of the ROM. With 1 byte of data
            // pos becomes 16 + 36 + 1 = 53, (53 - 16) % 4 is 1, and 3 is added to give 56. The
            // outer % 4 turns a padding of 4 into 0 when the data already ends on a boundary.
            pos += (4 - (pos - 16) % 4) % 4;
        }
        return tails;
    }

    temp_dir dir;
};

TEST_F(KxappendKeys, WorkedExampleGivesTheHeaderBytes) {
    write_text(dir / "kxkeys.cfg",
               "# keys for the worked example\n"
               "mygame.ssd Z x 0x3a / 32 0x0d 012 -1 300 q 200 0x100 -1 65538\n"
               "other.uef A s 1 9 01 0x09 ; ] 100 0\n");
    auto r = run({"-o", "out.gba", "games/mygame.ssd", "saves/other.uef", "games/nokeys.ssd"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Found key entry for mygame.ssd\n"
              "Appending 4 bytes of mygame      (games/mygame.ssd)\n"
              "Found key entry for other.uef\n"
              "Appending 20 bytes of other       (saves/other.uef)\n"
              "Appending 4 bytes of nokeys      (games/nokeys.ssd)\n");
    // Each row is ten keys, two bytes that differ between disc (0, 1) and save state (0, 2), and
    // four little-endian 16-bit settings. A single character stands for itself in upper case, so
    // "9" is 0x39, while "01" is the number 1 and "012" is octal 10. Numbers wrap to their field:
    // 300 becomes 0x2c and 65538 becomes 2. An entry without settings gets zeros, as the second
    // row shows, not the defaults of the third, which has no entry.
    std::vector<bytes> expected = {
        {0x5a, 0x58, 0x3a, 0x2f, 0x20, 0x0d, 0x0a, 0xff, 0x2c, 0x51,
         0x00, 0x01, 0xc8, 0x00, 0x00, 0x01, 0xff, 0xff, 0x02, 0x00},
        {0x41, 0x53, 0x31, 0x39, 0x01, 0x09, 0x3b, 0x5d, 0x64, 0x30,
         0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
        {0x0c, 0x2e, 0x20, 0x0d, 0x5a, 0x58, 0x3a, 0x2f, 0x04, 0x03,
         0x00, 0x01, 0x80, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00},
    };
    EXPECT_EQ(header_tails(), expected);
}

TEST_F(KxappendKeys, KeyPathOptionMissingFileAndMatching) {
    KX_SKIP_ON_WINDOWS(
        "a backslash that is an ordinary character in names (it separates folders on Windows)");
    write_text(dir / "alt.cfg", "mygame.ssd a b c d e f g h i j 1 2 3 4\n");
    write_file(dir / "games/MYGAME.SSD", {1});
    write_file(dir / "games/mygame.uef", {1});
    write_file(dir / "mygame.ssd", {1, 2, 3, 4});

    // No file at all: no key lines, default headers.
    auto plain = run({"-o", "out.gba", "-k", "absent.cfg", "games/mygame.ssd"});
    EXPECT_EQ(plain.out, "Appending 4 bytes of mygame      (games/mygame.ssd)\n");
    // Byte 12 of the tail is the low half of the first setting. The default 0x80 shows that the 1
    // in alt.cfg, which this run did not name, had no effect.
    EXPECT_EQ(header_tails()[0][12], 0x80);

    // Two arguments must find no entry: mygame.uef because its extension differs, and the one with
    // a backslash because here that is a single name with no folder to strip. Both are skipped for
    // their data too, so only three records are written.
    auto r = run({"-k", "alt.cfg", "-o", "out.gba", "games/MYGAME.SSD", "games/mygame.uef",
                  "games\\mygame.ssd", "mygame.ssd", "./mygame.ssd"});
    EXPECT_EQ(r.status, 0);
    // Case is ignored once no name matches exactly; the extension and the folder still count.
    EXPECT_EQ(r.out,
              "Found key entry for mygame.ssd\n"
              "Appending 1 bytes of MYGAME      (games/MYGAME.SSD)\n"
              "Skipping games/mygame.uef - problem with the data.\n"
              "Skipping games\\mygame.ssd - problem with the data.\n"
              "Found key entry for mygame.ssd\n"
              "Appending 4 bytes of mygame.ssd (mygame.ssd)\n"
              "Found key entry for mygame.ssd\n"
              "Appending 4 bytes of mygame      (./mygame.ssd)\n");
    auto tails = header_tails();
    ASSERT_EQ(tails.size(), 3u);
    EXPECT_EQ(tails[0], tails[1]);
    EXPECT_EQ(tails[1], tails[2]);
    EXPECT_EQ(tails[1], (bytes{0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a,
                               0x00, 0x01, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00}));
}

TEST_F(KxappendKeys, FoundEntryComesBeforeSkipMessages) {
    write_text(dir / "kxkeys.cfg",
               "readme.txt a b c d e f g h i j\n"
               "gone.ssd a b c d e f g h i j\n");
    write_text(dir / "readme.txt", "hi");
    // Neither argument can be appended, one for its type and one because it does not exist. The
    // key lookup needs only the name, so both still report their entry, and do so first.
    auto r = run({"-o", "out.gba", "readme.txt", "discs/gone.ssd"});
    EXPECT_EQ(r.status, 1);  // no game appended
    EXPECT_EQ(r.out,
              "Found key entry for readme.txt\n"
              "Skipping readme.txt - unsupported file type.\n"
              "Found key entry for gone.ssd\n"
              "Skipping discs/gone.ssd - problem with the data.\n");
}

TEST_F(KxappendKeys, LongLinesAreReadWholeAndLastDuplicateWins) {
    // The 400 blanks put the settings far along the line. A reader with a short line limit would
    // lose 10 20 30 40 and take the rest of the text for another line.
    std::string long_line = "mygame.ssd 1 2 3 4 5 6 7 8 9 0" + std::string(400, ' ') +
                            "10 20 30 40 trailing words that once made a second entry\n";
    write_text(dir / "kxkeys.cfg", "nokeys.ssd a a a a a a a a a a\n" + long_line +
                                       "nokeys.ssd b b b b b b b b b b 7\n"
                                       "# nokeys.ssd c c c c c c c c c c\n");
    auto r = run({"-o", "out.gba", "games/mygame.ssd", "games/nokeys.ssd"});
    EXPECT_EQ(r.status, 0);
    auto tails = header_tails();
    ASSERT_EQ(tails.size(), 2u);
    EXPECT_EQ(tails[0], (bytes{0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30,
                               0x00, 0x01, 10,   0,    20,   0,    30,   0,    40,   0}));
    // The second nokeys line replaces the first, and its lone 7 fills one setting while the other
    // three become zero. The line after it starts with "#"; had it counted, the keys would be
    // 0x43.
    EXPECT_EQ(tails[1], (bytes{0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42,
                               0x00, 0x01, 7,    0,    0,    0,    0,    0,    0,    0}));
}

}  // namespace

namespace {

TEST_F(KxappendKeys, CaseIsIgnoredOnlyWhenNoNameMatchesExactly) {
    write_text(dir / "kxkeys.cfg",
               "Elite.ssd a a a a a a a a a a\n"
               "elite.SSD c c c c c c c c c c\n"
               "ELITE.SSD b b b b b b b b b b\n"
               "Zarch.uef d d d d d d d d d d\n"
               "Repton.uef f f f f f f f f f f\n"
               "repton.uefstate g g g g g g g g g g\n");
    const bytes state = uef_builder().chunk(0x0460, {9, 9}).raw({0}).data();
    struct lookup_case {
        std::string file;
        std::string entry;  // empty: none
        uint8_t key;
    };
    // The order of preference shows in the key letters: the exact name, then for a .uefstate file
    // the exact .uef name, then the same two without regard to case. For eLiTe.ssd the winner is
    // ELITE.SSD although it is the last of the three in the file, because 'L' (0x4c) sorts before
    // 'l' (0x6c).
    const lookup_case cases[] = {
        {"games/Elite.ssd", "Elite.ssd", 'A'},
        {"games/ELITE.SSD", "ELITE.SSD", 'B'},
        // Three entries differ from it only in case: the first in byte order is used.
        {"games/eLiTe.ssd", "ELITE.SSD", 'B'},
        {"saves/Zarch.uefstate", "Zarch.uef", 'D'},
        {"saves/ZARCH.UEFSTATE", "Zarch.uef", 'D'},
        // Its own spelling apart from case comes before the ".uef" spelling apart from case.
        {"saves/REPTON.uefstate", "repton.uefstate", 'G'},
        {"games/Elite.uef", "", 0x0c},
    };
    std::vector<std::string> args = {"-o", "out.gba"};
    for (const auto& c : cases) {
        write_file(dir / c.file, c.file.ends_with("ssd") ? bytes{1} : state);
        args.push_back(c.file);
    }
    auto r = run(args);
    EXPECT_EQ(r.status, 0);
    std::vector<bytes> tails = header_tails();
    // Records and cases are paired by index below, so a skipped game has to stop the test here,
    // before tails[i] could run past the end.
    ASSERT_EQ(tails.size(), std::size(cases));
    size_t at = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (!cases[i].entry.empty()) {
            std::string line = "Found key entry for " + cases[i].entry + "\n";
            EXPECT_EQ(r.out.substr(at, line.size()), line) << cases[i].file;
        }
        // Moves past this game's "Appending" line to the start of the next game's output, where a
        // "Found key entry" line must stand if there is one. A case without an entry is checked by
        // its default key 0x0c alone.
        at = r.out.find('\n', r.out.find("Appending", at)) + 1;
        EXPECT_EQ(tails[i][0], cases[i].key) << cases[i].file;
    }
}

}  // namespace
