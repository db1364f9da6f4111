// End-to-end runs of the built kxappend: what it adds on standard error to say why, and how it
// reads the games it is given.
#include <gtest/gtest.h>

#include "image_fixtures.hpp"
#include "test_support.hpp"
#include "uef_builder.hpp"

namespace {

const std::string program = KXAPPEND_PATH;

class KxappendMessages : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(dir / "bbc.gba", counting_bytes(16, 0));
        write_file(dir / "B.ssd", {1, 2, 3});
    }

    run_result run(std::vector<std::string> args, run_options options = {}) {
        args.insert(args.begin(), program);
        if (options.cwd.empty())
            options.cwd = dir.path().string();
        return run_program(args, options);
    }

    temp_dir dir;
};

TEST_F(KxappendMessages, ProblemWithTheDataIsFollowedByItsReason) {
    struct reason_case {
        const char* file;
        bytes content;  // empty: the file is not made
        std::string reason;
    };
    const bytes regs = counting_bytes(16, 1);
    const reason_case cases[] = {
        {"none.ssd", {}, "cannot be opened: No such file or directory"},
        {"text.uef", text_bytes("hello, world\n"),
         "not a UEF file (it does not begin with \"UEF File!\")"},
        {"cut.uef", uef_builder().chunk_with_length(0x0460, 1000, regs).data(),
         "damaged at byte 12: a chunk runs past the end of the file"},
        {"late.uef", uef_builder().chunk(0x0461, {1}).chunk_with_length(0x0460, 99, regs).data(),
         "damaged at byte 19: a chunk runs past the end of the file"},
        {"other.uef", uef_builder().chunk(0x0461, {1}).chunk(0x0463, {2}).data(),
         "a UEF file without the chunks of a save state"},
    };
    for (const auto& c : cases) {
        if (!c.content.empty()) {
            write_file(dir / c.file, c.content);
        }
        auto r = run({"-o", "out.gba", std::string("./") + c.file, "./B.ssd"});
        EXPECT_EQ(r.status, 0) << c.file;
        EXPECT_EQ(r.out, "Skipping ./" + std::string(c.file) +
                             " - problem with the data.\n"
                             "Appending 3 bytes of B           (./B.ssd)\n")
            << c.file;
        EXPECT_EQ(without_warnings(r.err),
                  "kxappend: ./" + std::string(c.file) + ": " + c.reason + "\n")
            << c.file;
    }
}

TEST_F(KxappendMessages, EarlyStopsSayWhichFileAndWhy) {
    write_file(dir / "short.gba", {1, 2, 3});
    struct stop_case {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    };
    const std::string open_lines = "Couldn't open input or output files.\nDo the files ";
    const stop_case cases[] = {
        {{"-o", "nodir/m.gba", "./B.ssd"},
         open_lines + "bbc.gba and nodir/m.gba exist?\n",
         "kxappend: nodir/m.gba: No such file or directory\n"},
        {{"-i", "none.gba", "-o", "m.gba", "./B.ssd"},
         open_lines + "none.gba and m.gba exist?\n",
         "kxappend: none.gba: No such file or directory\n"},
        {{"-i", "short.gba", "-o", "m.gba", "./B.ssd"},
         "Unable to seek to -4\n",
         "kxappend: short.gba is 3 bytes long: an emulator ROM has at least 4 bytes, the last 4 "
         "of which the game counts replace\n"},
    };
    for (const auto& c : cases) {
        auto r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(file_exists(dir / "m.gba"));
    }
}

TEST_F(KxappendMessages, WarningsLeaveTheStatusAlone) {
    std::filesystem::create_directories(dir.path() / "a");
    std::filesystem::create_directories(dir.path() / "b");
    write_file(dir / "a/ROCKS.ssd", {1});
    write_file(dir / "b/ROCKS.ssd", {2});
    write_file(dir / "Galaxy.ssd", {3});
    write_file(dir / "Maze.ssd", {4});
    struct warning_case {
        std::vector<std::string> args;
        std::string err;
    };
    const warning_case cases[] = {
        // A key file asked for by name and missing; the default one missing says nothing.
        {{"-k", "nokeys.cfg", "./B.ssd"},
         "kxappend: warning: nokeys.cfg: No such file or directory; the games keep the default "
         "keys\n"},
        {{"./B.ssd"}, ""},
        // Games stored under one name, each group named once.
        {{"a/ROCKS.ssd", "./B.ssd", "b/ROCKS.ssd", "a/ROCKS.ssd", "./B.ssd"},
         "kxappend: warning: 2 games are stored under the name \"B\": ./B.ssd, ./B.ssd\n"
         "kxappend: warning: 3 games are stored under the name \"ROCKS\": a/ROCKS.ssd, "
         "b/ROCKS.ssd, a/ROCKS.ssd\n"},
        // A name that keeps its extension: said once, with the first such name.
        {{"./B.ssd", "Galaxy.ssd", "Maze.ssd"},
         "kxappend: Galaxy.ssd is stored under the name \"Galaxy.ssd\", extension and all, as a "
         "game named without a folder is; give it as ./Galaxy.ssd, or give its folder or a "
         "response file, to store the name without it\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-o", "m.gba"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = run(args);
        EXPECT_EQ(r.status, 0) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(file_exists(dir / "m.gba"));
    }
}

TEST_F(KxappendMessages, ControlBytesInNamesAreShownEscaped) {
    KX_SKIP_ON_WINDOWS("file names with control characters");
    const std::string hostile = "\x1b]2;owned\x07\x1b[2J.ssd";
    write_file(dir / hostile, {1});
    write_text(dir / "kxkeys.cfg", hostile + " a b c d e f g h i j\n");
    auto r = run({"-o", "m.gba", "./" + hostile, "./gone\x1b[2J.ssd"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Found key entry for \\x1b]2;owned\\x07\\x1b[2J.ssd\n"
              "Appending 1 bytes of \\x1b]2;owned\\x07\\x1b (./\\x1b]2;owned\\x07\\x1b[2J.ssd)\n"
              "Skipping ./gone\\x1b[2J.ssd - problem with the data.\n");
    EXPECT_EQ(r.err, "kxappend: ./gone\\x1b[2J.ssd: cannot be opened: No such file or directory\n");
    // The record keeps the bytes themselves.
    bytes image = read_file(dir / "m.gba");
    EXPECT_EQ(std::string(image.begin() + 16 + 4, image.begin() + 16 + 15), hostile.substr(0, 11));
}

}  // namespace
