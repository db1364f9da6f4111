// End-to-end: images built by kxappend, listed, checked and extracted by kxlist.
#include <gtest/gtest.h>

#include "image_fixtures.hpp"
#include "test_support.hpp"
#include "uef_builder.hpp"

namespace {

// Both programs run as separate processes, so the tests judge them only by exit status, output and
// the files they leave behind.
const std::string kxappend = KXAPPEND_PATH;
const std::string kxlist = KXLIST_PATH;

// The separator kxlist joins a folder and a file name with: the system's own.
const std::string sep = on_windows ? "\\" : "/";

// The column heads that come before the record rows on standard output. The rows in the listing
// test are written out to the same widths, so a change to a column's width has to be made here and
// there together.
const std::string header_line =
    "   #     offset  type    length  name         keys                           settings\n";

// Gives each test a fresh folder holding a 16-byte ROM, three small games and a key file, from
// which build() makes menu.gba. Tests that need unusual records skip build() and write an image
// themselves with image_bytes(). The exit statuses they rely on are 0 for a sound image, even one
// with warnings, 1 for an image with problems, and 2 when kxlist cannot do what was asked.
class Kxlist : public ::testing::Test {
  protected:
    // The inputs carry the default names bbc.gba and kxkeys.cfg in the folder the programs run in,
    // so build() needs neither -i nor -k.
    void SetUp() override {
        write_file(dir / "bbc.gba", counting_bytes(16, 0));
        std::filesystem::create_directories(dir.path() / "games");
        write_file(dir / "games/ROCKS.ssd", counting_bytes(300, 1));
        // Three bytes are not a multiple of four, so the record made from this disc needs one
        // alignment byte at its end.
        write_file(dir / "games/b.ssd", {1, 2, 3});
        // Chunks 0x046c and 0x0461 are there to be dropped: the record should keep only 0x0460,
        // 0x0462, 0x0467 and 0x0468. The last chunk also keeps the empty 0x0468 from ending the
        // file, where kxappend would drop its bare header.
        state = uef_builder()
                    .chunk(0x046c, counting_bytes(16, 0))
                    .chunk(0x0460, counting_bytes(16, 5))
                    .chunk(0x0462, counting_bytes(100, 9))
                    .chunk(0x0467, {})
                    .chunk(0x0468, {})
                    .chunk(0x0461, {1})
                    .data();
        write_file(dir / "games/maze.uef", state);
        // The letters come back as upper-case key codes, a as 41 and j as 4a, and the setting -1
        // wraps to 65535, its value as an unsigned 16-bit number.
        write_text(dir / "kxkeys.cfg", "maze.uef a b c d e f g h i j -1 2 3 4\n");
    }

    // Runs in the test's own folder, so relative names in the arguments and in the expected
    // messages need no temporary path.
    run_result run(const std::vector<std::string>& args) {
        return run_program(args, {dir.path().string(), {}, ""});
    }

    // The order of the arguments fixes the record numbers used below: ROCKS is 1, maze is 2 and b
    // is 3. A failed ASSERT_EQ returns from this function only; the calling test goes on, and then
    // fails on the absent image.
    void build() {
        ASSERT_EQ(
            run({kxappend, "-o", "menu.gba", "games/ROCKS.ssd", "games/maze.uef", "games/b.ssd"})
                .status,
            0);
    }

    temp_dir dir;
    bytes state;
};

// Lists one image three ways, with the ROM at hand, with its size given, and with neither, and
// expects the same standard output each time; only standard error may tell how the size was found.
TEST_F(Kxlist, ListsWhatKxappendBuilt) {
    build();
    auto r = run({kxlist, "menu.gba"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The offsets follow from a 36-byte record header and data padded to four bytes: 16 + 36 + 300
    // = 352, then 352 + 36 + 152 = 540, and 540 + 36 + 3 = 579 is padded to the image size of 580.
    // The state's 152 bytes are a 12-byte container header and the four kept chunks, 22 + 106 + 6
    // + 6.
    EXPECT_EQ(r.out,
              header_line +
                  "   1         16  ssd        300  ROCKS        0c 2e 20 0d 5a 58 3a 2f 04 03  "
                  "128 256 0 0\n"
                  "   2        352  uef        152  maze         41 42 43 44 45 46 47 48 49 4a  "
                  "65535 2 3 4\n"
                  "   3        540  ssd          3  b            0c 2e 20 0d 5a 58 3a 2f 04 03  "
                  "128 256 0 0\n"
                  "counts in the header: 1 uef, 2 ssd; records found: 1 uef, 2 ssd; image size "
                  "580 bytes\n"
                  // The stand-in discs are no DFS discs.
                  "warning: record 1: the image is 300 bytes, too short for a DFS catalogue (512 "
                  "bytes)\n"
                  "warning: record 3: the image is 3 bytes, too short for a DFS catalogue (512 "
                  "bytes)\n");
    // Without the ROM, its size will do.
    std::filesystem::remove(dir.path() / "bbc.gba");
    auto sized = run({kxlist, "-s", "16", "menu.gba"});
    EXPECT_EQ(sized.status, 0);
    EXPECT_EQ(sized.out, r.out);
    // Without either, the image's own records show where its ROM ends.
    auto found = run({kxlist, "menu.gba"});
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(found.out, r.out);
    // The note goes to standard error, so the listing itself stays the same for a program that
    // reads it.
    EXPECT_EQ(found.err,
              "kxlist: menu.gba: the ROM is 16 bytes, as the image's records show "
              "(give -i ROM to compare the image with it)\n");
    // A file whose records show nothing still needs the ROM.
    write_file(dir / "plain.gba", counting_bytes(4096, 3));
    // bbc.gba is still removed at this point. With no records to go by, kxlist falls back on that
    // default ROM and has to report that it cannot be read, with -s as the way out.
    auto missing = run({kxlist, "plain.gba"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, std::string("kxlist: ") +
                               "cannot read the ROM bbc.gba: No such file or directory "
                               "(give -s SIZE without it)\n");
}

// When more than one ROM size explains the whole file, kxlist must list nothing and ask, since a
// wrong choice would show the wrong games.
TEST_F(Kxlist, AsksForTheRomSizeWhenTheRecordsFitSeveral) {
    // The one disc is itself an image that ends where the outer one ends.
    bytes inner = image_bytes(counting_bytes(8, 0), 0, 1, {{"IN         ", 1, {1, 2, 3, 4}}});
    write_file(dir / "menu.gba",
               image_bytes(counting_bytes(16, 0), 0, 1, {{"OUTER      ", 1, inner}}));
    // With bbc.gba present its size would settle the question, so it has to go before the run.
    std::filesystem::remove(dir.path() / "bbc.gba");
    auto r = run({kxlist, "menu.gba"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "kxlist: menu.gba: the image's records fit a ROM of 16 or 60 bytes: give -s "
              "SIZE to say which, or -i ROM\n");
}

// Extraction must give a disc back exactly, without its alignment bytes, but a save state only as
// the image holds it, without the chunks kxappend dropped.
TEST_F(Kxlist, ExtractsOriginalDiscImagesAndTrimmedStates) {
    build();
    std::filesystem::create_directories(dir.path() / "out");
    // This file takes the name record 1 would get, so the record has to move to ROCKS-2.ssd and
    // the text here has to survive.
    write_text(dir / "out/ROCKS.ssd", "already here");
    auto r = run({kxlist, "-x", "out", "menu.gba"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("extracted record 1 to out" + sep + "ROCKS-2.ssd\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(read_file(dir / "out/ROCKS.ssd"), text_bytes("already here"));
    EXPECT_EQ(read_file(dir / "out/ROCKS-2.ssd"), counting_bytes(300, 1));
    EXPECT_EQ(read_file(dir / "out/b.ssd"), (bytes{1, 2, 3}));
    // The chunks come back in their original order, without 0x046c and 0x0461, so this is not the
    // maze.uef that SetUp wrote.
    EXPECT_EQ(read_file(dir / "out/maze.uef"),
              concat({uef_container_header, uef_chunk(0x0460, counting_bytes(16, 5)),
                      uef_chunk(0x0462, counting_bytes(100, 9)), uef_chunk(0x0467, {}),
                      uef_chunk(0x0468, {})}));

    // A new folder, parents included, is created.
    EXPECT_EQ(run({kxlist, "-x", "new/deeper", "menu.gba"}).status, 0);
    EXPECT_EQ(read_file(dir / "new/deeper/ROCKS.ssd"), counting_bytes(300, 1));
}

// Names in an image are plain bytes that may hold path separators, leading dots or nothing at all.
// Each must turn into an ordinary file name inside the chosen folder.
TEST_F(Kxlist, HostileNamesNeverLeaveTheFolder) {
    KX_SKIP_ON_WINDOWS("symbolic links");
    // The names are 11 bytes each. The fourth is all zero bytes, so nothing of it can serve as a
    // file name and the record number is used instead, giving game-4.ssd.
    bytes image = image_bytes(counting_bytes(16, 0), 0, 5,
                              {{"../../evil ", 1, {1}},
                               {"/tmp/abs   ", 1, {2}},
                               {".hidden    ", 1, {3}},
                               {std::string(11, '\0'), 1, {4}},
                               {"link       ", 1, {5}}});
    write_file(dir / "hostile.gba", image);
    std::filesystem::create_directories(dir.path() / "x");
    // The link points to a file that does not exist. A check that follows links would take
    // link.ssd for a free name, and writing to it would create victim outside the folder; the
    // record must become link-2.ssd instead.
    std::filesystem::create_symlink("../victim", dir.path() / "x/link.ssd");
    auto r = run({kxlist, "-x", "x", "hostile.gba"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path() / "x")) {
        names.push_back(e.path().filename().string());
    }
    // A directory is read in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    // Separators become underscores, and so does a dot at the start or right after another dot:
    // "../../evil" gives "_._.__evil". The two list files are there because the extraction
    // succeeded.
    EXPECT_EQ(names, (std::vector<std::string>{"_._.__evil.ssd", "_hidden.ssd", "_tmp_abs.ssd",
                                               "game-4.ssd", "games.txt", "kxkeys.cfg",
                                               "link-2.ssd", "link.ssd"}));
    // Looks at the place the link points to, one level above x, to show that nothing was written
    // through it.
    EXPECT_FALSE(file_exists(dir / "victim"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "x/link.ssd"));
}

// One image with three separate faults, to show that kxlist reports them all rather than stopping
// at the first, with the warnings ahead of the problems.
TEST_F(Kxlist, ProblemsGiveStatusOne) {
    build();
    // The last four bytes of the ROM, 12 to 15 here, hold the two counts. They are left out of the
    // comparison with bbc.gba, so the change to byte 12 shows up as a wrong count only, and the
    // change to byte 0 as a different ROM.
    bytes image = read_file(dir / "menu.gba");
    image[0] ^= 0xff;  // no longer the ROM
    image[12] = 7;     // UEF count
    // The extra byte follows the last record at offset 580 and is too short to be a record itself,
    // so the image is 581 bytes and the three records before it are still listed.
    write_file(dir / "bad.gba", concat({image, {0xee}}));
    auto r = run({kxlist, "bad.gba"});
    EXPECT_EQ(r.status, 1);
    // Leaves out the record rows, which these faults do not change. If the summary were absent,
    // find() would give npos and substr() would throw, which also fails the test.
    std::string tail = r.out.substr(r.out.find("counts in the header"));
    EXPECT_EQ(tail,
              "counts in the header: 7 uef, 2 ssd; records found: 1 uef, 2 ssd; image size 581 "
              "bytes\n"
              "warning: record 1: the image is 300 bytes, too short for a DFS catalogue (512 "
              "bytes)\n"
              "warning: record 3: the image is 3 bytes, too short for a DFS catalogue (512 "
              "bytes)\n"
              "problem: the image does not begin with the ROM bbc.gba (its last four bytes aside)\n"
              "problem: 1 bytes at offset 580 after the last record do not form a record\n"
              "problem: the count fields say 7 save states and 2 disc images, the image holds 1 "
              "and 2\n");

    // The options -i and -s both say where the ROM ends, so giving the two together is a usage
    // error, with status 2 rather than 1.
    auto usage = run({kxlist, "-i", "bbc.gba", "-s", "16", "menu.gba"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err.rfind("Usage: ", 0), 0u);
}

// kxappend still builds such an image and only warns, with status 0, while kxlist counts its size
// as a problem, with status 1.
TEST_F(Kxlist, LargeImagesAreFlaggedByBothPrograms) {
    // A ROM of nearly 32 MiB: the image passes the cartridge's size by its one game.
    std::filesystem::path big_rom = dir.path() / "big.gba";
    // resize_file() needs a file that exists, so an empty one is written first and then extended,
    // without building 32 MiB in memory.
    write_file(big_rom.string(), {});
    // The ROM is 33554416 bytes, 16 below the limit of 33554432. The record adds 36 + 300 bytes,
    // which makes 33554752.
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

// The lines of games.txt, as kxappend reads a response file: each line as if typed on the
// command line in the file's folder.
std::vector<std::string> list_lines(const std::string& path) {
    // Reads the file as raw bytes, so a carriage return before a line feed stays in the line and
    // makes the comparison fail.
    bytes text = read_file(path);
    std::vector<std::string> lines;
    std::string line;
    for (uint8_t b : text) {
        if (b == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(static_cast<char>(b));
        }
    }
    // Anything left in `line` here came after the last line feed. An empty file passes this check
    // too and gives no lines.
    EXPECT_EQ(line, "") << "the last line ends with a line feed";
    return lines;
}

// A record with its own keys and settings, the values that catch sign and width faults.
expected_record keyed(std::string name, uint8_t type, bytes data) {
    expected_record r{std::move(name), type, std::move(data)};
    // 0x80 and 0xff turn negative if passed through a signed char, and 0x20, 0x23 and 0x0d are a
    // space, "#" and a carriage return, which would upset a key file that wrote them as
    // characters.
    r.keys = {0x00, 0x01, 0x7f, 0x80, 0xff, 0x41, 0x20, 0x23, 0x0d, 0x30};
    // 0x7fff and 0x8000 lie on either side of the signed 16-bit limit, and 0xffff would read as
    // -1; the key file must show them as 32767, 32768 and 65535.
    r.settings = {0, 0x7fff, 0x8000, 0xffff};
    return r;
}

// Takes an image apart with kxlist and puts it together again with kxappend, so the two programs
// are held to the same rules on names, keys and quoting. The rebuild uses the bbc.gba from SetUp,
// so an image given to it must begin with that same ROM, counting_bytes(16, 0).
class KxlistRebuild : public Kxlist {
  protected:
    // Extracts `image` to out/ and builds it again, from another folder, with the call kxlist
    // suggests: out/kxkeys.cfg and the response file out/games.txt.
    bytes extract_and_rebuild(const bytes& image, run_result& listed) {
        // kxlist runs in the test's folder but kxappend in "elsewhere", which proves that the
        // entries of games.txt are found from the list's own folder and not from the current one.
        // `listed` returns the kxlist run, since the tests expect different statuses and messages
        // from it. An out folder left from an earlier run would change the file names, because
        // taken names get a suffix.
        write_file(dir / "img.gba", image);
        listed = run({kxlist, "-x", "out", "img.gba"});
        std::filesystem::create_directories(dir.path() / "elsewhere");
        auto rebuilt = run_program({kxappend, "-i", "../bbc.gba", "-k", "../out/kxkeys.cfg", "-o",
                                    "../new.gba", "@../out/games.txt"},
                                   {(dir.path() / "elsewhere").string(), {}, ""});
        EXPECT_EQ(rebuilt.status, 0) << rebuilt.out << rebuilt.err;
        // The names kept with their extension are so on purpose: no hint about them.
        EXPECT_EQ(rebuilt.err.find("named without a folder"), std::string::npos) << rebuilt.err;
        return read_file(dir / "new.gba");
    }
};

// Covers the names that can come back unchanged. A name padded with spaces lost its extension when
// it was added, and is listed with "./" in front; one padded with zero bytes kept its extension,
// and is listed in quotes.
TEST_F(KxlistRebuild, GamesTxtAndKeysGiveTheImageBackByteForByte) {
    const bytes rom = counting_bytes(16, 0);
    // Save states with the four kinds of chunk the emulator needs; an empty chunk never last,
    // since kxappend drops a chunk header that ends the file.
    const bytes kept_state = concat(
        {uef_container_header, uef_chunk(0x0467, {}), uef_chunk(0x0468, {}),
         uef_chunk(0x0460, counting_bytes(16, 5)), uef_chunk(0x0462, counting_bytes(100, 9))});
    expected_record plain{"CHUCKIE EGG", 1, counting_bytes(700, 3)};  // a space, default keys
    const std::vector<expected_record> records = {
        keyed("ROCKS      ", 1, counting_bytes(300, 1)),
        keyed(std::string("Elite.ssd\0\0", 11), 1, {1, 2, 3}),  // kept its extension
        keyed(std::string("maze.uef\0\0\0", 11), 2, kept_state),
        keyed("STATE      ", 2,
              concat({uef_container_header, uef_chunk(0x0460, {}), uef_chunk(0x0462, {}),
                      uef_chunk(0x0467, {}), uef_chunk(0x0468, {9})})),
        plain,
        keyed("#HASH      ", 1, {4}),                         // "#" begins a comment line
        keyed(std::string("GAME_SSD\0\0\0", 11), 1, {5, 6}),  // a disc name by the wildcard
        keyed("ELEVENCHARS", 1, {7}),
        keyed("\xc3\x89lite     ", 1, {8}),
        keyed("[it's$5%]~ ", 1, {}),
        keyed(std::string("@at.ssd\0\0\0\0", 11), 1, {9}),  // a line, not a response file
    };
    // The counts are 2 save states, maze.uef and STATE, and 9 discs. They are part of the image,
    // so a record rebuilt as the wrong type would show here as well.
    const bytes image = image_bytes(rom, 2, 9, records);
    run_result listed;
    // first_difference() gives an empty string for equal images. The call also fills `listed`, so
    // the checks on it have to come after this statement.
    EXPECT_EQ(first_difference(image, extract_and_rebuild(image, listed)), "");
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.err, std::string("kxlist: ") +
                              "to rebuild the image: kxappend -i bbc.gba -k out" + sep +
                              "kxkeys.cfg -o NEW.gba @out" + sep + "games.txt\n");
    EXPECT_EQ(list_lines(dir / "out/games.txt"),
              (std::vector<std::string>{"./ROCKS.ssd", "\"Elite.ssd\"", "\"maze.uef\"",
                                        "./STATE.uef", "./CHUCKIE EGG.ssd", "./#HASH.ssd",
                                        "\"GAME_SSD\"", "./ELEVENCHARS.ssd", "./\xc3\x89lite.ssd",
                                        "./[it's$5%]~.ssd", "\"@at.ssd\""}));
    const std::string keys =
        " 0x00 0x01 0x7f 0x80 0xff 0x41 0x20 0x23 0x0d 0x30 0 32767 32768 65535";
    // CHUCKIE EGG has no line, since it holds the default keys that a rebuild gives it anyway. The
    // space before #HASH.ssd keeps that line from being read as a comment.
    EXPECT_EQ(list_lines(dir / "out/kxkeys.cfg"),
              (std::vector<std::string>{
                  "# Keys and settings of the games in games.txt, as the image recorded them",
                  "ROCKS.ssd" + keys, "Elite.ssd" + keys, "maze.uef" + keys, "STATE.uef" + keys,
                  " #HASH.ssd" + keys, "GAME_SSD" + keys, "ELEVENCHARS.ssd" + keys,
                  "\xc3\x89lite.ssd" + keys, "[it's$5%]~.ssd" + keys, "@at.ssd" + keys}));

    // Run again into the same folder: nothing there is replaced.
    bytes list_before = read_file(dir / "out/games.txt");
    // The games are all there already, so the second run has to number its own lists too, and the
    // hint must name kxkeys-2.cfg and games-2.txt, not the older pair.
    auto again = run({kxlist, "-x", "out", "img.gba"});
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(
        again.err.find("-k out" + sep + "kxkeys-2.cfg -o NEW.gba @out" + sep + "games-2.txt\n"),
        std::string::npos)
        << again.err;
    EXPECT_EQ(read_file(dir / "out/games.txt"), list_before);
}

// Where a name, a set of keys or a whole record cannot survive the trip, kxlist must say so
// beforehand, and say exactly what the rebuild will hold instead.
TEST_F(KxlistRebuild, RecordsWhoseNamesCannotComeBackAreNamedWithWhatChanges) {
    const bytes rom = counting_bytes(16, 0);
    expected_record spaced = keyed("A B        ", 1, {3});
    expected_record unknown{"ODD        ", 9, {4}};
    const std::vector<expected_record> records = {
        {"SAME       ", 1, {1}},
        {"SAME       ", 1, {2}},
        {"A?B        ", 1, {5}},
        {std::string("ROCKS\0\0\0\0\0\0", 11), 1, {6}},  // zero-padded, yet no disc name
        {std::string("x.ssd\0z\0\0\0\0", 11), 1, {7}},   // bytes after its end
        spaced,
        unknown,
        {"@AT.SSD    ", 1, {8}},
    };
    run_result listed;
    // Type 9 is neither a disc nor a save state. The header counts are 1 and 7 here, and 0 and 7
    // in the rebuilt image, which lacks that record.
    bytes rebuilt = extract_and_rebuild(image_bytes(rom, 1, 7, records), listed);
    EXPECT_EQ(listed.status, 1);  // the unknown type is a problem of the image
    // The warnings come in record order with the rebuild hint last. Records 1 and 8 get none: the
    // first SAME has its name to itself, and "@AT.SSD" is padded with spaces and comes back as it
    // is.
    EXPECT_EQ(listed.err,
              std::string("kxlist: ") +
                  "warning: record 2: its name \"SAME       \" cannot come back (the name "
                  "SAME.ssd was taken); rebuilt from games.txt, it is \"SAME-2     \"\n" +
                  std::string("kxlist: ") +
                  "warning: record 3: its name \"A?B        \" cannot come back (no file name "
                  "gives it); rebuilt from games.txt, it is \"A_B        \"\n" +
                  std::string("kxlist: ") +
                  "warning: record 4: its name \"ROCKS\\x00\\x00\\x00\\x00\\x00\\x00\" cannot "
                  "come back (no file name gives it); rebuilt from games.txt, it is \"ROCKS      "
                  "\"\n" +
                  std::string("kxlist: ") +
                  "warning: record 5: its name \"x.ssd\\x00z\\x00\\x00\\x00\\x00\" cannot come "
                  "back (no file name gives it); rebuilt from games.txt, it is "
                  "\"x.ssd\\x00\\x00\\x00\\x00\\x00\\x00\"\n" +
                  std::string("kxlist: ") +
                  "warning: record 6: kxkeys.cfg cannot give A B.ssd its keys and settings, "
                  "since a name there cannot hold a space; rebuilt from games.txt, it has the "
                  "default ones\n" +
                  std::string("kxlist: ") +
                  "warning: record 7 is of unknown type 9: it is not extracted, and a rebuild "
                  "from games.txt leaves it out\n" +
                  std::string("kxlist: ") + "to rebuild the image: kxappend -i bbc.gba -k out" +
                  sep + "kxkeys.cfg -o NEW.gba @out" + sep + "games.txt\n");
    // The rebuild is the image with exactly those changes.
    spaced.keys = default_keys;
    // These are the defaults kxappend gives a game without a line in the key file, seen in the
    // listing as "128 256 0 0".
    spaced.settings = {128, 256, 0, 0};
    const std::vector<expected_record> changed = {
        {"SAME       ", 1, {1}},
        {"SAME-2     ", 1, {2}},
        {"A_B        ", 1, {5}},
        {"ROCKS      ", 1, {6}},
        {std::string("x.ssd\0\0\0\0\0\0", 11), 1, {7}},
        spaced,
        {"@AT.SSD    ", 1, {8}},
    };
    EXPECT_EQ(first_difference(image_bytes(rom, 0, 7, changed), rebuilt), "");
}

// A save state has two file names that both give its record name back, .uef and .uefstate, so two
// records called "maze" can both be kept. A disc or a device name has no such second form here and
// gets a number.
TEST_F(KxlistRebuild, SaveStatesKeepTheirNamesAndDevicesTakeASuffixOnEverySystem) {
    const bytes rom = counting_bytes(16, 0);
    const bytes kept_state = concat(
        {uef_container_header, uef_chunk(0x0467, {}), uef_chunk(0x0468, {}),
         uef_chunk(0x0460, counting_bytes(16, 5)), uef_chunk(0x0462, counting_bytes(100, 9))});
    // Each record its own keys, so that a key line given to another record shows.
    std::vector<expected_record> records = {
        keyed(std::string("Elite.uef\0\0", 11), 2, kept_state),
        keyed("Elite      ", 2, kept_state),  // Elite.uef is taken: Elite.uefstate
        keyed("maze       ", 2, kept_state),
        keyed("maze       ", 2, kept_state),
        keyed("CON        ", 1, {1}),  // a device's name on Windows, so on every system
        keyed("conin$     ", 2, kept_state),
    };
    // The first keys run from 0x61 for record 1 to 0x66 for record 6. The two maze records hold
    // the same name and data, so only this byte shows whether their key lines were swapped.
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].keys[0] = static_cast<uint8_t>(0x61 + i);
    }
    const bytes image = image_bytes(rom, 5, 1, records);
    run_result listed;
    bytes rebuilt = extract_and_rebuild(image, listed);
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(list_lines(dir / "out/games.txt"),
              (std::vector<std::string>{"\"Elite.uef\"", "./Elite.uefstate", "./maze.uef",
                                        "./maze.uefstate", "./CON-2.ssd", "./conin$-2.uef"}));
    EXPECT_EQ(
        listed.err,
        std::string("kxlist: ") +
            "warning: record 5: its name \"CON        \" cannot come back (the name "
            "CON.ssd is a device's on Windows); rebuilt from games.txt, it is \"CON-2      "
            "\"\n" +
            "kxlist: warning: record 6: its name \"conin$     \" cannot come back (the name "
            "conin$.uef is a device's on Windows); rebuilt from games.txt, it is \"conin$-2   "
            "\"\n" +
            "kxlist: to rebuild the image: kxappend -i bbc.gba -k out" + sep +
            "kxkeys.cfg -o NEW.gba @out" + sep + "games.txt\n");
    // Only the two device names change. The rest of the image, keys and order included, must match
    // the original.
    records[4].name = "CON-2      ";
    records[5].name = "conin$-2   ";
    EXPECT_EQ(first_difference(image_bytes(rom, 5, 1, records), rebuilt), "");
}

// A save state whose name another record can only come back by takes its other name,
// whichever comes first; only where the names run out is one numbered. Names apart only in case
// are one name to Windows, so on every system.
TEST_F(KxlistRebuild, SaveStatesLeaveABareNameToItsRecordInEitherOrder) {
    // The record named "Elite.uef" can only come from a file of that very name, while "Elite" can
    // come from Elite.uef or Elite.uefstate. kxlist therefore has to know the later names before
    // it names an earlier record.
    const bytes rom = counting_bytes(16, 0);
    // Of a length that takes alignment bytes, which the names read ahead must pass over too.
    const bytes kept_state = concat(
        {uef_container_header, uef_chunk(0x0467, {}), uef_chunk(0x0468, {}),
         uef_chunk(0x0460, counting_bytes(16, 5)), uef_chunk(0x0462, counting_bytes(101, 9))});
    const std::string bare("Elite.uef\0\0", 11);
    const std::string lower_bare("elite.uef\0\0", 11);
    struct naming_case {
        const char* what;
        std::vector<std::string> names;  // of save-state records, in image order
        std::vector<std::string> lines;  // games.txt
        std::string warning;             // on standard error, before the hint
        size_t renamed = 0;              // from 1: the record whose name changes, to "Elite-2"
    };
    const naming_case cases[] = {
        {"bare name first", {bare, "Elite      "}, {"\"Elite.uef\"", "./Elite.uefstate"}, "", 0},
        {"bare name last", {"Elite      ", bare}, {"./Elite.uefstate", "\"Elite.uef\""}, "", 0},
        {"apart in case, bare first",
         {lower_bare, "ELITE      "},
         {"\"elite.uef\"", "./ELITE.uefstate"},
         "",
         0},
        {"apart in case, bare last",
         {"ELITE      ", lower_bare},
         {"./ELITE.uefstate", "\"elite.uef\""},
         "",
         0},
        {"three records of two names, bare first",
         {bare, "Elite      ", "Elite      "},
         {"\"Elite.uef\"", "./Elite.uefstate", "./Elite-2.uef"},
         "kxlist: warning: record 3: its name \"Elite      \" cannot come back (the name "
         "Elite.uef is record 1's); rebuilt from games.txt, it is \"Elite-2    \"\n",
         3},
        {"three records of two names, bare last",
         {"Elite      ", "Elite      ", bare},
         {"./Elite.uefstate", "./Elite-2.uef", "\"Elite.uef\""},
         "kxlist: warning: record 2: its name \"Elite      \" cannot come back (the name "
         "Elite.uef is record 3's); rebuilt from games.txt, it is \"Elite-2    \"\n",
         2},
    };
    // Each case runs a full extraction and rebuild, and the trace names the case when a check
    // inside the loop fails.
    for (const naming_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Files from the case before would count as taken names and add suffixes that the expected
        // lines do not have.
        std::filesystem::remove_all(dir.path() / "out");
        std::vector<expected_record> records;
        for (const std::string& name : c.names) {
            records.push_back(keyed(name, 2, kept_state));
            // The record is already in the vector, so its size is the record's number, and the
            // first record gets 0x61.
            records.back().keys[0] = static_cast<uint8_t>(0x60 + records.size());
        }
        // Every record in these cases is a save state, so the count of discs stays 0.
        const uint16_t count = static_cast<uint16_t>(records.size());
        run_result listed;
        bytes rebuilt = extract_and_rebuild(image_bytes(rom, count, 0, records), listed);
        EXPECT_EQ(listed.status, 0);
        EXPECT_EQ(list_lines(dir / "out/games.txt"), c.lines);
        EXPECT_EQ(listed.err, c.warning +
                                  "kxlist: to rebuild the image: kxappend -i bbc.gba -k out" + sep +
                                  "kxkeys.cfg -o NEW.gba @out" + sep + "games.txt\n");
        // Zero means that all names come back and the original records are expected. Otherwise the
        // number counts from 1, hence the subtraction.
        if (c.renamed != 0) {
            records[c.renamed - 1].name = "Elite-2    ";
        }
        EXPECT_EQ(first_difference(image_bytes(rom, count, 0, records), rebuilt), "");
    }
}

// A game that cannot be written must not stop the ones after it. The failures here are records 2
// and 4, so record 3 shows that the extraction goes on.
TEST_F(KxlistRebuild, ARecordThatCannotBeWrittenLeavesTheOthersToRebuild) {
    KX_SKIP_ON_WINDOWS("ulimit");
    const bytes rom = counting_bytes(16, 0);
    const std::vector<expected_record> records = {
        keyed("A          ", 1, counting_bytes(10, 1)),
        keyed("BIG        ", 1, counting_bytes(2000, 2)),  // past the limit of 512 bytes
        keyed("C          ", 1, counting_bytes(10, 3)),
        keyed("HUGE       ", 1, counting_bytes(3000, 4)),
    };
    write_file(dir / "img.gba", image_bytes(rom, 0, 4, records));
    // Going past the file size limit normally ends a process with the signal XFSZ. With the signal
    // ignored, the write fails with "File too large" instead, and kxlist gets to handle the error.
    // The two list files must themselves fit under the limit.
    auto listed = run_program({kxlist, "-x", "out", "img.gba"},
                              {dir.path().string(), {}, "trap '' XFSZ; ulimit -f 1"});
    EXPECT_EQ(listed.status, 2);
    EXPECT_EQ(listed.err,
              "kxlist: cannot write record 2, BIG.ssd, in the folder out: File too large\n"
              "kxlist: cannot write record 4, HUGE.ssd, in the folder out: File too large\n"
              "kxlist: games.txt and kxkeys.cfg leave out records 2 and 4, which could not be "
              "written: a rebuild from them lacks those games\n"
              "kxlist: to rebuild the image: kxappend -i bbc.gba -k out/kxkeys.cfg -o NEW.gba "
              "@out/games.txt\n");
    // The lists name only the games that were written; an entry for BIG.ssd or HUGE.ssd would make
    // the rebuild below fail on a file that is not there.
    EXPECT_EQ(list_lines(dir / "out/games.txt"), (std::vector<std::string>{"./A.ssd", "./C.ssd"}));
    auto rebuilt = run({kxappend, "-k", "out/kxkeys.cfg", "-o", "new.gba", "@out/games.txt"});
    EXPECT_EQ(rebuilt.status, 0) << rebuilt.out << rebuilt.err;
    // The remaining records keep their order and their own keys, and the disc count drops from 4
    // to 2.
    EXPECT_EQ(first_difference(image_bytes(rom, 0, 2, {records[0], records[2]}),
                               read_file(dir / "new.gba")),
              "");
    // No half-written game, no temporary file.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "out")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A.ssd", "C.ssd", "games.txt", "kxkeys.cfg"}));
}

// Valid UTF-8 is readable and is shown unchanged, in the listing and in the hint, while control
// bytes are escaped.
TEST_F(Kxlist, ExtractionPathsShowAsTheyAreWhenUtf8) {
    build();
    const std::string folder = "sortie \xc3\xa9";
    auto r = run({kxlist, "-x", folder, "menu.gba"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The hint quoted for the system's shell, since the folder holds a space.
    EXPECT_NE(r.out.find("extracted record 1 to sortie \xc3\xa9" + sep + "ROCKS.ssd\n"),
              std::string::npos)
        << r.out;
    // The "@" belongs to the same argument as the path, so it stands inside the quotes. Windows
    // takes double quotes and the other systems single ones.
    EXPECT_NE(r.err.find(on_windows ? "-k \"sortie \xc3\xa9\\kxkeys.cfg\" -o NEW.gba "
                                      "\"@sortie \xc3\xa9\\games.txt\"\n"
                                    : "-k 'sortie \xc3\xa9/kxkeys.cfg' -o NEW.gba "
                                      "'@sortie \xc3\xa9/games.txt'\n"),
              std::string::npos)
        << r.err;
    // Windows does not allow control characters in file names, so this folder can only be made
    // elsewhere.
    if (!on_windows) {
        auto control = run({kxlist, "-x", "a\x1b[2Jb", "menu.gba"});
        EXPECT_NE(control.out.find("extracted record 1 to a\\x1b[2Jb/ROCKS.ssd\n"),
                  std::string::npos)
            << control.out;
    }
}

// An escape byte printed as it is could clear the screen or hide text, so a path must not carry
// one into a message.
TEST_F(Kxlist, PathsInMessagesNeverReachTheTerminalRaw) {
    build();
    // Each message that names a path or an argument: the control byte shows escaped.
    const std::vector<std::vector<std::string>> runs = {
        {kxlist, "menu\x1b[2J.gba"},
        {kxlist, "-i", "rom\x1b[2J.gba", "menu.gba"},
        {kxlist, "-s", "1\x1b[2J", "menu.gba"},
    };
    // The three runs fail at different points: an image that cannot be read, a ROM that cannot be
    // read, and a size that is not a number. Checking for the escaped form as well shows that the
    // argument was named and not just left out.
    for (const auto& args : runs) {
        auto r = run(args);
        EXPECT_EQ(r.status, 2) << args[1];
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\\x1b[2J"), std::string::npos) << r.err;
    }
}

// Unlike the test with a limit of one block, no game at all can be written here, so there is
// nothing to list for a rebuild.
TEST_F(Kxlist, AFailedExtractionNamesTheGameAndTheFolder) {
    KX_SKIP_ON_WINDOWS("ulimit");
    build();
    // A limit of 0 stops even the first byte of any file, but not the creation of the folder,
    // which is why out exists and can be checked for being empty.
    auto r = run_program({kxlist, "-x", "out", "menu.gba"},
                         {dir.path().string(), {}, "trap '' XFSZ; ulimit -f 0"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(std::string("kxlist: ") +
                         "cannot write record 1, ROCKS.ssd, in the folder out: File "
                         "too large\n"),
              std::string::npos)
        << r.err;
    // No game half written, no list of a partial extraction, no temporary file.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "out"));
}

}  // namespace
