// End-to-end runs of the built kxappend: what it adds on standard error to say why, and how it
// reads the games it is given.
#include <gtest/gtest.h>

#include "image_fixtures.hpp"
#include "test_support.hpp"
#include "uef_builder.hpp"

namespace {

// Runs the built program on small good and bad inputs and compares standard output, standard error
// and exit status in full, so a change to a message's wording or order shows up here.
// KxappendMessages supplies the folder, the ROM, one disc and a run that drops two warnings the
// tiny fixtures would cause everywhere; KxappendArguments adds a way to fill folders for the tests
// of lists and folders. Tests often loop over a table of cases in one folder, so files made by one
// case, m.gba among them, are still there for the next.
const std::string program = KXAPPEND_PATH;
// How kxappend joins a folder and a name that it found itself.
const std::string sep = on_windows ? "\\" : "/";

class KxappendMessages : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(dir / "bbc.gba", counting_bytes(16, 0));
        write_file(dir / "B.ssd", {1, 2, 3});
    }

    // The fixtures are a stand-in ROM and discs of a few bytes: the warnings of the checks
    // inside the files about those are left out, and every other line of standard error kept.
    run_result run(std::vector<std::string> args, run_options options = {}) {
        args.insert(args.begin(), program);
        // The working folder is filled in only when the caller left it empty, so a test can pass
        // options with just a shell prefix and still use relative names.
        if (options.cwd.empty())
            options.cwd = dir.path().string();
        run_result r = run_program(args, options);
        // Only standard error is filtered. A test that joins the two streams finds these lines in
        // r.out and has to expect them there.
        r.err = without_lines(r.err, [](std::string_view line) {
            return line.find("too short for a cartridge header") != std::string_view::npos ||
                   line.find("too short for a DFS catalogue") != std::string_view::npos;
        });
        return r;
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
    // A chunk has a 6-byte header and the first one starts at byte 12. In late.uef a whole chunk
    // with 1 byte of data comes first, so the damaged one is reported at 12 + 6 + 1 = 19. The last
    // file has only whole chunks and so gets past the damage check to the reason about their kind.
    const reason_case cases[] = {
        {"none.ssd", {}, "No such file or folder"},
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
        // The leading "./" keeps standard error free of the hint about names stored with their
        // extension, which is not marked as a warning and would remain after without_warnings.
        // B.ssd follows the bad file to show that the run goes on, and is why the status is 0.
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
    // The missing output folder and the missing ROM print the same line on standard output, and
    // only standard error tells which of the two names failed. A 3-byte ROM does open, but has no
    // room for the four bytes that the counts take over.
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
        // No case makes m.gba, so its absence also shows that a run stopped by its ROM leaves no
        // empty or partial output behind.
        EXPECT_FALSE(file_exists(dir / "m.gba"));
    }
}

TEST_F(KxappendMessages, WarningsLeaveTheStatusAlone) {
    // Folder "a" is also needed for the spelling a/../B.ssd, which a POSIX system resolves only if
    // "a" exists.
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
    // Warnings about one file come before those about one name. Files are listed in the order they
    // first appear and names in sorted order, so a/ROCKS.ssd leads the first kind while "B" leads
    // the second. The two ROCKS.ssd files differ, so three games share the name though only two of
    // them are the same file.
    const warning_case cases[] = {
        // A key file asked for by name and missing; the default one missing says nothing.
        {{"-k", "nokeys.cfg", "./B.ssd"},
         "kxappend: warning: nokeys.cfg: No such file or directory; the games keep the default "
         "keys\n"},
        {{"./B.ssd"}, ""},
        // Games stored under one name, each group named once.
        {{"a/ROCKS.ssd", "./B.ssd", "b/ROCKS.ssd", "a/ROCKS.ssd", "./B.ssd"},
         "kxappend: warning: one file is appended 2 times: a/ROCKS.ssd, a/ROCKS.ssd\n"
         "kxappend: warning: one file is appended 2 times: ./B.ssd, ./B.ssd\n"
         "kxappend: warning: 2 games are stored under the name \"B\": ./B.ssd, ./B.ssd\n"
         "kxappend: warning: 3 games are stored under the name \"ROCKS\": a/ROCKS.ssd, "
         "b/ROCKS.ssd, a/ROCKS.ssd\n"},
        // The same file under two spellings, known by identity.
        {{"./B.ssd", "a/../Maze.ssd", "a/../B.ssd", "./Maze.ssd"},
         "kxappend: warning: one file is appended 2 times: ./B.ssd, a/../B.ssd\n"
         "kxappend: warning: one file is appended 2 times: a/../Maze.ssd, ./Maze.ssd\n"
         "kxappend: warning: 2 games are stored under the name \"B\": ./B.ssd, a/../B.ssd\n"
         "kxappend: warning: 2 games are stored under the name \"Maze\": a/../Maze.ssd, "
         "./Maze.ssd\n"},
        // A name that keeps its extension: said once, with the first such name.
        {{"./B.ssd", "Galaxy.ssd", "Maze.ssd"},
         "kxappend: Galaxy.ssd is stored under the name \"Galaxy.ssd\", extension and all, as a "
         "game named without a folder is, on the command line or in a list; give the folder, or "
         "write it as ." +
             sep + "Galaxy.ssd, to store the name without it\n"},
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
    // The bytes are terminal sequences that would set the window title and clear the screen if
    // printed raw. The 11th byte is the second ESC, so the stored name ends there. The expected
    // output shows that the name is cut to 11 bytes first and escaped afterwards, since cutting
    // the escaped text would leave less of it.
    const std::string hostile = "\x1b]2;owned\x07\x1b[2J.ssd";
    write_file(dir / hostile, {1});
    write_text(dir / "kxkeys.cfg", hostile + " a b c d e f g h i j\n");
    auto r = run({"-o", "m.gba", "./" + hostile, "./gone\x1b[2J.ssd"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Found key entry for \\x1b]2;owned\\x07\\x1b[2J.ssd\n"
              "Appending 1 bytes of \\x1b]2;owned\\x07\\x1b (./\\x1b]2;owned\\x07\\x1b[2J.ssd)\n"
              "Skipping ./gone\\x1b[2J.ssd - problem with the data.\n");
    EXPECT_EQ(r.err, "kxappend: ./gone\\x1b[2J.ssd: No such file or folder\n");
    // The record keeps the bytes themselves.
    bytes image = read_file(dir / "m.gba");
    // A record's name follows its 4-byte length, so these 11 bytes start 4 bytes after the end of
    // the 16-byte ROM.
    EXPECT_EQ(std::string(image.begin() + 16 + 4, image.begin() + 16 + 15), hostile.substr(0, 11));
}

// UTF-8 reads as it is; a C1 control (8-bit terminals take 0x9b for ESC [) and a byte that is
// not UTF-8 are escaped, as kxlist shows paths.
TEST_F(KxappendMessages, PathsBeyondAsciiAreShownAsKxlistShowsThem) {
    KX_SKIP_ON_WINDOWS("file names that are not UTF-8");
    // Some literals below are split because a hex escape takes every hex digit after it: unsplit,
    // "\x9b2J" would read the 2 as part of the escape.
    struct Case {
        std::string file;
        std::string shown;
    } cases[] = {
        {"\xc3\xa9t\xc3\xa9.ssd", "\xc3\xa9t\xc3\xa9.ssd"},
        {"a\xc2\x9b"
         "2J.ssd",
         "a\\xc2\\x9b"
         "2J.ssd"},
        {"b\x9b"
         "2J.ssd",
         "b\\x9b"
         "2J.ssd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // The files are never made, as some file systems refuse such names. The skip line shows
        // the path all the same, and with no game appended the status is 1.
        auto r = run({"-o", "m.gba", "./" + c.file});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Skipping ./" + c.shown + " - problem with the data.\n");
    }
}

}  // namespace

namespace {

class KxappendArguments : public KxappendMessages {
  protected:
    void make_games(const std::string& folder, std::initializer_list<const char*> names) {
        std::filesystem::create_directories(utf8_path(dir / folder));
        // The files hold one byte each, counting up from 1 in the order given, which is why the
        // expected lines say "1 bytes".
        uint8_t next = 1;
        for (const char* name : names) {
            write_file(dir / (folder + "/" + name), {next++});
        }
    }
};

TEST_F(KxappendArguments, ResponseFileLinesAreTypedInItsFolder) {
    make_games("lists", {"ROCKS.ssd", "Galaxy.ssd"});
    make_games("lists/sub/deep", {"Maze.ssd"});
    make_games("lists/more", {"b.ssd", "A.ssd"});
    write_file(dir / "elsewhere.ssd", {9});
    // The list mixes what it must cope with: a UTF-8 byte order mark, which must not become part
    // of the first name, both kinds of line ending, an empty line and one of blanks, a folder, and
    // a last line without an ending.
    write_text(dir / "lists/games.txt",
               "\xef\xbb\xbfROCKS.ssd\r\n"
               "\r\n"
               "./Galaxy.ssd\r\n"
               "  \n"
               "sub/deep/Maze.ssd\n"
               "more\n" +
                   (dir / "elsewhere.ssd"));  // an absolute path, and no final line feed
    auto r = run({"-o", "m.gba", "./B.ssd", "@lists/games.txt", "./B.ssd"});
    EXPECT_EQ(r.status, 0);
    // The list's games take the place of the list argument, between the two B.ssd. Relative lines
    // are joined to the folder of the list, keeping any "./" as written, and the absolute path is
    // left alone. The line "more" turns into that folder's games, sorted.
    EXPECT_EQ(r.out,
              "Appending 3 bytes of B           (./B.ssd)\n"
              "Appending 1 bytes of ROCKS.ssd (lists" +
                  sep +
                  "ROCKS.ssd)\n"
                  "Appending 1 bytes of Galaxy      (lists" +
                  sep +
                  "./Galaxy.ssd)\n"
                  "Appending 1 bytes of Maze        (lists" +
                  sep +
                  "sub/deep/Maze.ssd)\n"
                  "Appending 1 bytes of A           (lists" +
                  sep + "more" + sep +
                  "A.ssd)\n"
                  "Appending 1 bytes of b           (lists" +
                  sep + "more" + sep +
                  "b.ssd)\n"
                  "Appending 1 bytes of elsewhere   (" +
                  (dir / "elsewhere.ssd") +
                  ")\n"
                  "Appending 3 bytes of B           (./B.ssd)\n");
    // The line as written gives the name: ROCKS.ssd keeps its extension, as typed.
    EXPECT_NE(r.err.find("lists" + sep + "ROCKS.ssd is stored under the name \"ROCKS.ssd\""),
              std::string::npos)
        << r.err;
}

TEST_F(KxappendArguments, ResponseFileThatCannotBeReadStopsTheRun) {
    // An output that already exists lets the test see that a failed run neither truncates nor
    // replaces it.
    write_file(dir / "m.gba", {7, 7, 7, 7});
    std::filesystem::create_directories(dir.path() / "folder");
    const std::pair<std::string, std::string> cases[] = {
        {"@missing.txt",
         "kxappend: missing.txt: cannot read the list of games: No such file or directory\n"},
        {"@", "kxappend: : cannot read the list of games: No such file or directory\n"},
    };
    for (const auto& [argument, err] : cases) {
        auto r = run({"-o", "m.gba", "./B.ssd", argument});
        EXPECT_EQ(r.status, 1) << argument;
        // Nothing is printed even for ./B.ssd, which comes before the list: the lists are read
        // before the first game is appended.
        EXPECT_EQ(r.out, "") << argument;
        EXPECT_EQ(r.err, err) << argument;
        EXPECT_EQ(read_file(dir / "m.gba"), (bytes{7, 7, 7, 7})) << argument;
        // The exact listing also catches a temporary file left behind by the failed run.
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"B.ssd", "bbc.gba", "folder", "m.gba"}));
    }
    // A name that begins with "@" is given as a path.
    write_file(dir / "@odd.ssd", {5});
    auto r = run({"-o", "m.gba", "./@odd.ssd"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Appending 1 bytes of @odd        (./@odd.ssd)\n");
}

TEST_F(KxappendArguments, ResponseFileOfAFullImage) {
    // 65535 is the largest number a 16-bit count can hold. Naming one small file that often
    // reaches the limit without making as many files.
    std::string lines;
    for (int i = 0; i < 65535; ++i) {
        lines += "./B.ssd\n";
    }
    write_text(dir / "many.txt", lines);
    auto r = run({"-o", "m.gba", "@many.txt"});
    ASSERT_EQ(r.status, 0);
    bytes image = read_file(dir / "m.gba");
    // The counts replace the last 4 of the ROM's 16 bytes, so 12 are kept. Each record takes a
    // 36-byte header, 3 bytes of data and 1 of padding, which is 40. Bytes 14 and 15 are the disc
    // count, and both are 0xff at 65535.
    EXPECT_EQ(image.size(), 12u + 4 + 65535u * 40);
    EXPECT_EQ(image[14], 0xff);
    EXPECT_EQ(image[15], 0xff);
    // One more game than the count field holds.
    write_text(dir / "many.txt", lines + "./B.ssd\n");
    auto over = run({"-o", "m.gba", "@many.txt"});
    EXPECT_EQ(over.status, 1);
    // The message counts save states and discs apart because each kind has its own field and its
    // own limit.
    EXPECT_EQ(over.out,
              "Too many game files: 0 UEF and 65536 disc images given, at most 65535 of each fit "
              "in the image.\n");
}

TEST_F(KxappendArguments, FolderStandsForItsGamesInByteOrder) {
    const bytes state = uef_builder().chunk(0x0460, {1, 2}).raw({0}).data();
    // The names are given out of order so that creation order cannot pass for sorted order.
    // Capitals sort first, giving A, C, D, b. The text file, the name without an extension and the
    // bare ".ssd" must be left out.
    make_games("games", {"b.ssd", "A.SSD", "readme.txt", "noext", ".ssd"});
    write_file(dir / "games/C.uef", state);
    write_file(dir / "games/D.uefstate", state);
    // A folder is not a game even when its name ends in .ssd, and the game inside games/inner must
    // not turn up, as subfolders are not searched.
    std::filesystem::create_directories(dir.path() / "games/sub.ssd");
    make_games("games/inner", {"deep.ssd"});
    std::filesystem::create_directories(dir.path() / "empty");
    struct folder_case {
        std::string argument;
        std::string prefix;  // of each game's path
    };
    // A separator is added only if the argument does not end in one, so "games/" must not give a
    // doubled slash.
    const folder_case cases[] = {{"games", "games" + sep}, {"games/", "games/"}};
    for (const auto& c : cases) {
        auto r = run({"-o", "m.gba", c.argument});
        EXPECT_EQ(r.status, 0) << c.argument;
        EXPECT_EQ(r.out, "Appending 1 bytes of A           (" + c.prefix +
                             "A.SSD)\n"
                             "Appending 20 bytes of C           (" +
                             c.prefix +
                             "C.uef)\n"
                             "Appending 20 bytes of D           (" +
                             c.prefix +
                             "D.uefstate)\n"
                             "Appending 1 bytes of b           (" +
                             c.prefix + "b.ssd)\n")
            << c.argument;
        EXPECT_EQ(without_warnings(r.err), "") << c.argument;
    }
    // A folder without games is no error in itself and gets no skip line. The run fails because
    // nothing was appended, and m.gba from the runs above is what the message says is left.
    auto empty = run({"-o", "m.gba", "empty"});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err, "kxappend: no game was appended, so m.gba is left as it was\n");
}

TEST_F(KxappendMessages, OnOneStreamEachReasonAndWarningFollowsItsGame) {
    KX_SKIP_ON_WINDOWS("a POSIX shell to join the two streams");
    write_file(dir / "BIG.dsd", {1});
    // These lines have too few keys, yet each still counts as an entry and prints its "Found key
    // entry" line.
    write_text(dir / "keys.cfg", "B.ssd Z X\nnone.ssd a\nreadme.txt q\n");
    run_options joined;
    // The shell sends standard error into standard output before the program starts, so r.out
    // holds the lines in the order they were written. Output held back in a buffer on one stream
    // would appear in the wrong place here. Warnings about a single game follow its line, while
    // those that compare games can come only at the end.
    joined.shell_prefix = "exec 2>&1";
    auto r = run({"-k", "keys.cfg", "-o", "out.gba", "./B.ssd", "./none.ssd", "readme.txt",
                  "./BIG.dsd", "./B.ssd"},
                 joined);
    EXPECT_EQ(r.status, 0);
    const std::string short_disc =
        "kxappend: warning: ./B.ssd: the image is 3 bytes, too short for a DFS catalogue (512 "
        "bytes)\n";
    EXPECT_EQ(r.out,
              "kxappend: warning: bbc.gba: the ROM is 16 bytes, too short for a cartridge header "
              "(190 bytes)\n"
              "Found key entry for B.ssd\n"
              "Appending 3 bytes of B           (./B.ssd)\n" +
                  short_disc +
                  "Found key entry for none.ssd\n"
                  "Skipping ./none.ssd - problem with the data.\n"
                  "kxappend: ./none.ssd: No such file or folder\n"
                  "Found key entry for readme.txt\n"
                  "Skipping readme.txt - unsupported file type.\n"
                  "kxappend: readme.txt: No such file or folder\n"
                  "Skipping ./BIG.dsd - unsupported file type.\n"
                  "kxappend: ./BIG.dsd: double-sided disc images are not supported\n"
                  "Found key entry for B.ssd\n"
                  "Appending 3 bytes of B           (./B.ssd)\n" +
                  short_disc +
                  "kxappend: warning: one file is appended 2 times: ./B.ssd, ./B.ssd\n" +
                  "kxappend: warning: 2 games are stored under the name \"B\": ./B.ssd, "
                  "./B.ssd\n");
    EXPECT_EQ(r.err, "");
}

// UTF-16 as Windows editors and shells save it, in either byte order.
bytes utf16_with_mark(const std::u16string& text, bool big_endian) {
    // Units are copied without any check for surrogate pairs, which lets a caller build text that
    // is not valid UTF-16.
    bytes out = big_endian ? bytes{0xfe, 0xff} : bytes{0xff, 0xfe};
    for (char16_t unit : text) {
        uint8_t high = static_cast<uint8_t>(unit >> 8);
        uint8_t low = static_cast<uint8_t>(unit & 0xff);
        out.push_back(big_endian ? high : low);
        out.push_back(big_endian ? low : high);
    }
    return out;
}

TEST_F(KxappendArguments, ResponseFilesAsEditorsSaveThem) {
    write_file(dir / "\xc3\xa9t\xc3\xa9.ssd", {4});
    write_file(dir / "maze.uef", uef_builder().chunk(0x0460, {1, 2}).data());
    // Names are padded by bytes, not characters: the second name has 3 letters but 5 bytes in
    // UTF-8, so 6 blanks fill it to 11 and one more separates it from the path.
    const std::string both =
        "Appending 3 bytes of B           (./B.ssd)\n"
        "Appending 1 bytes of \xc3\xa9t\xc3\xa9       (./\xc3\xa9t\xc3\xa9.ssd)\n";
    const std::u16string lines = u"./B.ssd\r\n\"./\u00e9t\u00e9.ssd\"\r\n";
    const std::string cannot = "kxappend: l.txt: cannot read the list of games: ";
    struct list_case {
        const char* what;
        bytes list;
        int status;
        std::string out;
        std::string err;
    };
    const list_case cases[] = {
        {"UTF-16 LE with its mark", utf16_with_mark(lines, false), 0, both, ""},
        {"UTF-16 BE with its mark", utf16_with_mark(lines, true), 0, both, ""},
        {"quotes and blanks around a line",
         text_bytes("\t \"./B.ssd\"  \r\n   ./\xc3\xa9t\xc3\xa9.ssd\t\n\"\"\n"), 0, both, ""},
        {"a line holding a NUL byte, skipped whatever its name says",
         text_bytes(std::string("./maze.uef\0.ssd\n./B.ssd\n", 24)), 0,
         "Skipping ./maze.uef\\x00.ssd - unsupported file type.\n"
         "Appending 3 bytes of B           (./B.ssd)\n",
         "kxappend: ./maze.uef\\x00.ssd: a path cannot hold a NUL byte\n"},
        {"Windows-1252 on its second line", text_bytes("./B.ssd\n./\xe9t\xe9.ssd\n"), 1, "",
         cannot + "line 2: it is not UTF-8 text (save the list as UTF-8, or as Unicode, which is "
                  "UTF-16)\n"},
        {"UTF-16 without its mark", bytes{'.', 0, '/', 0, 'B', 0}, 1, "",
         cannot +
             "line 1: it looks like UTF-16 text without a byte order mark (save it as UTF-8, or "
             "as Unicode with the mark)\n"},
        {"a lone surrogate on line 2", utf16_with_mark(u"./B.ssd\n./\xd800x.ssd\n", false), 1, "",
         cannot + "line 2: it is not UTF-16 text (a lone surrogate, or an odd last byte)\n"},
        {"an odd last byte", concat({utf16_with_mark(u"./B.ssd\n", false), bytes{'x'}}), 1, "",
         cannot + "line 2: it is not UTF-16 text (a lone surrogate, or an odd last byte)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "l.txt", c.list);
        auto r = run({"-o", "m.gba", "@l.txt"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(without_warnings(r.err), c.err);
    }
}

TEST_F(KxappendArguments, ListFromStandardInputIsTypedInTheWorkingFolder) {
    KX_SKIP_ON_WINDOWS("a POSIX shell");
    make_games("games", {"A.ssd"});
    write_text(dir / "games/list.txt", "games/A.ssd\n./B.ssd\n");
    run_options options;
    // The shell opens the list, so the program gets no path for it. The lines are therefore
    // relative to the working folder: if they were joined to "games", the first would become
    // games/games/A.ssd.
    options.shell_prefix = "exec < games/list.txt";
    auto r = run({"-o", "m.gba", "@-", "./B.ssd"}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Appending 1 bytes of A           (games/A.ssd)\n"
              "Appending 3 bytes of B           (./B.ssd)\n"
              "Appending 3 bytes of B           (./B.ssd)\n");
    // A file named "-" is still a list when written as a path.
    write_text(dir / "-", "./B.ssd\n");
    // With a path in front, "-" is an ordinary list file in the folder ".", and that folder is
    // joined to its lines. This gives the doubled "./" in the expected path.
    auto named = run({"-o", "m.gba", "@./-"});
    EXPECT_EQ(named.out, "Appending 3 bytes of B           (." + sep + "./B.ssd)\n");
}

// What does not exist is said beside the skip line, whatever kind of game its name says.
TEST_F(KxappendArguments, ArgumentThatNamesNothingSaysSo) {
    // The extension alone picks the skip line, so a name without one is unsupported and the others
    // have a problem with their data. The star is not expanded and is reported as given. Standard
    // error gives the same reason for all three.
    const std::pair<std::string, std::string> cases[] = {
        {"NoSuchFolder", "Skipping NoSuchFolder - unsupported file type.\n"},
        {"games/*.uefstate", "Skipping games/*.uefstate - problem with the data.\n"},
        {"./gone.ssd", "Skipping ./gone.ssd - problem with the data.\n"},
    };
    for (const auto& [argument, skipped] : cases) {
        auto r = run({"-o", "m.gba", argument, "./B.ssd"});
        EXPECT_EQ(r.status, 0) << argument;
        EXPECT_EQ(r.out, skipped + "Appending 3 bytes of B           (./B.ssd)\n");
        EXPECT_EQ(without_warnings(r.err), "kxappend: " + argument + ": No such file or folder\n");
    }
}

// A bare name on a line keeps its extension as on the command line, and the hint says how to
// leave it out; in double quotes it is meant, and nothing is said.
TEST_F(KxappendArguments, BareNamesInAListKeepTheirExtension) {
    make_games("lists", {"ROCKS.ssd", "Galaxy.ssd"});
    const std::string hint = "kxappend: lists" + sep +
                             "ROCKS.ssd is stored under the name \"ROCKS.ssd\", extension and all, "
                             "as a game named without a folder is, on the command line or in a "
                             "list; give the folder, or write it as ." +
                             sep + "ROCKS.ssd, to store the name without it\n";
    // The hint appears once, for the first bare name without quotes. In the second list Galaxy.ssd
    // comes first but is quoted, so the hint passes over it and names ROCKS.ssd.
    const std::pair<std::string, std::string> cases[] = {
        {"ROCKS.ssd\n", hint},
        {"\"Galaxy.ssd\"\nROCKS.ssd\n", hint},
        {"\"Galaxy.ssd\"\n\"ROCKS.ssd\"\n", ""},
    };
    for (const auto& [list, err] : cases) {
        write_text(dir / "lists/games.txt", list);
        auto r = run({"-o", "m.gba", "@lists/games.txt"});
        EXPECT_EQ(r.status, 0) << list;
        EXPECT_EQ(without_warnings(r.err), err) << list;
    }
}

}  // namespace
