// End-to-end runs of the built kxappend given a game image where the ROM goes: the image's games
// are kept as they were and the new ones follow, in place too; a ROM, whatever its tail, is never
// taken for an image.
#include <gtest/gtest.h>

#include <random>

#include "image_fixtures.hpp"
#include "input_fixtures.hpp"
#include "test_support.hpp"

namespace {

const std::string program = KXAPPEND_PATH;

class KxappendImageInput : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(dir / "bbc.gba", rom_with_header(4096));
        write_file(dir / "ROCKS.ssd", dfs_image("ROCKS", 0, 800, {}, 2048));
        write_file(dir / "b.ssd", {1, 2, 3});
        write_file(dir / "maze.uef", model_b_state());
        write_text(dir / "kxkeys.cfg", "ROCKS.ssd Z X : / 13 32 . 12 4 3 1 2 3 4\n");
    }

    run_result run(std::vector<std::string> args) {
        return run_without_name_hint(program, std::move(args), dir.path().string());
    }

    temp_dir dir;
};

TEST_F(KxappendImageInput, AnImageKeepsItsGamesAndTheNewOnesFollow) {
    // The same image made in two runs, in place or not, as in one.
    ASSERT_EQ(run({"-o", "all.gba", "./ROCKS.ssd", "./maze.uef", "./b.ssd"}).status, 0);
    ASSERT_EQ(run({"-o", "menu.gba", "./ROCKS.ssd", "./maze.uef"}).status, 0);
    const bytes menu = read_file(dir / "menu.gba");

    auto added = run({"-i", "menu.gba", "-o", "new.gba", "./b.ssd"});
    EXPECT_EQ(added.status, 0);
    EXPECT_EQ(added.out, "Appending 3 bytes of b           (./b.ssd)\n");
    const std::string kept =
        "kxappend: menu.gba is a game image: its 2 games are kept, and the games given follow\n";
    EXPECT_EQ(added.err.substr(0, kept.size()), kept);
    EXPECT_EQ(first_difference(read_file(dir / "all.gba"), read_file(dir / "new.gba")), "");
    EXPECT_EQ(read_file(dir / "menu.gba"), menu);

    auto in_place = run({"-i", "menu.gba", "-o", "menu.gba", "./b.ssd"});
    EXPECT_EQ(in_place.status, 0) << in_place.err;
    EXPECT_EQ(first_difference(read_file(dir / "all.gba"), read_file(dir / "menu.gba")), "");

    // Kept as they were: keys and settings from the first run, whatever the key file says now.
    write_text(dir / "kxkeys.cfg", "ROCKS.ssd a b c d e f g h i j 0 0 0 0\n");
    ASSERT_EQ(run({"-i", "menu.gba", "-o", "again.gba", "./b.ssd"}).status, 0);
    bytes again = read_file(dir / "again.gba");
    const bytes before = read_file(dir / "menu.gba");
    ASSERT_GT(again.size(), before.size());
    // All but the count fields (the ROM's last four bytes), which grew.
    EXPECT_EQ(again[4092], 1);  // maze
    EXPECT_EQ(again[4094], 3);  // ROCKS and b twice
    std::copy(before.begin() + 4092, before.begin() + 4096, again.begin() + 4092);
    EXPECT_EQ(first_difference(before, bytes(again.begin(), again.begin() + before.size())), "");
}

TEST_F(KxappendImageInput, NoRomIsTakenForAnImage) {
    auto ordinary = [&](const bytes& rom, const char* what) {
        write_file(dir / "rom.gba", rom);
        auto r = run({"-i", "rom.gba", "-o", "out.gba", "./b.ssd"});
        EXPECT_EQ(r.status, 0) << what;
        EXPECT_EQ(r.err.find("is a game image"), std::string::npos) << what << r.err;
        EXPECT_EQ(first_difference(read_file(dir / "out.gba"),
                                   image_bytes(rom, 0, 1, {{"b          ", 1, {1, 2, 3}}})),
                  "")
            << what;
    };
    bytes zero_tail = rom_with_header(8192);
    std::fill(zero_tail.begin() + 4096, zero_tail.end(), 0);
    ordinary(zero_tail, "a zero-filled end");
    bytes ff_tail = rom_with_header(8192);
    std::fill(ff_tail.begin() + 4096, ff_tail.end(), 0xff);
    ordinary(ff_tail, "an 0xFF-filled end");
    bytes last_zero = rom_with_header(4096);
    std::fill(last_zero.end() - 4, last_zero.end(), 0);
    ordinary(last_zero, "the last four bytes zero");
    std::mt19937 random(11);
    for (int i = 0; i < 20; ++i) {
        bytes rom(64 + random() % 4096);
        for (uint8_t& b : rom) {
            b = static_cast<uint8_t>(random());
        }
        ordinary(rom, "a random ROM");
    }
}

TEST_F(KxappendImageInput, TheRomItselfIsNeverTheOutput) {
    const bytes rom = read_file(dir / "bbc.gba");
    auto r = run({"-i", "bbc.gba", "-o", "bbc.gba", "./b.ssd"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Refusing to write bbc.gba: it is the same file as the input bbc.gba.\n");
    EXPECT_EQ(read_file(dir / "bbc.gba"), rom);
}

TEST_F(KxappendImageInput, AnImageThatFitsTwoRomsIsRefused) {
    // The one disc is itself an image that ends where the outer one ends.
    bytes inner = image_bytes(counting_bytes(8, 0), 0, 1, {{"IN         ", 1, {1, 2, 3, 4}}});
    const bytes menu = image_bytes(counting_bytes(16, 0), 0, 1, {{"OUTER      ", 1, inner}});
    write_file(dir / "menu.gba", menu);
    auto r = run({"-i", "menu.gba", "-o", "menu.gba", "./b.ssd"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "kxappend: menu.gba is a game image whose records fit a ROM of 16 or 60 bytes: "
              "which games it holds cannot be told, so nothing is written\n");
    EXPECT_EQ(read_file(dir / "menu.gba"), menu);
}

}  // namespace
