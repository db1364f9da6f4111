// End-to-end: images built by kxappend, listed, checked and extracted by kxlist.
#include <gtest/gtest.h>

#include "image_fixtures.hpp"
#include "test_support.hpp"
#include "uef_builder.hpp"

namespace {

const std::string kxappend = KXAPPEND_PATH;
const std::string kxlist = KXLIST_PATH;

const std::string header_line =
    "   #     offset  type    length  name         keys                           settings\n";

class Kxlist : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(dir / "bbc.gba", counting_bytes(16, 0));
        std::filesystem::create_directories(dir.path() / "games");
        write_file(dir / "games/ROCKS.ssd", counting_bytes(300, 1));
        write_file(dir / "games/b.ssd", {1, 2, 3});
        state = uef_builder()
                    .chunk(0x046c, counting_bytes(16, 0))
                    .chunk(0x0460, counting_bytes(16, 5))
                    .chunk(0x0462, counting_bytes(100, 9))
                    .chunk(0x0461, {1})
                    .data();
        write_file(dir / "games/maze.uef", state);
        write_text(dir / "kxkeys.cfg", "maze.uef a b c d e f g h i j -1 2 3 4\n");
    }

    run_result run(const std::vector<std::string>& args) {
        return run_program(args, {dir.path().string(), {}, ""});
    }

    void build() {
        ASSERT_EQ(
            run({kxappend, "-o", "menu.gba", "games/ROCKS.ssd", "games/maze.uef", "games/b.ssd"})
                .status,
            0);
    }

    temp_dir dir;
    bytes state;
};

TEST_F(Kxlist, ListsWhatKxappendBuilt) {
    build();
    auto r = run({kxlist, "menu.gba"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              header_line +
                  "   1         16  ssd        300  ROCKS        0c 2e 20 0d 5a 58 3a 2f 04 03  "
                  "128 256 0 0\n"
                  "   2        352  uef        140  maze         41 42 43 44 45 46 47 48 49 4a  "
                  "65535 2 3 4\n"
                  "   3        528  ssd          3  b            0c 2e 20 0d 5a 58 3a 2f 04 03  "
                  "128 256 0 0\n"
                  "counts in the header: 1 uef, 2 ssd; records found: 1 uef, 2 ssd; image size "
                  "568 bytes\n");
    // Without the ROM, its size will do.
    std::filesystem::remove(dir.path() / "bbc.gba");
    auto sized = run({kxlist, "-s", "16", "menu.gba"});
    EXPECT_EQ(sized.status, 0);
    EXPECT_EQ(sized.out, r.out);
    auto missing = run({kxlist, "menu.gba"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, kxlist +
                               ": cannot read the ROM bbc.gba: No such file or directory "
                               "(give -s SIZE without it)\n");
}

TEST_F(Kxlist, ExtractsOriginalDiscImagesAndTrimmedStates) {
    build();
    std::filesystem::create_directories(dir.path() / "out");
    write_text(dir / "out/ROCKS.ssd", "already here");
    auto r = run({kxlist, "-x", "out", "menu.gba"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("extracted record 1 to out/ROCKS-2.ssd\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(dir / "out/ROCKS.ssd"), text_bytes("already here"));
    EXPECT_EQ(read_file(dir / "out/ROCKS-2.ssd"), counting_bytes(300, 1));
    EXPECT_EQ(read_file(dir / "out/b.ssd"), (bytes{1, 2, 3}));
    EXPECT_EQ(read_file(dir / "out/maze.uef"),
              concat({uef_container_header, uef_chunk(0x0460, counting_bytes(16, 5)),
                      uef_chunk(0x0462, counting_bytes(100, 9))}));

    // A new folder, parents included, is created.
    EXPECT_EQ(run({kxlist, "-x", "new/deeper", "menu.gba"}).status, 0);
    EXPECT_EQ(read_file(dir / "new/deeper/ROCKS.ssd"), counting_bytes(300, 1));
}

TEST_F(Kxlist, HostileNamesNeverLeaveTheFolder) {
    KX_SKIP_ON_WINDOWS("symbolic links");
    bytes image = image_bytes(counting_bytes(16, 0), 0, 5,
                              {{"../../evil ", 1, {1}},
                               {"/tmp/abs   ", 1, {2}},
                               {".hidden    ", 1, {3}},
                               {std::string(11, '\0'), 1, {4}},
                               {"link       ", 1, {5}}});
    write_file(dir / "hostile.gba", image);
    std::filesystem::create_directories(dir.path() / "x");
    std::filesystem::create_symlink("../victim", dir.path() / "x/link.ssd");
    auto r = run({kxlist, "-x", "x", "hostile.gba"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path() / "x")) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"_._.__evil.ssd", "_hidden.ssd", "_tmp_abs.ssd",
                                               "game-4.ssd", "link-2.ssd", "link.ssd"}));
    EXPECT_FALSE(file_exists(dir / "victim"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "x/link.ssd"));
}

TEST_F(Kxlist, ProblemsGiveStatusOne) {
    build();
    bytes image = read_file(dir / "menu.gba");
    image[0] ^= 0xff;  // no longer the ROM
    image[12] = 7;     // UEF count
    write_file(dir / "bad.gba", concat({image, {0xee}}));
    auto r = run({kxlist, "bad.gba"});
    EXPECT_EQ(r.status, 1);
    std::string tail = r.out.substr(r.out.find("counts in the header"));
    EXPECT_EQ(tail,
              "counts in the header: 7 uef, 2 ssd; records found: 1 uef, 2 ssd; image size 569 "
              "bytes\n"
              "problem: the image does not begin with the ROM bbc.gba (its last four bytes aside)\n"
              "problem: 1 bytes at offset 568 after the last record do not form a record\n"
              "problem: the count fields say 7 save states and 2 disc images, the image holds 1 "
              "and 2\n");

    auto usage = run({kxlist, "-i", "bbc.gba", "-s", "16", "menu.gba"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err.rfind("Usage: ", 0), 0u);
}

TEST_F(Kxlist, LargeImagesAreFlaggedByBothPrograms) {
    // A ROM of nearly 32 MiB: the image passes the cartridge's size by its one game.
    std::filesystem::path big_rom = dir.path() / "big.gba";
    write_file(big_rom.string(), {});
    std::filesystem::resize_file(big_rom, 32 * 1024 * 1024 - 16);
    auto built = run({kxappend, "-i", "big.gba", "-o", "big-menu.gba", "games/ROCKS.ssd"});
    EXPECT_EQ(built.status, 0);
    EXPECT_EQ(built.out,
              "Appending 300 bytes of ROCKS       (games/ROCKS.ssd)\n"
              "Warning: big-menu.gba is 33554752 bytes, too large for a GBA cartridge (at most "
              "33554432).\n");
    auto listed = run({kxlist, "-i", "big.gba", "big-menu.gba"});
    EXPECT_EQ(listed.status, 1);
    EXPECT_NE(listed.out.find("problem: the image is 33554752 bytes, too large for a GBA "
                              "cartridge (at most 33554432 bytes)\n"),
              std::string::npos);
}

}  // namespace
