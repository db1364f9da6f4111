// End-to-end: what a new user expects of the built programs: today's ".uefstate" save states,
// --help and --version, the cartridge header, extraction names, strict sizes, aligned columns.
#include <gtest/gtest.h>

#include "image_fixtures.hpp"
#include "test_support.hpp"
#include "uef_builder.hpp"

namespace {

// Runs the built kxappend, kxconvert and kxlist as separate programs and compares their exit
// status, their messages and the files they leave with expected bytes. Each test works in its own
// temporary folder, where bbc.gba is the ROM that kxappend picks up without being told. Expected
// images are put together by image_bytes, independently of kxappend, while some tests pass
// kxappend's own output on to kxlist and back again. Paths are given relative to that folder, so
// messages can be compared word for word.
const std::string kxappend = KXAPPEND_PATH;
const std::string kxconvert = KXCONVERT_PATH;
const std::string kxlist = KXLIST_PATH;

class UserExpectations : public ::testing::Test {
  protected:
    // The folder states has to exist before a test writes into it, and bbc.gba before the first
    // kxappend run.
    void SetUp() override {
        rom = counting_bytes(16, 0);
        write_file(dir / "bbc.gba", rom);
        std::filesystem::create_directories(dir.path() / "states");
        // The save state as a user would have it on disk: the four chunks that are kept, then
        // 0x0461, which must not reach the image.
        state = uef_builder()
                    .chunk(0x0460, counting_bytes(8, 5))
                    .chunk(0x0462, {})
                    .chunk(0x0467, {})
                    .chunk(0x0468, {})
                    .chunk(0x0461, {1})
                    .data();
        // What the image should hold: the same chunks in the same order without 0x0461. Its size
        // is the 44 bytes named in the messages: a 12-byte header, 6 + 8 for the first chunk and 6
        // for each of the three empty ones.
        trimmed = concat({uef_container_header, uef_chunk(0x0460, counting_bytes(8, 5)),
                          uef_chunk(0x0462, {}), uef_chunk(0x0467, {}), uef_chunk(0x0468, {})});
    }

    // Starts the program inside the temporary folder, so relative arguments, bbc.gba and
    // kxkeys.cfg are all found there.
    run_result run(std::vector<std::string> args) {
        run_options options;
        options.cwd = dir.path().string();
        return run_program(args, options);
    }

    temp_dir dir;
    bytes rom, state, trimmed;
};

TEST_F(UserExpectations, UefstateSaveStatesAreTrimmedNamedAndKeyed) {
    struct state_case {
        std::string argument;
        std::string field;  // all 11 bytes of the name field
        // Text of the whole kxkeys.cfg; empty means that no key entry may be found.
        std::string key_line;
        std::string messages;
    };
    // Ten keys followed by four settings; a case puts the lookup name in front.
    const std::string keys = " a b c d e f g h i j 1 2 3 4\n";
    // The name field is the last path component without its extension, cut or filled with blanks
    // to 11 bytes: LongerThanEleven becomes "LongerThanE", and a bare ".uefstate" leaves 11
    // blanks. In the last case both spellings have an entry, and the full one wins although it
    // stands second.
    const state_case cases[] = {
        {"states/Elite.uefstate", "Elite      ", "",
         "Appending 44 bytes of Elite       (states/Elite.uefstate)\n"},
        {"quicksave.UEFSTATE", "quicksave  ", "",
         "Appending 44 bytes of quicksave   (quicksave.UEFSTATE)\n"},
        {"states/LongerThanEleven.uefstate", "LongerThanE", "",
         "Appending 44 bytes of LongerThanE (states/LongerThanEleven.uefstate)\n"},
        {"states/.uefstate", "           ", "",
         "Appending 44 bytes of             (states/.uefstate)\n"},
        // The lookup name is the last component; then its ".uef" spelling.
        {"states/Elite.uefstate", "Elite      ", "Elite.uefstate" + keys,
         "Found key entry for Elite.uefstate\n"
         "Appending 44 bytes of Elite       (states/Elite.uefstate)\n"},
        {"states/Elite.uefstate", "Elite      ", "Elite.uef" + keys,
         "Found key entry for Elite.uef\n"
         "Appending 44 bytes of Elite       (states/Elite.uefstate)\n"},
        {"states/Elite.uefstate", "Elite      ",
         "Elite.uef a a a a a a a a a a\nElite.uefstate" + keys,
         "Found key entry for Elite.uefstate\n"
         "Appending 44 bytes of Elite       (states/Elite.uefstate)\n"},
    };
    for (const auto& c : cases) {
        write_file(dir / c.argument, state);
        // Written for every case, even when empty, so that no entry is carried over from the case
        // before.
        write_text(dir / "kxkeys.cfg", c.key_line);
        auto r = run({kxappend, "-o", "out.gba", c.argument});
        EXPECT_EQ(r.status, 0) << c.argument;
        EXPECT_EQ(r.out, c.messages) << c.argument;
        // Type 2 marks a UEF record; the disc images in the tests below use type 1.
        expected_record record{c.field, 2, trimmed};
        if (!c.key_line.empty()) {
            // The letters a to j are expected as the codes of their capitals, 0x41 to 0x4a. The
            // decoy entry of the last case, ten times a, would give 0x41 throughout and fail here.
            record.keys = {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a};
            record.settings = {1, 2, 3, 4};
        }
        // An empty string means that the images are equal. The two numbers after the ROM match the
        // counts of type 2 and type 1 records.
        EXPECT_EQ(first_difference(image_bytes(rom, 1, 0, {record}), read_file(dir / "out.gba")),
                  "")
            << c.argument << " with " << c.key_line;
    }
    // A tape image or anything else that holds no save-state chunks is a problem with the data.
    write_file(dir / "states/tape.uefstate", text_bytes("UEF File!\0\x0a\0"));
    auto r = run({kxappend, "-o", "out.gba", "states/tape.uefstate"});
    EXPECT_EQ(r.out, "Skipping states/tape.uefstate - problem with the data.\n");
}

TEST_F(UserExpectations, HelpAndVersionAnswerOnStandardOutput) {
    auto help = run({kxappend, "--help"});
    EXPECT_EQ(help.status, 0);
    // A search backwards from position 0 can only match at the very start, so this tests for a
    // prefix; anything else gives npos.
    EXPECT_EQ(help.out.rfind("Kestrix command line append program.", 0), 0u);
    EXPECT_EQ(run({kxappend, "-o", "x.gba", "--help"}).out, help.out);
    // Options are permuted as before: --version after a file argument still counts, and "--"
    // still ends the options.
    for (const std::string& program : {kxappend, kxconvert, kxlist}) {
        auto version = run({program, "--version"});
        EXPECT_EQ(version.status, 0) << program;
        // The stem drops the folder and an extension such as .exe, leaving the name the program
        // should print.
        std::string name = std::filesystem::path(program).stem().string();
        EXPECT_EQ(version.out.substr(0, version.out.find('\n')),
                  name + " (kxtools) " + KXTOOLS_VERSION)
            << program;
    }
    auto converted_help = run({kxconvert, "--help"});
    EXPECT_EQ(converted_help.status, 0);
    EXPECT_EQ(converted_help.out.rfind("Usage: kxconvert DATABASE KEYFILE\n", 0), 0u);
    // Has to be checked before the run below, which makes a file of exactly this name.
    EXPECT_FALSE(file_exists(dir / "--help"));
    // Only as its first argument: afterwards it is a path.
    write_file(dir / "keys.db", {});
    EXPECT_EQ(run({kxconvert, "keys.db", "--help"}).status, 0);
    EXPECT_TRUE(file_exists(dir / "--help"));
    auto listed_help = run({kxlist, "--help"});
    EXPECT_EQ(listed_help.status, 0);
    EXPECT_EQ(listed_help.out.rfind("Usage: ", 0), 0u);
    // After "--" the text --version is a game's path like any other, and it is skipped for its
    // missing extension.
    auto ended = run({kxappend, "-o", "x.gba", "--", "--version"});
    EXPECT_EQ(ended.status, 1);  // no game appended
    EXPECT_EQ(ended.out, "Skipping --version - unsupported file type.\n");
}

TEST_F(UserExpectations, KxlistShowsAndChecksTheCartridgeHeader) {
    bytes big_rom = counting_bytes(0x200, 0);
    // The explicit length keeps the three zero bytes. Without it the string would end after nine
    // letters, and counting bytes would stay in the rest of the title.
    const std::string title("GAMETITLE\0\0\0", 12);
    std::copy(title.begin(), title.end(), big_rom.begin() + 0xa0);
    std::copy_n("ABCD01", 6, big_rom.begin() + 0xac);
    big_rom[0xb2] = 0x96;
    std::fill(big_rom.begin() + 0xb3, big_rom.begin() + 0xbc, 0);
    big_rom[0xbc] = 3;
    unsigned sum = 0x19;
    // The bytes 0xa0 to 0xbc and the check byte must add up, with 0x19, to a multiple of 256. Here
    // the sum is 1209, or 0x4b9, so the check byte is 0x100 - 0xb9 = 0x47. The cast also turns
    // 0x100 into 0 when the low byte is 0. All header bytes must be in place before this loop.
    for (size_t i = 0xa0; i < 0xbd; ++i)
        sum += big_rom[i];
    big_rom[0xbd] = static_cast<uint8_t>(0x100 - (sum & 0xff));
    bytes image = image_bytes(big_rom, 0, 1, {{"G          ", 1, {1}}});
    write_file(dir / "good.gba", image);
    auto good = run({kxlist, "-s", "512", "good.gba"});
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.out.substr(0, good.out.find('\n') + 1),
              "cartridge: title \"GAMETITLE\", game code \"ABCD\", maker \"01\", version 3\n");

    // A wrong check is a warning that names it; the status stays as it was.
    image[0xb2] = 0x00;
    // With 0x96 gone from the sum the header calls for 0xdd, while the flipped byte is 0xb8, so
    // both checks fail in one run.
    image[0xbd] ^= 0xff;
    write_file(dir / "bad.gba", image);
    auto bad = run({kxlist, "-s", "512", "bad.gba"});
    EXPECT_EQ(bad.status, 0);
    EXPECT_NE(bad.out.find("warning: cartridge header: the fixed byte at 0xb2 is 0x00, not 0x96\n"),
              std::string::npos)
        << bad.out;
    EXPECT_NE(bad.out.find("warning: cartridge header: the complement check at 0xbd is"),
              std::string::npos)
        << bad.out;

    // A ROM too small to hold a header shows none.
    write_file(dir / "small.gba", image_bytes(rom, 0, 1, {{"G          ", 1, {1}}}));
    // The fixture's ROM has 16 bytes and ends long before 0xa0.
    auto small = run({kxlist, "small.gba"});
    EXPECT_EQ(small.out.find("cartridge"), std::string::npos);
}

TEST_F(UserExpectations, ExtractedNamesGetTheirExtensionOnce) {
    write_file(dir / "ROCKS.ssd", {1, 2, 3});
    write_file(dir / "GAME.SSD", {4});
    write_file(dir / "states/Elite.uefstate", state);
    write_file(dir / "maze.uef", state);
    // ROCKS.ssd is given twice on purpose, to make two records want the same file name.
    ASSERT_EQ(run({kxappend, "-o", "menu.gba", "ROCKS.ssd", "GAME.SSD", "states/Elite.uefstate",
                   "maze.uef", "ROCKS.ssd"})
                  .status,
              0);
    auto r = run({kxlist, "-x", "out", "menu.gba"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path() / "out")) {
        names.push_back(e.path().filename().string());
    }
    // A directory is listed in no particular order. Sorted by bytes, "ROCKS-2.ssd" comes before
    // "ROCKS.ssd" because "-" is less than ".".
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Elite.uef", "GAME.SSD", "ROCKS-2.ssd", "ROCKS.ssd",
                                               "games.txt", "kxkeys.cfg", "maze.uef"}));
    // Extraction gives back the stored chunks under .uef, not the file that was appended.
    EXPECT_EQ(read_file(dir / "out/Elite.uef"), trimmed);
}

TEST_F(UserExpectations, RomSizeIsADecimalNumberOfBytes) {
    write_file(dir / "img.gba", image_bytes(rom, 0, 0, {}));
    // Signs, blanks, hexadecimal, exponents, nothing at all and a number beyond 64 bits are each
    // refused with status 2 and no listing.
    for (std::string size :
         {" -4", "-4", "0x10", "16 ", "", "+16", "1e3", "99999999999999999999"}) {
        auto r = run({kxlist, "-s", size, "img.gba"});
        EXPECT_EQ(r.status, 2) << size;
        EXPECT_EQ(
            r.err.rfind(std::string("kxlist: ") + "-s takes a decimal number of bytes, not " + size,
                        0),
            0u)
            << size;
        EXPECT_EQ(r.out, "") << size;
    }
    EXPECT_EQ(run({kxlist, "-s", "16", "img.gba"}).status, 0);
    // Leading zeros do not make it octal.
    auto zeros = run({kxlist, "-s", "010000", "img.gba"});
    // Read as octal, 010000 would be 4096; the 10000 in the message shows the decimal reading.
    EXPECT_EQ(zeros.status, 1);
    EXPECT_NE(zeros.out.find("shorter than the ROM (10000 bytes)"), std::string::npos);
}

TEST_F(UserExpectations, EscapedNameBytesKeepTheColumnsInLine) {
    write_file(dir / "img.gba", image_bytes(rom, 0, 2,
                                            {{std::string("A\x01\\B\0\0\0\0\0\0\0", 11), 1, {1}},
                                             {"PLAIN      ", 1, {2}}}));
    auto r = run({kxlist, "-s", "16", "img.gba"});
    EXPECT_EQ(r.status, 0);
    // Each byte that needs escaping takes one "?" in the column, which keeps its width; the exact
    // bytes follow at the end of the line.
    EXPECT_NE(r.out.find("   1         16  ssd          1  A??B         0c 2e 20 0d 5a 58 3a 2f 04 "
                         "03  128 256 0 0  name \"A\\x01\\x5cB\"\n"),
              std::string::npos)
        << r.out;
    // The second record starts at 56: 16 bytes of ROM, a 36-byte header, 1 byte of data and 3 to
    // reach a multiple of 4. A plain name gets no escaped copy.
    EXPECT_NE(r.out.find("   2         56  ssd          1  PLAIN        0c 2e 20 0d 5a 58 3a 2f 04 "
                         "03  128 256 0 0\n"),
              std::string::npos)
        << r.out;
}

}  // namespace

namespace {

// Names beyond ASCII: cut at a whole UTF-8 character, said once on standard error, and given
// back by kxlist -x so that the rebuild stores the same names.
TEST_F(UserExpectations, NamesBeyondAsciiAreCutAtAWholeCharacterAndComeBack) {
    std::filesystem::create_directories(dir.path() / "discs");
    write_file(dir / "discs/スペース.ssd", {1, 2, 3, 4});
    write_file(dir / "discs/Café.ssd", {5, 6, 7, 8});
    write_file(dir / "discs/PLAIN.ssd", {9});
    // PLAIN.ssd comes first, so the warning must name the second file and count only Café as the
    // other game.
    auto r = run(
        {kxappend, "-o", "menu.gba", "discs/PLAIN.ssd", "discs/スペース.ssd", "discs/Café.ssd"});
    ASSERT_EQ(r.status, 0) << r.err;
    // After the checks' warnings about these tiny discs.
    EXPECT_TRUE(r.err.ends_with(
        "\nkxappend: warning: discs/スペース.ssd is stored under the name \"スペー\", which "
        "holds letters beyond ASCII (and 1 more game): the emulator's menu may show only "
        "ASCII letters\n"))
        << r.err;
    const bytes image = read_file(dir / "menu.gba");
    // The second record follows the first's 36 + 1 bytes and 3 alignment bytes.
    const std::string field(image.begin() + 16 + 40 + 4, image.begin() + 16 + 40 + 15);
    // Each of these letters takes 3 bytes, so four need 12 and only three fit in 11; two blanks
    // fill the rest.
    EXPECT_EQ(field, "スペー  ");
    auto x = run({kxlist, "-x", "parts", "menu.gba"});
    ASSERT_EQ(x.status, 0) << x.err;
    EXPECT_TRUE(file_exists(dir / "parts/スペー.ssd"));
    // The list that -x wrote serves as the argument list, and the rebuilt image must match byte
    // for byte.
    auto again = run({kxappend, "-o", "again.gba", "@parts/games.txt"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(first_difference(image, read_file(dir / "again.gba")), "");
}

}  // namespace
