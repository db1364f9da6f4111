// End-to-end: what kxlist shows of the games inside an image kxappend built, and what it finds.
#include <gtest/gtest.h>

#include "image_fixtures.hpp"
#include "input_fixtures.hpp"
#include "test_support.hpp"

namespace {

const std::string kxappend = KXAPPEND_PATH;
const std::string kxlist = KXLIST_PATH;

class KxlistChecks : public ::testing::Test {
  protected:
    void SetUp() override { write_file(dir / "bbc.gba", rom_with_header(4096)); }

    run_result run(const std::vector<std::string>& args) {
        return run_program(args, {dir.path().string(), {}, ""});
    }

    // Lines of `text` that begin with `prefix`.
    static std::vector<std::string> lines_beginning(const std::string& text,
                                                    const std::string& prefix) {
        std::vector<std::string> lines;
        for (std::string_view line : lines_of(text)) {
            if (line.starts_with(prefix)) {
                lines.emplace_back(line.substr(0, line.find('\n')));
            }
        }
        return lines;
    }

    temp_dir dir;
};

TEST_F(KxlistChecks, SoundGamesShowTheirCatalogueAndPass) {
    write_file(dir / "galaxy.ssd",
               dfs_image("GALAXYBATTLE", 3, 800, {{"!BOOT", 20, 2}, {"GALAXY", 9000, 3}}, 12032));
    write_file(dir / "rocks.ssd",
               dfs_image("ROCKS", 2, 400, {{"ROCKS", 3000, 2}, {"!boot", 9, 13}}, 3584));
    write_file(dir / "maze.uef", gzip_bytes(model_b_state()));
    // A title's bytes outside printable ASCII, and its backslashes, show escaped.
    write_file(dir / "odd.ssd", dfs_image("O\x01\\D\x7f", 1, 2, {{"!BOOT", 0, 2}}, 512));
    // So do its double quotes: the line reads one way however the title ends.
    write_file(dir / "quotes.ssd", dfs_image("AB\"CD\", boot", 3, 4, {{"!BOOT", 20, 2}}, 1024));
    ASSERT_EQ(run({kxappend, "-o", "menu.gba", "galaxy.ssd", "maze.uef", "rocks.ssd", "odd.ssd",
                   "quotes.ssd"})
                  .status,
              0);
    auto r = run({kxlist, "menu.gba"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(lines_beginning(r.out, "      disc"),
              (std::vector<std::string>{
                  "      disc title \"GALAXYBATTLE\", boot option 3 (*EXEC), 2 files, 800 sectors",
                  "      disc title \"ROCKS\", boot option 2 (*RUN), 2 files, 400 sectors",
                  "      disc title \"O\\x01\\x5cD\\x7f\", boot option 1 (*LOAD), 1 file, 2 "
                  "sectors",
                  "      disc title \"AB\\x22CD\\x22, boot\", boot option 3 (*EXEC), 1 file, 4 "
                  "sectors"}));
    // Each catalogue line follows its own record's line.
    size_t galaxy = r.out.find("galaxy.ssd");
    EXPECT_LT(galaxy, r.out.find("GALAXYBATTLE"));
    EXPECT_EQ(lines_beginning(r.out, "warning:"), std::vector<std::string>{});
    EXPECT_EQ(lines_beginning(r.out, "problem:"), std::vector<std::string>{});
}

TEST_F(KxlistChecks, WhatTheChecksFindIsReportedPerRecord) {
    std::string readme;
    while (readme.size() < 600) {
        readme += "Galaxy Battle: load with CHAIN\"GALAXY\" and press SPACE to start.\r\n";
    }
    const bytes state = model_b_state();
    write_file(dir / "noboot.ssd", dfs_image("NOBOOT", 0, 400, {{"GAME", 3000, 2}}, 3584));
    write_file(dir / "readme.ssd", text_bytes(readme));
    write_file(dir / "large.ssd", dfs_image("LARGE", 3, 800, {}, 204801));
    write_file(dir / "nosize.ssd",
               dfs_image("NOSIZE", 2, 0, {{"!BOOT", 20, 2}, {"GAME", 2000, 3}}, 3584));
    write_file(dir / "short.ssd", dfs_image("SHORT", 3, 800, {{"GAME", 5000, 2}}, 1024));
    // Cut inside the video chunk: the CPU, the memory and both VIAs survive.
    write_file(dir / "cut.uef", bytes(state.begin(), state.end() - 50));
    ASSERT_EQ(run({kxappend, "-o", "menu.gba", "noboot.ssd", "readme.ssd", "large.ssd", "short.ssd",
                   "cut.uef", "nosize.ssd"})
                  .status,
              0);
    auto r = run({kxlist, "menu.gba"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(lines_beginning(r.out, "      disc"),
              (std::vector<std::string>{
                  "      disc title \"NOBOOT\", boot option 0 (none), 1 file, 400 sectors",
                  "      disc title \"LARGE\", boot option 3 (*EXEC), 0 files, 800 sectors",
                  "      disc title \"SHORT\", boot option 3 (*EXEC), 1 file, 800 sectors",
                  "      disc title \"NOSIZE\", boot option 2 (*RUN), 2 files, 0 sectors"}));
    EXPECT_EQ(lines_beginning(r.out, "warning:"),
              (std::vector<std::string>{
                  "warning: record 1: boot option 0: the disc does not start by itself with "
                  "SHIFT+BREAK",
                  "warning: record 2: not a DFS catalogue: byte 0x105 is 46, not eight times a "
                  "number of files up to 31",
                  "warning: record 3: boot option 3 (*EXEC), but no !BOOT file: the disc does "
                  "not start by itself with SHIFT+BREAK",
                  "warning: record 3: the image is 204801 bytes, more than one side of 80 tracks "
                  "(204800 bytes): probably double-sided, or not a disc image",
                  "warning: record 4: file $.GAME (bytes 512 to 5511) runs past the end of the "
                  "image at 1024: its data is missing",
                  "warning: record 4: boot option 3 (*EXEC), but no !BOOT file: the disc does "
                  "not start by itself with SHIFT+BREAK",
                  "warning: record 6: the catalogue gives no disc size (sector count 0)"}));
    EXPECT_EQ(lines_beginning(r.out, "problem:"),
              (std::vector<std::string>{"problem: record 5: no video chunk (0x0468): the "
                                        "emulator cannot start the game without it"}));
}

// The ROM's own save-type string is named on standard error, with -i and with -s; a record
// whose bytes hold one is warned about in the listing, and the image stays sound.
TEST_F(KxlistChecks, SaveTypeStringsOfTheRomAndOfTheGames) {
    bytes rom = rom_with_header(8192);
    const std::string own = "SRAM_V113";
    std::copy(own.begin(), own.end(), rom.begin() + 5000);
    write_file(dir / "bbc.gba", rom);
    bytes disc = dfs_image("GAME", 3, 800, {{"!BOOT", 20, 2}}, 100000);
    const std::string id = "EEPROM_V122";
    std::copy(id.begin(), id.end(), disc.begin() + 70000);
    write_file(dir / "game.ssd", disc);
    write_file(dir / "plain.ssd", dfs_image("PLAIN", 3, 800, {{"!BOOT", 20, 2}}, 100000));
    ASSERT_EQ(run({kxappend, "-o", "menu.gba", "plain.ssd", "game.ssd"}).status, 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{kxlist, "menu.gba"},
          std::vector<std::string>{kxlist, "-s", "8192", "menu.gba"}}) {
        auto r = run(args);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.err,
                  "kxlist: the ROM's save type is SRAM (its ID string \"SRAM_V113\" at byte "
                  "5000)\n");
        EXPECT_EQ(lines_beginning(r.out, "warning:"),
                  std::vector<std::string>{
                      "warning: record 2: its bytes hold the save-type ID string \"EEPROM_V122\" "
                      "at byte 70000: a flash cartridge or an emulator that looks for it may pick "
                      "the wrong save type, and the games may lose their saves"});
    }
}

// Warnings are listed after the summary line, however many there are: those an image holds
// beyond what kxlist keeps in memory come from reading it again, in the same order and words.
TEST_F(KxlistChecks, ManyWarningsAreListedAtTheEndInTheOrderFound) {
    const bytes rom = rom_with_header(4096);
    const std::vector<disc_file_fixture> files = {{"!BOOT", 256, 2}, {"GAME", 256, 3}};
    // Cut after the catalogue: both files are missing; each seventh also does not start itself.
    const bytes cut = dfs_image("CUT", 3, 800, files, 512);
    const bytes cut_no_boot = dfs_image("CUT", 0, 800, files, 512);
    const size_t discs = 4000;  // 8,571 warnings, about 900 KB of them
    std::vector<expected_record> records;
    std::string warnings;
    for (size_t i = 1; i <= discs; ++i) {
        records.push_back({"CUT        ", 1, i % 7 == 0 ? cut_no_boot : cut});
        std::string record = "warning: record " + std::to_string(i) + ": ";
        warnings += record +
                    "file $.!BOOT (bytes 512 to 767) runs past the end of the image at "
                    "512: its data is missing\n" +
                    record +
                    "file $.GAME (bytes 768 to 1023) runs past the end of the image at "
                    "512: its data is missing\n";
        if (i % 7 == 0) {
            warnings += record +
                        "boot option 0: the disc does not start by itself with "
                        "SHIFT+BREAK\n";
        }
    }
    // One disc more in the count field than the image holds: a problem, after the warnings.
    write_file(dir / "cut.gba", image_bytes(rom, 0, discs + 1, records));
    auto r = run({kxlist, "cut.gba"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    const std::string summary =
        "counts in the header: 0 uef, 4001 ssd; records found: 0 uef, "
        "4000 ssd; image size 2196096 bytes\n";
    const size_t at = r.out.find(summary);
    ASSERT_NE(at, std::string::npos) << r.out.substr(r.out.size() - 500);
    EXPECT_EQ(r.out.substr(at + summary.size()),
              warnings +
                  "problem: the count fields say 0 save states and 4001 disc images, the "
                  "image holds 0 and 4000\n");
}

}  // namespace
