// End-to-end runs of the built kxappend on zip archives: the games they stand for, the members
// and archives refused with their reasons, and what folders and archives leave out.
#include <gtest/gtest.h>

#include <cstdlib>

#include "input_fixtures.hpp"
#include "test_support.hpp"
#include "uef_builder.hpp"
#include "zip_builder.hpp"

namespace {

const std::string program = KXAPPEND_PATH;
// How kxappend joins a folder and a name that it found itself.
const std::string sep = on_windows ? "\\" : "/";
// The most a member may unpack to.
constexpr uint32_t member_bound = 16 * 1024 * 1024;

// The warnings of the checks inside the games (stand-in ROM, discs of a few bytes) are left out;
// every other line of standard error is kept, the left-out lines among them.
std::string without_check_warnings(const std::string& err) {
    // A line such as "kxappend: warning: col: left out 1 file" has both marks and stays; errors
    // have no ": warning: " and stay too.
    return without_lines(err, [](std::string_view line) {
        return line.find(": warning: ") != std::string_view::npos &&
               line.find(": left out ") == std::string_view::npos;
    });
}

// Gives each test its own folder and runs the program inside it, so the tests can use short
// relative paths and expect the same paths in the messages.
class KxappendArchives : public ::testing::Test {
  protected:
    // The 16 bytes of bbc.gba count towards the image size that the descriptor limit test works
    // out, so a change of length here changes that sum.
    void SetUp() override {
        write_file(dir / "bbc.gba", counting_bytes(16, 0));
        write_file(dir / "B.ssd", {1, 2, 3});
    }

    run_result run(std::vector<std::string> args) {
        // args is a copy, so putting the program in front does not touch the caller's list.
        args.insert(args.begin(), program);
        run_options options;
        options.cwd = dir.path().string();
        run_result r = run_program(args, options);
        r.err = without_check_warnings(r.err);
        return r;
    }

    // The image kxappend makes of the same games given as files, in that order.
    bytes image_of_files(const std::vector<std::pair<std::string, bytes>>& games,
                         const std::string& keys = "") {
        // The folder must exist even for a name like "../B.ssd": "plain/../B.ssd" is resolved
        // through it and lands on the B.ssd of the fixture, which is then rewritten.
        std::filesystem::create_directories(dir.path() / "plain");
        std::vector<std::string> args = {"-o", "plain.gba", "-k", "plain.cfg"};
        // Written even when there are no keys, because the command line names this file in any
        // case.
        write_text(dir / "plain.cfg", keys);
        for (const auto& [name, data] : games) {
            write_file(dir / ("plain/" + name), data);
            args.push_back("plain/" + name);
        }
        // EXPECT and not ASSERT, since a fatal assertion returns without a value and does not
        // compile in a function that returns bytes.
        EXPECT_EQ(run(args).status, 0);
        return read_file(dir / "plain.gba");
    }

    // GoogleTest builds a new fixture object for each test, so no file of one test is seen by
    // another.
    temp_dir dir;
};

const bytes state = model_b_state();
const bytes disc = dfs_image("ELITE", 3, 800, {{"!BOOT", 100, 2}}, 3000);

// The members are added as z, b/Deep, A, and must come out as A, b/Deep, z, ahead of B.ssd, which
// is the later argument. Each size printed is the unpacked one, whether the member is stored or
// deflated.
TEST_F(KxappendArchives, ArchiveStandsForItsGamesInPathOrder) {
    std::filesystem::create_directories(dir.path() / "Games");
    write_file(dir / "Games/Elite.zip",
               zip_builder()
                   .add("z.uefstate", state)
                   .folder("b")
                   .add(zip_entry{"b/Deep.uef", state, 8, 0, {}, true})
                   .add("A.SSD", disc, 0)
                   .add("notes.txt", text_bytes("notes"))
                   .add("b/two.dsd", disc)
                   .add("More.zip", zip_builder().add("c.ssd", disc).data())
                   .data());
    // The entry gives only the member's own name, with no archive path. The same text goes to the
    // run on plain files, so both images should carry the same keys.
    const std::string keys = "A.SSD 1 2 3 4 5 6 7 8 9 10\n";
    write_text(dir / "keys.cfg", keys);
    auto r = run({"-o", "m.gba", "-k", "keys.cfg", "Games/Elite.zip", "./B.ssd"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Found key entry for A.SSD\n"
              "Appending 3000 bytes of A           (Games/Elite.zip/A.SSD)\n"
              "Appending 32917 bytes of Deep        (Games/Elite.zip/b/Deep.uef)\n"
              "Appending 32917 bytes of z           (Games/Elite.zip/z.uefstate)\n"
              "Appending 3 bytes of B           (./B.ssd)\n");
    // The three files are grouped by kind. The folder member "b/" is not counted among them, and
    // leaving files out does not change the exit status of 0.
    EXPECT_EQ(r.err,
              "kxappend: warning: Games/Elite.zip: left out 3 files: 1 double-sided disc image "
              "(.dsd), which the emulator cannot use (b/two.dsd); 1 zip archive inside the "
              "archive, which is not opened (More.zip); 1 file of another kind (notes.txt)\n");
    // The same bytes, names and keys as the games given as files.
    bytes plain = image_of_files(
        {{"A.SSD", disc}, {"Deep.uef", state}, {"z.uefstate", state}, {"../B.ssd", {1, 2, 3}}},
        keys);
    EXPECT_EQ(first_difference(plain, read_file(dir / "m.gba")), "");
}

// Each case puts one bad archive in front of a good one. The run must name what it skips on
// standard output, give the reason on standard error, and still append the good game and end with
// status 0.
TEST_F(KxappendArchives, UnusableMembersAndArchivesAreSkippedWithTheirReason) {
    const bytes data = counting_bytes(600, 0x80);
    const bytes good = zip_builder().add("ok.ssd", data).data();
    // 65 members of 16 MiB each, sharing no bytes: more than a GiB from about a MiB.
    const bytes sixteen_mib(member_bound, 0);
    // Negative window bits make zlib write raw deflate data without its own header and checksum,
    // which is the form a zip member holds. It is packed once here and shared by the 65 members.
    const bytes packed = deflate_bytes(sixteen_mib, -MAX_WBITS);
    zip_builder many;
    const uint32_t crc = crc_of(sixteen_mib);
    for (int i = 0; i < 65; ++i) {
        std::string name = std::to_string(i);
        name += ".ssd";
        // Each member is exactly as large as a member may be, so only the sum can be refused: 65 *
        // 16777216 = 1090519040. With 64 members the sum would be 1073741824, which is the limit
        // itself and not more than it.
        many.add(zip_entry{name, {}, 8, 0, crc, false, member_bound, packed});
    }
    bytes crc_damaged = zip_builder().add("a.ssd", data, 0).data();
    // A local file header is 30 bytes long and the name "a.ssd" 5, so this is byte 100 of the
    // data. The member has to be stored, because a changed bit in deflated data could fail in the
    // unpacking before any CRC is compared.
    crc_damaged[30 + 5 + 100] ^= 0x01;  // a byte of the stored data
    struct skip_case {
        const char* what;
        std::string file;  // in the run's folder
        bytes content;     // empty: not made
        // The path as the program prints it: archive and member when one member is refused, the
        // archive alone when all of it is.
        std::string skipped;
        std::string reason;
    };
    // For the cut archive, the end record of a zip without a comment is 22 bytes, so dropping 30
    // removes it and part of the directory before it. The overlap bomb has three directory entries
    // for one member's bytes, and it is refused however little they unpack to.
    const std::vector<skip_case> cases = {
        {"an encrypted member", "e.zip", zip_builder().add(zip_entry{"a.ssd", data, 8, 1}).data(),
         "e.zip/a.ssd", "encrypted in its zip archive (unpack it with its password first)"},
        {"a bad CRC", "c.zip", crc_damaged, "c.zip/a.ssd",
         "damaged in its zip archive: what it unpacks to has CRC " +
             [&] {
                 char hex[9];
                 // Repeats the change made to crc_damaged, the same bit of byte 100, so the CRC
                 // expected in the message is computed and not written out by hand.
                 bytes changed = data;
                 changed[100] ^= 0x01;
                 std::snprintf(hex, sizeof hex, "%08x", crc_of(changed));
                 return std::string(hex);
             }() +
             ", not the one its directory gives"},
        {"another method", "m.zip", zip_builder().add("a.uef", state, 12).data(), "m.zip/a.uef",
         "compressed in its zip archive by method 12, which is not read (only stored and deflated "
         "members are)"},
        {"over 16 MiB", "big.zip", zip_builder().add("a.ssd", bytes(member_bound + 1, 0)).data(),
         "big.zip/a.ssd",
         "in its zip archive it unpacks to 16777217 bytes, more than 16777216, far more than any "
         "game"},
        {"a cut archive", "cut.zip", bytes(good.begin(), good.end() - 30), "cut.zip",
         "a zip archive cut short: the directory at its end is missing"},
        {"an overlap bomb", "bomb.zip",
         zip_builder().add("a.ssd", data).again(0, "b.ssd").again(0, "c.ssd").data(), "bomb.zip",
         "a zip bomb: two of its members begin at byte 0, so their bytes unpack twice"},
        {"a bomb of many members", "many.zip", many.data(), "many.zip",
         "a zip bomb: its games would unpack to 1090519040 bytes in all, more than 1073741824"},
        {"no archive", "text.zip", text_bytes("not an archive at all, only some words"), "text.zip",
         "not a zip archive (no zip directory at its end)"},
        {"no file", "none.zip", {}, "none.zip", "No such file or folder"},
    };
    for (const skip_case& c : cases) {
        // The case without content leaves its file unmade, so the program is given a name with
        // nothing behind it.
        if (!c.content.empty()) {
            write_file(dir / c.file, c.content);
        }
        write_file(dir / "good.zip", good);
        auto r = run({"-o", "m.gba", c.file, "good.zip"});
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.out, "Skipping " + c.skipped +
                             " - problem with the data.\n"
                             "Appending 600 bytes of ok          (good.zip/ok.ssd)\n")
            << c.what;
        EXPECT_EQ(r.err, "kxappend: " + c.skipped + ": " + c.reason + "\n") << c.what;
    }
}

// An archive's games take the archive's place among the files of the folder: a.ssd, then both
// games of b.ZIP, then e.ssd. Inside it "d.ssd" comes before "x/c.ssd", though it was added
// second. The extension counts in capitals too.
TEST_F(KxappendArchives, FolderTakesItsArchivesInNameOrder) {
    std::filesystem::create_directories(dir.path() / "col/sub");
    write_file(dir / "col/a.ssd", {1});
    write_file(dir / "col/b.ZIP", zip_builder().add("x/c.ssd", {2}).add("d.ssd", {3}, 0).data());
    write_file(dir / "col/e.ssd", {4});
    write_file(dir / "col/sub/f.ssd", {5});
    // A folder named in a list file must give the same output as the folder named on the command
    // line.
    write_text(dir / "list.txt", "col\n");
    for (const std::string argument : {"col", "@list.txt"}) {
        auto r = run({"-o", "m.gba", argument});
        EXPECT_EQ(r.status, 0) << argument;
        EXPECT_EQ(r.out, "Appending 1 bytes of a           (col" + sep +
                             "a.ssd)\n"
                             "Appending 1 bytes of d           (col" +
                             sep +
                             "b.ZIP/d.ssd)\n"
                             "Appending 1 bytes of c           (col" +
                             sep +
                             "b.ZIP/x/c.ssd)\n"
                             "Appending 1 bytes of e           (col" +
                             sep + "e.ssd)\n")
            << argument;
        // The folder "sub" counts as one thing left out; the game inside it is neither appended
        // nor counted.
        EXPECT_EQ(r.err,
                  "kxappend: warning: col: left out 1 file: 1 folder, which is not looked "
                  "into (sub)\n")
            << argument;
    }
    // A folder named like an archive is a folder.
    std::filesystem::create_directories(dir.path() / "f.zip");
    write_file(dir / "f.zip/g.ssd", {6});
    auto r = run({"-o", "m.gba", "f.zip"});
    EXPECT_EQ(r.out, "Appending 1 bytes of g           (f.zip" + sep + "g.ssd)\n");
    // The archive is an input: the image is never written over it.
    auto over = run({"-o", "col/b.ZIP", "col/b.ZIP"});
    // The refusal is an error for the whole run, unlike a skipped input, and its message goes to
    // standard output.
    EXPECT_EQ(over.status, 1);
    EXPECT_EQ(over.out,
              "Refusing to write col/b.ZIP: it is the same file as the input col/b.ZIP.\n");
}

// However many files are left out, a folder gets one line with counts by kind. The first folder
// holds nothing usable, so that run ends with status 1 and writes no image; the second has one
// game and ends with 0.
TEST_F(KxappendArchives, LeftOutFilesAreSaidOncePerFolder) {
    std::filesystem::create_directories(dir.path() / "dsd");
    for (int i = 0; i < 25; ++i) {
        write_file(dir / ("dsd/side" + std::to_string(i) + ".dsd"), {1});
    }
    auto r = run({"-o", "m.gba", "dsd/"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "kxappend: warning: dsd/: left out 25 files: 25 double-sided disc images (.dsd), "
              "which the emulator cannot use\n"
              "kxappend: no game was appended, so m.gba is not written\n");

    std::filesystem::create_directories(dir.path() / "mixed/inner");
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "game.ssd", "one.DSD"}) {
        write_file(dir / (std::string("mixed/") + name), {1});
    }
    auto mixed = run({"-o", "m.gba", "mixed"});
    EXPECT_EQ(mixed.status, 0);
    // The six are 1 + 1 + 4. A kind with a single file names it, while the four text files are
    // only counted.
    EXPECT_EQ(mixed.err,
              "kxappend: warning: mixed: left out 6 files: 1 double-sided disc image (.dsd), "
              "which the emulator cannot use (one.DSD); 1 folder, which is not looked into "
              "(inner); 4 files of other kinds\n");
}

TEST_F(KxappendArchives, FolderEntriesThatCannotBeUsedAreNamed) {
    KX_SKIP_ON_WINDOWS("symbolic links and FIFOs");
    std::filesystem::create_directories(dir.path() / "links/more");
    write_file(dir / "links/real.ssd", {1});
    std::filesystem::create_symlink("nowhere.ssd", dir.path() / "links/gone.ssd");
    std::filesystem::create_symlink("loop2.ssd", dir.path() / "links/loop1.ssd");
    std::filesystem::create_symlink("loop1.ssd", dir.path() / "links/loop2.ssd");
    // A link's target is looked up from the link's own folder. This one leads to a real file, so
    // it is a game under its own name and the same bytes are appended twice.
    std::filesystem::create_symlink("real.ssd", dir.path() / "links/same.ssd");
    for (const char* name : {"a.ssd", "b.ssd", "c.ssd", "d.ssd"}) {
        std::filesystem::create_symlink("nowhere", dir.path() / "links/more" / name);
    }
    // Opening a FIFO to read waits until something opens it to write, so a program that opened
    // this entry without checking its type could hang here.
    ASSERT_TRUE(make_fifo(dir / "links/pipe.ssd"));
    // "links/more" is only named as left out while "links" is read, but it is looked into when it
    // is an argument itself.
    auto r = run({"-o", "m.gba", "links", "links/more"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Appending 1 bytes of real        (links/real.ssd)\n"
              "Appending 1 bytes of same        (links/same.ssd)\n");
    // The five are gone, loop1, loop2, pipe and more. A link that loops is told apart from one
    // whose target does not exist.
    EXPECT_EQ(r.err,
              "kxappend: warning: links: left out 5 files: 1 symbolic link to a file that does "
              "not exist (gone.ssd); 2 symbolic links that loop (loop1.ssd, loop2.ssd); 1 entry "
              "that is not a regular file (pipe.ssd); 1 folder, which is not looked into (more)\n"
              "kxappend: warning: links/more: left out 4 files: 4 symbolic links to files that "
              "do not exist (a.ssd, b.ssd, c.ssd and 1 more)\n");
}

// More archives than the run may hold open: each beyond the limit is opened again for its games.
TEST_F(KxappendArchives, ArchivesBeyondTheDescriptorLimitAreOpenedAgain) {
    KX_SKIP_ON_WINDOWS("ulimit");
    std::filesystem::create_directories(dir.path() / "many");
    std::string expected;
    // Numbers from 10 to 49 all have two digits, so name order is also number order and the
    // padding in the expected lines stays the same.
    for (int i = 10; i < 50; ++i) {
        std::string number = std::to_string(i);
        write_file(dir / ("many/" + number + ".zip"),
                   zip_builder().add("a" + number + ".ssd", {static_cast<uint8_t>(i)}).data());
        expected += "Appending 1 bytes of a" + number + "         (many/" + number + ".zip/a" +
                    number + ".ssd)\n";
    }
    run_options options;
    options.cwd = dir.path().string();
    // 40 archives against at most 32 open descriptors, some of which the standard streams already
    // take, so they cannot all stay open at once.
    options.shell_prefix = "ulimit -n 32";
    // Called directly because run() has no way to pass the shell prefix.
    auto r = run_program({program, "-o", "m.gba", "many"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    // The 16 bytes of bbc.gba, then 40 games that take 40 bytes each in the image, though each
    // holds a single byte.
    EXPECT_EQ(read_file(dir / "m.gba").size(), 16u + 40 * 40);
}

// Archives as the usual tools write them: Python's zipfile and Info-ZIP's zip -r.
TEST_F(KxappendArchives, ArchivesOfTheUsualToolsGiveTheImageOfTheirFiles) {
    KX_SKIP_ON_WINDOWS("python3 and zip");
    if (std::system("python3 -c '' && zip -v > /dev/null") != 0) {
        GTEST_SKIP() << "needs python3 and zip";
    }
    std::filesystem::create_directories(dir.path() / "src/Side B");
    const bytes big_disc = dfs_image("BIG", 3, 800, {{"!BOOT", 100, 2}}, 204800);
    write_file(dir / "src/Elite.ssd", big_disc);
    write_file(dir / "src/Side B/Elite2.ssd", disc);
    // Already gzipped before it goes into the zip. The archive layer has to come off alone,
    // leaving the same gzip bytes that the plain run gets as a file.
    write_file(dir / "src/Side B/maze.uef", gzip_bytes(state));
    write_file(dir / "src/readme.txt", text_bytes("readme"));
    const std::string python =
        "import zipfile\n"
        "with zipfile.ZipFile('py.zip', 'w') as z:\n"
        "    z.write('src/Elite.ssd', 'Elite.ssd', zipfile.ZIP_DEFLATED)\n"
        "    z.write('src/Side B/Elite2.ssd', 'Side B/Elite2.ssd', zipfile.ZIP_STORED)\n"
        "    z.write('src/Side B/maze.uef', 'Side B/maze.uef', zipfile.ZIP_DEFLATED)\n"
        "    z.write('src/readme.txt', 'readme.txt')\n";
    write_text(dir / "make.py", python);
    // std::system starts in the test's own working directory, so each command first changes to the
    // temporary folder.
    const std::string in_dir = "cd '" + dir.path().string() + "' && ";
    ASSERT_EQ(std::system((in_dir + "python3 make.py").c_str()), 0);
    // The archives are written one level up, outside the folder being packed, so neither can end
    // up inside the other. With -0 the members are stored, so both methods are covered.
    ASSERT_EQ(std::system(
                  (in_dir + "cd src && zip -q -r ../r.zip . && zip -q -0 -r ../r0.zip .").c_str()),
              0);
    // Listed in the path order of the members: "Elite.ssd", then the two under "Side B/".
    bytes plain = image_of_files(
        {{"Elite.ssd", big_disc}, {"Elite2.ssd", disc}, {"maze.uef", gzip_bytes(state)}});
    for (const char* archive : {"py.zip", "r.zip", "r0.zip"}) {
        auto r = run({"-o", "m.gba", archive});
        EXPECT_EQ(r.status, 0) << archive;
        // zip -r also writes an entry for the folder "Side B/", which must not be counted: only
        // readme.txt is.
        EXPECT_EQ(r.err, "kxappend: warning: " + std::string(archive) +
                             ": left out 1 file: 1 file of another kind (readme.txt)\n")
            << archive;
        EXPECT_EQ(first_difference(plain, read_file(dir / "m.gba")), "") << archive;
    }
}

// kxlist -x gives each game of an archive back as a plain file, and its games.txt builds the
// same image again.
TEST_F(KxappendArchives, ExtractedArchiveGamesRebuildTheImage) {
    write_file(dir / "set.zip", zip_builder()
                                    .add("Elite.ssd", disc)
                                    .add("states/Elite.uefstate", state)
                                    .add("Z.uef", state, 0)
                                    .data());
    write_text(dir / "keys.cfg", "Elite.uef 1 2 3 4 5 6 7 8 9 10 7 8\n");
    ASSERT_EQ(run({"-o", "m.gba", "-k", "keys.cfg", "set.zip"}).status, 0);
    run_options options;
    options.cwd = dir.path().string();
    // run() starts kxappend, so kxlist has to go through run_program with the same working folder.
    auto listed = run_program({KXLIST_PATH, "-i", "bbc.gba", "-x", "parts", "m.gba"}, options);
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(read_file(dir / "parts/Elite.ssd"), disc);
    // Uses only what kxlist wrote to "parts": its key file and its list of games. The images can
    // match only if the order, names, keys and data of the games all came through the extraction.
    auto again = run({"-o", "again.gba", "-k", "parts/kxkeys.cfg", "@parts/games.txt"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(first_difference(read_file(dir / "m.gba"), read_file(dir / "again.gba")), "");
}

}  // namespace
