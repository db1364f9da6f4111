// End-to-end runs of kxappend --split: the games in order, each image within a GBA cartridge, and
// no image put in place unless all of them are complete.
#include <gtest/gtest.h>

#include "game_header.hpp"
#include "image_fixtures.hpp"
#include "test_support.hpp"

namespace {

// Checks how games are divided over cartridge-sized images by giving the program ROMs and games
// whose sizes fall just on or beyond the limit. Tests put their games in the subfolder g and
// expect output named after -o, with -1, -2 and so on before the extension once more than one
// image is needed. The expected images are built separately from the same ROM and records and
// compared byte by byte. A record here is 36 bytes of header plus the data, padded to a multiple
// of 4, which is the arithmetic behind the sizes chosen.
const std::string program = KXAPPEND_PATH;
constexpr uint64_t cart = gba_cartridge_size;
constexpr uint64_t mib = 1024 * 1024;

class KxappendSplit : public ::testing::Test {
  protected:
    void SetUp() override { std::filesystem::create_directory(dir.path() / "g"); }

    run_result run(std::vector<std::string> args, run_options options = {}) {
        args.insert(args.begin(), program);
        options.cwd = dir.path().string();
        return run_program(args, options);
    }

    // A file of `size` zero bytes that takes no room on the disk.
    void sparse_file(const std::string& name, uint64_t size) {
        write_file(dir / name, {});
        std::filesystem::resize_file(dir.path() / name, size);
    }

    temp_dir dir;
};

// Fills the 11-character name field with spaces. The name must have at most 11 characters, because
// the unsigned subtraction would wrap round for a longer one.
std::string record_name(const std::string& name) {
    return name + std::string(11 - name.size(), ' ');
}

TEST_F(KxappendSplit, TheLastGameThatFitsStaysAndTheFirstThatDoesNotBeginsTheNext) {
    struct boundary_case {
        const char* what;
        uint64_t room;  // record bytes a cartridge holds after the ROM
        std::vector<size_t> data_sizes;
        std::vector<std::vector<size_t>> parts;  // the games of each image
        // The size is cut, not rounded, to one decimal: an image 160 bytes short of 32 MiB shows
        // as 31.9.
        std::vector<const char*> mib_shown;      // the size of each, as the run shows it
    };
    const boundary_case cases[] = {
        // 136 + 64 bytes of records make the image exactly the cartridge's size; 40 more do not.
        {"exactly a cartridge", 200, {100, 28, 1}, {{0, 1}, {2}}, {"32.0", "31.9"}},
        // 158 bytes and 37 fit 198, but not with the alignment bytes: 160 + 40.
        {"alignment bytes count", 198, {122, 1}, {{0}, {1}}, {"31.9", "31.9"}},
    };
    for (const boundary_case& c : cases) {
        SCOPED_TRACE(c.what);
        bytes rom(cart - c.room, 0);
        // One nonzero byte marks the start of the ROM, which a comparison could not otherwise tell
        // from the zeros that follow.
        rom[0] = 0x7f;
        write_file(dir / "bbc.gba", rom);
        std::vector<std::string> args = {"--split", "-o", "menu.gba"};
        std::vector<expected_record> records;
        for (size_t i = 0; i < c.data_sizes.size(); ++i) {
            std::string name(1, static_cast<char>('A' + i));
            records.push_back({record_name(name), 1, counting_bytes(c.data_sizes[i], 0x80)});
            write_file(dir / ("g/" + name + ".ssd"), records.back().data);
            args.push_back("g/" + name + ".ssd");
        }
        auto r = run(args);
        EXPECT_EQ(r.status, 0);
        std::string out, err;
        std::vector<std::string> entries = {"bbc.gba", "g"};
        // Builds the expected messages image by image. This equals the order of the arguments
        // because a later game is not moved forward to fill room left in an earlier image.
        for (size_t p = 0; p < c.parts.size(); ++p) {
            std::vector<expected_record> held;
            for (size_t game : c.parts[p]) {
                held.push_back(records[game]);
                out += "Appending " + std::to_string(c.data_sizes[game]) + " bytes of " +
                       records[game].name + " (g/" + records[game].name.substr(0, 1) + ".ssd)\n";
            }
            const std::string name = "menu-" + std::to_string(p + 1) + ".gba";
            // The count covers the games of this image alone, not those of the whole run.
            bytes expected = image_bytes(rom, 0, static_cast<uint16_t>(held.size()), held);
            EXPECT_LE(expected.size(), cart);
            EXPECT_EQ(first_difference(expected, read_file(dir / name)), "") << name;
            err += "kxappend: wrote " + name + ": " + std::to_string(held.size()) +
                   (held.size() == 1 ? " game, " : " games, ") + c.mib_shown[p] + " MiB\n";
            entries.push_back(name);
        }
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(without_warnings(r.err), err);
        EXPECT_EQ(dir.entries(), entries);
        // Removes the images so that the next case starts from a folder holding only bbc.gba and
        // g, as its listing expects.
        for (size_t p = 0; p < c.parts.size(); ++p) {
            std::filesystem::remove(dir.path() / ("menu-" + std::to_string(p + 1) + ".gba"));
        }
    }
}

TEST_F(KxappendSplit, GamesThatFitOneCartridgeMakeTheImageNamed) {
    bytes rom = counting_bytes(16, 0);
    write_file(dir / "bbc.gba", rom);
    write_file(dir / "g/A.ssd", counting_bytes(10, 0xa0));
    // Too large for a cartridge even alone with the ROM: skipped, with the reason.
    sparse_file("g/BIG.ssd", cart - 48);
    auto plain = run({"-o", "plain.gba", "g/A.ssd"});
    write_file(dir / "menu-1.gba", text_bytes("from an earlier run"));
    // The oversized game comes first, yet it neither opens an image of its own nor stops the run.
    // The messages repeat the output path as typed, with its "..", although the file lands beside
    // bbc.gba.
    auto r = run({"--split", "-o", "g/../menu.gba", "g/BIG.ssd", "g/A.ssd"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Skipping g/BIG.ssd - problem with the data.\n"
              "Appending 10 bytes of A           (g/A.ssd)\n");
    EXPECT_EQ(without_warnings(r.err),
              "kxappend: g/BIG.ssd: too large for a GBA cartridge even alone with the ROM (an "
              "image of 33554436 bytes, at most 33554432)\n"
              "kxappend: wrote g/../menu.gba: 1 game, 0.0 MiB; the games fit one cartridge\n");
    EXPECT_TRUE(
        r.err.ends_with("kxappend: warning: g/../menu-1.gba is left as it was: it is not "
                        "one of the images this run wrote\n"));
    // With a single image, --split must give the same bytes as a run without it.
    EXPECT_EQ(first_difference(read_file(dir / "plain.gba"), read_file(dir / "menu.gba")), "");
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"bbc.gba", "g", "menu-1.gba", "menu.gba", "plain.gba"}));
}

TEST_F(KxappendSplit, WithoutSplitTheWarningSaysHowManyCartridgesAndALaterFailureWritesNone) {
    write_file(dir / "bbc.gba", counting_bytes(16, 0));
    sparse_file("g/A.ssd", 8 * mib);
    sparse_file("g/B.ssd", 30 * mib);
    const std::string appending =
        "Appending 8388608 bytes of A           (g/A.ssd)\n"
        "Appending 31457280 bytes of B           (g/B.ssd)\n";
    // 16 + (36 + 8388608) + (36 + 31457280) = 39845976 bytes. Without --split the large image is
    // still written and the status stays 0; only the warning and the advice are added.
    auto whole = run({"-o", "menu", "g/A.ssd", "g/B.ssd"});
    EXPECT_EQ(whole.status, 0);
    EXPECT_EQ(whole.out, appending +
                             "Warning: menu is 39845976 bytes, too large for a GBA cartridge "
                             "(at most 33554432).\n");
    EXPECT_EQ(without_warnings(whole.err),
              "kxappend: the games need 2 GBA cartridges; --split writes one image for each "
              "(menu-1, menu-2, ...)\n");
    // The listing at the end of the test would otherwise include this image.
    std::filesystem::remove(dir.path() / "menu");

    if (on_windows) {
        GTEST_SKIP() << "needs ulimit, which Windows lacks";
    }
    // The second image passes the file-size limit (of 12 or 24 MiB, as the shell counts its
    // blocks) while the first is complete: neither is put in place, and the images of an
    // earlier run stay as they were.
    const bytes old_image = text_bytes("an image from an earlier run");
    write_file(dir / "menu-1", old_image);
    write_file(dir / "menu-2", old_image);
    run_options limited;
    // The first image, a little over 8 MiB, stays under the limit by either block size, and the
    // second, over 30 MiB, exceeds it by either.
    limited.shell_prefix = "ulimit -f 24576; trap '' XFSZ";
    auto r = run({"--split", "-o", "menu", "g/A.ssd", "g/B.ssd"}, limited);
    EXPECT_EQ(r.status, 1);
    // Both games are announced before the failure, and the message names the final path of the
    // second image.
    EXPECT_EQ(r.out, appending + "Error writing menu-2: File too large\n");
    EXPECT_EQ(without_warnings(r.err), "");
    EXPECT_EQ(read_file(dir / "menu-1"), old_image);
    EXPECT_EQ(read_file(dir / "menu-2"), old_image);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"bbc.gba", "g", "menu-1", "menu-2"}));
}

TEST_F(KxappendSplit, AGameImageAsTheRomKeepsItsGamesInTheFirstImageOnly) {
    bytes rom(cart - 200, 0);
    rom[0] = 0x7f;
    write_file(dir / "bbc.gba", rom);
    const expected_record a{record_name("A"), 1, counting_bytes(100, 0x10)};
    const expected_record b{record_name("B"), 1, counting_bytes(28, 0x20)};
    const expected_record c{record_name("C"), 1, counting_bytes(1, 0x30)};
    write_file(dir / "g/A.ssd", a.data);
    write_file(dir / "g/B.ssd", b.data);
    write_file(dir / "g/C.ssd", c.data);
    // Room for 200 bytes remains after the ROM. A takes 136 of them here, so B's 64 fill the first
    // image exactly and C has to begin another.
    ASSERT_EQ(run({"-o", "old.gba", "g/A.ssd"}).status, 0);
    // The first image, begun as menu.gba, takes the mode of the menu-1.gba it replaces.
    write_file(dir / "menu-1.gba", text_bytes("from an earlier run"));
    std::filesystem::permissions(
        dir.path() / "menu-1.gba",
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto r = run({"-i", "old.gba", "--split", "-o", "menu.gba", "g/B.ssd", "g/C.ssd"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Appending 28 bytes of B           (g/B.ssd)\n"
              "Appending 1 bytes of C           (g/C.ssd)\n");
    // Only the end is compared, so other messages may come before these two lines.
    EXPECT_TRUE(
        r.err.ends_with("kxappend: wrote menu-1.gba: 2 games, 32.0 MiB\n"
                        "kxappend: wrote menu-2.gba: 1 game, 31.9 MiB\n"))
        << r.err;
    EXPECT_EQ(first_difference(image_bytes(rom, 0, 2, {a, b}), read_file(dir / "menu-1.gba")), "");
    // The second image starts from the ROM without A: its count is 1 and its size is cart - 200 +
    // 40.
    EXPECT_EQ(first_difference(image_bytes(rom, 0, 1, {c}), read_file(dir / "menu-2.gba")), "");
    if (!on_windows) {
        EXPECT_EQ(mode_of(dir / "menu-1.gba"), 0600u);
    }
}

}  // namespace
