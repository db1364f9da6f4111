// End-to-end runs of the built kxappend: command line, image bytes, messages and statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "image_fixtures.hpp"
#include "test_support.hpp"

namespace {

// Tests start the program by this path, and both the usage text and the option parser's messages
// repeat it as the program was called. The program's other messages begin with plain "kxappend: ".
const std::string program = KXAPPEND_PATH;

// Compared with standard output character for character, so a change to the program's help text
// has to be made here too.
std::string usage() {
    return "Kestrix command line append program. Use to add games to Kestrix emulator.\n"
           "Example:\n  " +
           program +
           " -i bbc.gba -o menu.gba *.uef *.ssd \n"
           "Usage : " +
           program +
           " [OPTIONS ... ] file ...  \n"
           "Where OPTIONS are:\n"
           "  -o FILE                Output to FILE.\n"
           "  -i FILE                Emulator input FILE (default bbc.gba)\n"
           "  -k FILE                Keyboard configuration is in FILE (default kxkeys.cfg)\n"
           "  --split                Write one image per 32 MiB cartridge the games need,\n"
           "                         numbered before FILE's extension: menu-1.gba, ...\n"
           "  --help                 Show this text and end.\n"
           "  --version              Show the version and end.\n"
           "\nEach file may be a Single Sided Disc (.ssd) image or a BeebEm UEF save state\n"
           "(.uef or .uefstate); the format is guessed by file extension.  UEF states are\n"
           "stripped and only used blocks are appended to the output.  A folder or a .zip\n"
           "archive stands for the .ssd, .uef and .uefstate files in it, in name order, and\n"
           "@FILE for the games listed in FILE, one path per line, relative to FILE's\n"
           "folder.  A game named without a folder (ROCKS.ssd) keeps its extension in the\n"
           "menu; ./ROCKS.ssd does not.  By default the file `kxkeys.cfg' is checked for\n"
           "keyboard definitions but this can be changed with the -k switch.\n";
}

// The ROM is 16 bytes, a multiple of 4, so the first record starts at byte 16. It is too short for
// a cartridge header, and the games are no real discs, so a run that gets as far as reading them
// also prints warnings. Tests about other messages either drop those with without_warnings or
// don't look at standard error.
class KxappendRun : public ::testing::Test {
  protected:
    void SetUp() override {
        rom = counting_bytes(16, 0x00);
        write_file(dir / "bbc.gba", rom);
        std::filesystem::create_directory(dir.path() / "disks");
        write_file(dir / "disks/GAME.ssd", counting_bytes(10, 0xa0));
        write_file(dir / "disks/B.ssd", {1, 2, 3});
    }

    // Puts the program's path in front as the first argument and runs in the temporary folder,
    // unless the caller has chosen another one. The games are thus found by relative names such as
    // disks/B.ssd.
    run_result run(std::vector<std::string> args, run_options options = {}) {
        args.insert(args.begin(), program);
        if (options.cwd.empty())
            options.cwd = dir.path().string();
        return run_program(args, options);
    }

    temp_dir dir;
    bytes rom;
};

// These two must match the files written in SetUp. The name field is 11 characters wide, so "GAME"
// is followed by seven spaces.
const expected_record game_record{"GAME       ", 1, counting_bytes(10, 0xa0)};
const expected_record b_record{"B          ", 1, {1, 2, 3}};

TEST_F(KxappendRun, WorkedExampleGivesExactBytes) {
    auto r = run({"-o", "out.gba", "disks/GAME.ssd"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Appending 10 bytes of GAME        (disks/GAME.ssd)\n");
    // The checks' warnings change nothing in the image.
    EXPECT_EQ(r.err,
              "kxappend: warning: bbc.gba: the ROM is 16 bytes, too short for a cartridge header "
              "(190 bytes)\n"
              "kxappend: warning: disks/GAME.ssd: the image is 10 bytes, too short for a DFS "
              "catalogue (512 bytes)\n");
    // The first 12 bytes of the ROM are kept and its last 4 become 00 00 01 00, the 1 being the
    // single game. The record follows: the length 10 with its low byte first, the 11-byte name and
    // the rest of the 36-byte header, then the data and two zero bytes that bring 10 up to 12. In
    // all 16 + 36 + 12 = 64 bytes. They are written out here rather than built by image_bytes, so
    // that an error in that helper can't hide one in the program.
    bytes expected = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x00,
                      0x00, 0x01, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x47, 0x41, 0x4d, 0x45, 0x20, 0x20,
                      0x20, 0x20, 0x20, 0x20, 0x20, 0x00, 0x0c, 0x2e, 0x20, 0x0d, 0x5a, 0x58, 0x3a,
                      0x2f, 0x04, 0x03, 0x00, 0x01, 0x80, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
                      0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0x00, 0x00};
    EXPECT_EQ(first_difference(expected, read_file(dir / "out.gba")), "");
    // The full listing also shows that no temporary file is left behind.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"bbc.gba", "disks", "out.gba"}));
}

TEST_F(KxappendRun, SecondRecordFollowsWithItsOwnAlignment) {
    auto r = run({"-o", "out.gba", "disks/GAME.ssd", "disks/B.ssd"});
    EXPECT_EQ(r.status, 0);
    bytes image = read_file(dir / "out.gba");
    // 16 bytes of ROM, then 36 + 12 for GAME and 36 + 4 for B, as 3 data bytes are padded to 4.
    ASSERT_EQ(image.size(), 104u);
    EXPECT_EQ(first_difference(image_bytes(rom, 0, 2, {game_record, b_record}), image), "");
}

TEST_F(KxappendRun, AlignmentCountsFromFirstRecordWhateverTheRomSize) {
    // With 18 bytes of ROM the records start at an offset that isn't a multiple of 4. Padding
    // counted from the start of the file would then differ from padding counted from the first
    // record.
    const size_t rom_sizes[] = {4, 18};
    for (size_t rom_size : rom_sizes) {
        bytes odd_rom = counting_bytes(rom_size, 0x40);
        write_file(dir / "odd.gba", odd_rom);
        std::vector<expected_record> records;
        std::vector<std::string> args = {"-i", "odd.gba", "-o", "out.gba"};
        // Covers each remainder of a division by 4: lengths 0 to 4 need 0, 3, 2, 1 and 0 bytes of
        // padding.
        for (size_t length : {0, 1, 2, 3, 4}) {
            std::string name = "L";
            name += std::to_string(length);  // not "L" + ...: a GCC 12 -Wrestrict false alarm
            write_file(dir / (name + ".ssd"), counting_bytes(length, 0x10));
            // The "./" makes the program drop the extension, so the name in the record is "L0" and
            // nine spaces, not "L0.ssd".
            args.push_back("./" + name + ".ssd");
            records.push_back({name + "         ", 1, counting_bytes(length, 0x10)});
        }
        auto r = run(args);
        EXPECT_EQ(r.status, 0);
        bytes image = read_file(dir / "out.gba");
        EXPECT_EQ(first_difference(image_bytes(odd_rom, 0, 5, records), image), "")
            << "ROM of " << rom_size;
        // 36 + 40 + 40 + 40 + 40 record bytes after the ROM.
        EXPECT_EQ(image.size(), rom_size + 196) << "ROM of " << rom_size;
    }
}

TEST_F(KxappendRun, EarlyStopsCreateNothing) {
    struct stop_case {
        const char* what;
        std::vector<std::string> args;
        std::string out;
        // When true, `err` is not used, and standard error is merely checked to begin with the
        // program's path.
        bool parser_message;
        std::string err;  // the reason given before the usage text, when not the parser's
    };
    const std::string no_output = "kxappend: no output given: -o FILE is required\n";
    // On Windows the reason goes on to say how to make a shortcut to drop games on.
    const std::string shortcut =
        on_windows ? "kxappend: to drop games on kxappend, make a shortcut to kxappend.exe whose "
                     "target ends in the options, such as -i C:\\kestrix\\bbc.gba -o "
                     "C:\\kestrix\\menu.gba, and drop the games on the shortcut "
                     "(README-Windows.txt says how)\n"
                   : "";
    // "No files to append" comes before the usage text when there is no file argument, whether or
    // not -o is given. With a file but no output, the usage text stands alone and the reason goes
    // to standard error. In the Windows-style case both slash arguments are reported, in the order
    // given, before the missing output.
    const stop_case cases[] = {
        {"no arguments", {}, "No files to append\n" + usage(), false, shortcut},
        {"only options", {"-o", "out.gba"}, "No files to append\n" + usage(), false, shortcut},
        {"no output", {"disks/GAME.ssd"}, usage(), false, no_output + shortcut},
        {"a Windows-style option",
         {"/O", "out.gba", "disks/GAME.ssd", "/i:bbc.gba"},
         usage(),
         false,
         "kxappend: unknown option /O (options begin with -)\n"
         "kxappend: unknown option /i:bbc.gba (options begin with -)\n" +
             no_output + shortcut},
        {"unknown option", {"-o", "out.gba", "-x", "disks/GAME.ssd"}, usage(), true, ""},
        {"missing value", {"disks/GAME.ssd", "-o"}, usage(), true, ""},
    };
    for (const auto& c : cases) {
        auto r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
        if (c.parser_message) {
            // The wording after the path belongs to the option parser and can differ between C
            // libraries, so it isn't compared. Finding the prefix at position 0 is a test for
            // "starts with".
            EXPECT_EQ(r.err.rfind(program + ": ", 0), 0u) << c.what << ": " << r.err;
        } else {
            EXPECT_EQ(r.err, c.err) << c.what;
        }
        EXPECT_FALSE(file_exists(dir / "out.gba")) << c.what;
    }
}

TEST_F(KxappendRun, OptionFormsGiveTheSameImage) {
    // The last form repeats its options: the later -i and -o win, so missing.gba need not exist
    // and other.gba must not appear. The others join a value to its option and put an option
    // between two files.
    const std::vector<std::string> forms[] = {
        {"-o", "out.gba", "disks/GAME.ssd", "disks/B.ssd"},
        {"-oout.gba", "disks/GAME.ssd", "disks/B.ssd"},
        {"disks/GAME.ssd", "-o", "out.gba", "disks/B.ssd"},
        {"-o", "other.gba", "-i", "missing.gba", "-ibbc.gba", "-oout.gba", "disks/GAME.ssd",
         "disks/B.ssd"},
    };
    bytes expected = image_bytes(rom, 0, 2, {game_record, b_record});
    for (const auto& args : forms) {
        // Without this, a form that wrote nothing would pass on the image left by the form before
        // it.
        std::filesystem::remove(dir / "out.gba");
        auto r = run(args);
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_EQ(first_difference(expected, read_file(dir / "out.gba")), "") << args[0];
        EXPECT_FALSE(file_exists(dir / "other.gba"));
    }
}

TEST_F(KxappendRun, PosixlyCorrectStopsAtFirstFileArgument) {
    run_options options;
    // With this variable set, getopt takes the first argument that isn't an option as the end of
    // the options. Here "-o" and "out.gba" become file names, no output is given, and the run ends
    // with the usage text.
    options.env = {"POSIXLY_CORRECT=1"};
    auto r = run({"disks/GAME.ssd", "-o", "out.gba"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, usage());
    EXPECT_FALSE(file_exists(dir / "out.gba"));
}

TEST_F(KxappendRun, DoubleDashMakesDashNamesFileArguments) {
    write_file(dir / "-dash.ssd", {9, 9, 9, 9});
    auto r = run({"-o", "out.gba", "--", "-dash.ssd"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Appending 4 bytes of -dash.ssd (-dash.ssd)\n");
    // A name that keeps its extension is filled up with zero bytes, not spaces: 9 characters and
    // two zeros make 11. The explicit length is needed because a string made from the literal
    // alone would end at the first zero.
    expected_record dash{std::string("-dash.ssd\0\0", 11), 1, {9, 9, 9, 9}};
    EXPECT_EQ(first_difference(image_bytes(rom, 0, 1, {dash}), read_file(dir / "out.gba")), "");
}

TEST_F(KxappendRun, SkippedArgumentsLeaveNoTraceAndAreNotCounted) {
    write_text(dir / "readme.txt", "hello");
    auto r = run({"-o", "out.gba", "disks/GAME.ssd", "readme.txt", "missing.ssd", "missing.uef",
                  "disks/B.ssd"});
    // The status is 0 although three arguments were skipped, since at least one game was appended.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Appending 10 bytes of GAME        (disks/GAME.ssd)\n"
              "Skipping readme.txt - unsupported file type.\n"
              "Skipping missing.ssd - problem with the data.\n"
              "Skipping missing.uef - problem with the data.\n"
              "Appending 3 bytes of B           (disks/B.ssd)\n");
    // The expected image is the one for the two good games alone: the count is 2, and B follows
    // GAME directly although the skipped files stood between them.
    EXPECT_EQ(first_difference(image_bytes(rom, 0, 2, {game_record, b_record}),
                               read_file(dir / "out.gba")),
              "");
}

TEST_F(KxappendRun, RunThatAppendsNoGameCommitsNothing) {
    // As a mistyped wildcard arrives: unexpanded, naming no file.
    const std::vector<std::string> games = {"gmaes/*.ssd", "nothing.uef", "uef"};
    const std::string skipped =
        "Skipping gmaes/*.ssd - problem with the data.\n"
        "Skipping nothing.uef - problem with the data.\n"
        "Skipping uef - unsupported file type.\n";
    // Holds a real game, so a run that wrote out an image without games would be seen to have
    // changed it.
    const bytes old_image = image_bytes(rom, 0, 1, {b_record});
    struct empty_case {
        const char* what;
        bool existing;
        std::string last_line;
    };
    const empty_case cases[] = {
        {"over an existing image", true,
         "kxappend: no game was appended, so out.gba is left as it was\n"},
        {"into a fresh path", false, "kxappend: no game was appended, so out.gba is not written\n"},
    };
    for (const auto& c : cases) {
        // Each case sets up its own starting state, so their order doesn't matter.
        std::filesystem::remove(dir.path() / "out.gba");
        if (c.existing) {
            write_file(dir / "out.gba", old_image);
        }
        std::vector<std::string> args = {"-o", "out.gba"};
        args.insert(args.end(), games.begin(), games.end());
        auto r = run(args);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.out, skipped) << c.what;
        EXPECT_EQ(without_warnings(r.err),
                  "kxappend: gmaes/*.ssd: No such file or folder\n"
                  "kxappend: nothing.uef: No such file or folder\n"
                  "kxappend: uef: No such file or folder\n" +
                      c.last_line)
            << c.what;
        EXPECT_EQ(file_exists(dir / "out.gba"), c.existing) << c.what;
        if (c.existing) {
            EXPECT_EQ(read_file(dir / "out.gba"), old_image) << c.what;
        }
        // bbc.gba and disks are there from the start, and out.gba makes three when it existed
        // before the run.
        EXPECT_EQ(dir.entries().size(), c.existing ? 3u : 2u) << c.what;  // no temporary file
    }
}

// A file named twice isn't merged into one record: the count is 2, and the data is stored twice.
TEST_F(KxappendRun, SameFileTwiceGivesTwoRecords) {
    auto r = run({"-o", "out.gba", "disks/B.ssd", "disks/B.ssd"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(
        first_difference(image_bytes(rom, 0, 2, {b_record, b_record}), read_file(dir / "out.gba")),
        "");
}

TEST_F(KxappendRun, EmptyDiscImageIsAHeaderAlone) {
    // A length of 0 needs no padding, so the record is its 36 header bytes and nothing more.
    write_file(dir / "empty.ssd", {});
    auto r = run({"-o", "out.gba", "./empty.ssd"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Appending 0 bytes of empty       (./empty.ssd)\n");
    EXPECT_EQ(first_difference(image_bytes(rom, 0, 1, {{"empty      ", 1, {}}}),
                               read_file(dir / "out.gba")),
              "");
}

TEST_F(KxappendRun, UnusableGameFilesAreSkippedWithoutHanging) {
    KX_SKIP_ON_WINDOWS("FIFOs");
    std::filesystem::create_directory(dir.path() / "folder.ssd");
    // Opening a pipe for reading normally waits until something opens it for writing, and nothing
    // here does. A program that simply opened it would hang the test.
    ASSERT_TRUE(make_fifo(dir / "pipe.ssd"));
    // Sparse: one byte more than the 32-bit length field can hold.
    {
        std::filesystem::path big = dir.path() / "big.ssd";
        write_file(big.string(), {});
        // 0x100000000 is 4294967296, one more than the largest 32-bit value. resize_file needs a
        // file that already exists, hence the empty one written first; growing it this way takes
        // little disk space where sparse files are supported.
        std::filesystem::resize_file(big, 0x100000000ull);
    }
    // The link's name ends in .ssd, so it isn't refused for its type, and the program has to
    // notice what it points to.
    std::filesystem::create_symlink("/dev/null", dir.path() / "device.ssd");
    // The good game comes last to show that none of the unusable ones before it ends the run.
    auto r =
        run({"-o", "out.gba", "folder.ssd", "pipe.ssd", "big.ssd", "device.ssd", "disks/B.ssd"});
    EXPECT_EQ(r.status, 0);
    // The folder stands for the games in it: none.
    EXPECT_EQ(r.out,
              "Skipping pipe.ssd - problem with the data.\n"
              "Skipping big.ssd - problem with the data.\n"
              "Skipping device.ssd - problem with the data.\n"
              "Appending 3 bytes of B           (disks/B.ssd)\n");
    EXPECT_EQ(without_warnings(r.err),
              "kxappend: pipe.ssd: not a regular file\n"
              "kxappend: big.ssd: too large for a game record (4294967296 bytes, at most "
              "4294967295)\n"
              "kxappend: device.ssd: cannot be opened: Is a device, not a file\n");
    EXPECT_EQ(first_difference(image_bytes(rom, 0, 1, {b_record}), read_file(dir / "out.gba")), "");
}

TEST_F(KxappendRun, RomOfFourBytesIsReplacedByTheCounts) {
    // The smallest ROM the counts fit into: none of its four bytes are left in the image.
    write_file(dir / "four.gba", {0xde, 0xad, 0xbe, 0xef});
    auto r = run({"-i", "four.gba", "-o", "out.gba", "disks/B.ssd"});
    EXPECT_EQ(r.status, 0);
    bytes image = read_file(dir / "out.gba");
    // 4 bytes of counts, 36 of header, 3 of data and 1 of padding. Asserted because the lines
    // below index into the image.
    ASSERT_EQ(image.size(), 44u);
    EXPECT_EQ(bytes(image.begin(), image.begin() + 4), (bytes{0, 0, 1, 0}));
    EXPECT_EQ(image[4], 3);  // length of the first record, at offset 4
}

}  // namespace
