// End-to-end on Windows (under wine in CI): what a Windows user does and expects. Built only for
// Windows.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "image_fixtures.hpp"
#include "key_db_fixtures.hpp"
#include "test_support.hpp"
#include "uef_builder.hpp"

namespace {

const std::string kxappend = KXAPPEND_PATH;
const std::string kxconvert = KXCONVERT_PATH;
const std::string kxlist = KXLIST_PATH;

class Windows : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every byte value, 0x1a (the old end-of-file mark), CR and LF among them.
        rom = counting_bytes(512, 0);
        write_file(dir / "bbc.gba", rom);
        std::filesystem::create_directories(dir.path() / "games");
    }

    run_result run(std::vector<std::string> args) {
        run_options options;
        options.cwd = dir.path().string();
        return run_program(args, options);
    }

    // The folder with backslashes, as Explorer hands paths over.
    std::string backslashed(const std::string& name) const {
        std::string path = (dir.path() / name).string();
        for (char& c : path) {
            c = c == '/' ? '\\' : c;
        }
        return path;
    }

    temp_dir dir;
    bytes rom;
};

TEST_F(Windows, CasesAWindowsUserMeets) {
    const bytes crlf_disc = {0x0d, 0x0a, 0x1a, 0x0a, 0x0d, 0x00, 0x1a};
    write_file(dir / "games/ROCKS.ssd", crlf_disc);
    write_file(dir / "games/Galaxy.ssd", counting_bytes(300, 0x0a));
    write_file(dir / "games/readme.txt", {1});
    write_text(dir / "kxkeys.cfg", "ROCKS.ssd a b c d e f g h i j 1 2 3 4\r\n");

    // 1, 2, 3: binary files, wildcards expanded by the start-up code, backslash folders.
    auto built = run({kxappend, "-o", "menu.gba", "games\\*.ssd"});
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    EXPECT_NE(built.out.find("Found key entry for ROCKS.ssd\n"
                             "Appending 7 bytes of ROCKS       (games\\ROCKS.ssd)\n"),
              std::string::npos)
        << built.out;
    EXPECT_NE(built.out.find("Appending 300 bytes of Galaxy      (games\\Galaxy.ssd)\n"),
              std::string::npos)
        << built.out;
    EXPECT_EQ(built.out.find("readme"), std::string::npos);
    bytes image = read_file(dir / "menu.gba");
    EXPECT_EQ(image.size(), 508u + 4 + 36 + 8 + 36 + 300);
    EXPECT_EQ(first_difference(bytes(rom.begin(), rom.end() - 4),
                               bytes(image.begin(), image.begin() + 508)),
              "");

    // A path from drag and drop, absolute with a drive and backslashes.
    write_file(dir / "games/ELITE.SSD", crlf_disc);
    auto dropped = run({kxappend, "-o", "drop.gba", backslashed("games/ELITE.SSD")});
    EXPECT_EQ(dropped.status, 0) << dropped.out;
    expected_record elite{"ELITE      ", 1, crlf_disc};
    EXPECT_EQ(first_difference(image_bytes(rom, 0, 1, {elite}), read_file(dir / "drop.gba")), "");

    // 4: an existing image is replaced, and a failed run leaves it as it was.
    bytes before = read_file(dir / "drop.gba");
    auto failed = run({kxappend, "-i", "missing.gba", "-o", "drop.gba", "games\\ELITE.SSD"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(read_file(dir / "drop.gba"), before);
    auto again = run({kxappend, "-o", "drop.gba", "games\\ROCKS.ssd"});
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(read_file(dir / "drop.gba"), before);

    // 5: the same file under another spelling is refused; a new output is not.
    auto same = run({kxappend, "-o", "BBC.GBA", "games\\ROCKS.ssd"});
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.out, "Refusing to write BBC.GBA: it is the same file as the input bbc.gba.\n");
    EXPECT_EQ(read_file(dir / "bbc.gba"), rom);

    // 6: a name beyond ASCII opens, and its bytes are stored as UTF-8.
    write_file(dir / "games/\xc3\x89lite.ssd", crlf_disc);
    auto accented = run({kxappend, "-o", "accent.gba", "games/\xc3\x89lite.ssd"});
    EXPECT_EQ(accented.status, 0) << accented.out;
    expected_record named{"\xc3\x89lite     ", 1, crlf_disc};
    EXPECT_EQ(first_difference(image_bytes(rom, 0, 1, {named}), read_file(dir / "accent.gba")), "");

    // 7: key files and extracted games are the bytes the Linux build writes.
    write_file(dir / "keys.db", key_db_record(example_keys, "Demo Game", "demo.uef"));
    EXPECT_EQ(run({kxconvert, "keys.db", "kxkeys.cfg"}).status, 0);
    EXPECT_EQ(read_file(dir / "kxkeys.cfg"), text_bytes(example_line));
    auto listed = run({kxlist, "-x", "out", "menu.gba"});
    EXPECT_EQ(listed.status, 0) << listed.out << listed.err;
    EXPECT_EQ(read_file(dir / "out/ROCKS.ssd"), crlf_disc);
    EXPECT_EQ(read_file(dir / "out/Galaxy.ssd"), counting_bytes(300, 0x0a));

    // No temporary file is left anywhere.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        EXPECT_NE(entry.path().filename().string().rfind(".kx", 0), 0u) << entry.path();
    }
}

TEST_F(Windows, SlashQuestionMarkIsHelp) {
    for (const std::string& program : {kxappend, kxconvert, kxlist}) {
        auto help = run({program, "--help"});
        auto asked = run({program, "/?"});
        EXPECT_EQ(asked.status, 0) << program;
        EXPECT_EQ(asked.out, help.out) << program;
        EXPECT_NE(asked.out.find("Usage"), std::string::npos) << program;
        EXPECT_EQ(asked.err, "") << program;
    }
}

TEST_F(Windows, AnOutputThatIsStandardOutputIsKnownByIdentity) {
    // As "kxconvert keys.db log.txt >> log.txt" in cmd: the log keeps what it had.
    write_file(dir / "keys.db", key_db_record(example_keys, "Demo Game", "demo.uef"));
    write_text(dir / "log.txt", "kept\n");
    run_options in_dir;
    in_dir.cwd = dir.path().string();
    auto converted =
        run_program_appending({kxconvert, "keys.db", "LOG.TXT"}, in_dir, dir / "log.txt");
    EXPECT_EQ(converted.status, 0) << converted.err;
    // Written as a plain write to standard output would be: its line ends are CRLF here.
    std::string log_text;
    for (uint8_t b : read_file(dir / "log.txt")) {
        log_text.push_back(static_cast<char>(b));
    }
    std::erase(log_text, '\r');
    EXPECT_EQ(log_text, "kept\n" + example_line);

    // kxappend refuses it: the image would mix with its messages.
    write_file(dir / "games/ROCKS.ssd", {1, 2, 3});
    auto appended = run_program_appending({kxappend, "-o", "log.txt", "games\\ROCKS.ssd"}, in_dir,
                                          dir / "log.txt");
    EXPECT_EQ(appended.status, 1);
    bytes log = read_file(dir / "log.txt");
    EXPECT_EQ(bytes(log.begin(), log.begin() + 5), text_bytes("kept\n"));
    EXPECT_LT(log.size(), 300u) << "the image went into the log";

    // kxlist refuses to read an image its listing would be appended to.
    EXPECT_EQ(run({kxappend, "-o", "menu.gba", "games\\ROCKS.ssd"}).status, 0);
    bytes image = read_file(dir / "menu.gba");
    auto listed = run_program_appending({kxlist, "menu.gba"}, in_dir, dir / "menu.gba");
    EXPECT_EQ(listed.status, 2);
    EXPECT_EQ(read_file(dir / "menu.gba"), image);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_NE(entry.path().filename().string().rfind(".kx", 0), 0u) << entry.path();
    }
}

TEST_F(Windows, NamesWindowsKeepsForItself) {
    // -x never makes a device's name (any case, any extension, every name Windows keeps): such
    // a game takes the next suffix, and a name already in the folder is never replaced.
    std::vector<expected_record> records;
    const char* names[] = {"CON",         "nul",         "PRN",           "LPT1",
                           "AUX",         "com3.txt",    "CONIN$",        "conout$",
                           "COM\xc2\xb9", "LPT\xc2\xb3", "com\xc2\xb2.x", "GAME"};
    for (size_t i = 0; i < std::size(names); ++i) {
        std::string name = names[i];
        name.resize(11, '\0');
        records.push_back({name, 1, counting_bytes(5, static_cast<uint8_t>(i * 16))});
    }
    write_file(dir / "menu.gba", image_bytes(rom, 0, records.size(), records));
    std::filesystem::create_directories(dir.path() / "out");
    write_text(dir / "out/GAME.ssd", "kept");
    auto listed = run({kxlist, "-x", "out", "menu.gba"});
    EXPECT_EQ(listed.status, 0) << listed.out << listed.err;
    const char* made[] = {"CON-2.ssd",         "nul-2.ssd",           "PRN-2.ssd",
                          "LPT1-2.ssd",        "AUX-2.ssd",           "com3-2.txt.ssd",
                          "CONIN$-2.ssd",      "conout$-2.ssd",       "COM\xc2\xb9-2.ssd",
                          "LPT\xc2\xb3-2.ssd", "com\xc2\xb2-2.x.ssd", "GAME-2.ssd"};
    for (size_t i = 0; i < std::size(made); ++i) {
        EXPECT_EQ(read_file(dir / "out/" + made[i]), records[i].data) << made[i];
    }
    EXPECT_EQ(read_file(dir / "out/GAME.ssd"), text_bytes("kept"));
    int games = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "out")) {
        games += entry.path().extension() == ".ssd" ? 1 : 0;
    }
    EXPECT_EQ(games, 13);
    EXPECT_EQ(listed.err.find("cannot write"), std::string::npos) << listed.err;

    // Folders as Windows spells them: the long-path form, and relative to a drive's current
    // folder ("Z:x2", the drive being the test folder's own, whose current folder it is).
    std::string long_form = "\\\\?\\" + backslashed("x1");
    std::string drive_relative = dir.path().string().substr(0, 2) + "x2";
    for (const std::string& folder : {long_form, drive_relative}) {
        auto r = run({kxlist, "-x", folder, "menu.gba"});
        EXPECT_EQ(r.status, 0) << folder << r.err;
    }
    for (const char* folder : {"x1/", "x2/"}) {
        EXPECT_EQ(read_file(dir / (std::string(folder) + "GAME.ssd")), records.back().data)
            << folder;
        EXPECT_EQ(read_file(dir / (std::string(folder) + "CON-2.ssd")), records[0].data) << folder;
    }

    // NUL and CON as kxconvert's outputs are written in place, as /dev/null and /dev/stdout are
    // on Linux; kxappend refuses NUL, as it refuses /dev/null: an image is a file it replaces.
    write_file(dir / "keys.db", key_db_record(example_keys, "Demo Game", "demo.uef"));
    auto to_null = run({kxconvert, "keys.db", "NUL"});
    EXPECT_EQ(to_null.status, 0) << to_null.err;
    EXPECT_EQ(to_null.out, "");
    auto to_console = run({kxconvert, "keys.db", "con"});
    EXPECT_EQ(to_console.status, 0) << to_console.err;
    EXPECT_EQ(to_console.out, example_line);
    write_file(dir / "games/GAME.ssd", {1, 2, 3});
    auto image_to_null = run({kxappend, "-o", "NUL", "games\\GAME.ssd"});
    EXPECT_EQ(image_to_null.status, 1);
    EXPECT_EQ(image_to_null.err,
              "kxappend: NUL: not a regular file: an image is written to a file that it replaces, "
              "never to a device (/dev/null, NUL) or a FIFO\n");

    // A name Windows can hold but UTF-8 cannot (a lone surrogate) is refused, not written
    // under another name.
    const std::string lone = "bad\xed\xa0\x80";
    auto converted = run({kxconvert, "keys.db", lone + ".cfg"});
    EXPECT_EQ(converted.status, 1);
    EXPECT_NE(converted.err.find(std::strerror(EILSEQ)), std::string::npos) << converted.err;
    write_file(dir / "games/GAME.ssd", {1, 2, 3});
    auto appended = run({kxappend, "-o", lone + ".gba", "games\\GAME.ssd"});
    EXPECT_EQ(appended.status, 1);
    EXPECT_NE(appended.err.find(std::strerror(EILSEQ)), std::string::npos) << appended.err;
    auto extracted = run({kxlist, "-x", lone, "menu.gba"});
    EXPECT_NE(extracted.status, 0);
    EXPECT_NE(extracted.err.find(std::strerror(EILSEQ)), std::string::npos) << extracted.err;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename().string().rfind("bad", 0), std::string::npos)
            << entry.path();
    }
}

// cmd hands wildcards over unexpanded; the programs match them against long names only, so
// "*.uef" never takes a ".uefstate" through its short name.
TEST_F(Windows, WildcardsMatchLongNamesOnly) {
    const bytes state = uef_builder().chunk(0x0460, {1, 2}).raw({0}).data();
    write_file(dir / "games/Elite.uef", state);
    write_file(dir / "games/Zarch.uefstate", state);
    write_file(dir / "games/b.ssd", {1});
    write_file(dir / "games/A.SSD", {2});
    std::filesystem::create_directories(dir.path() / "my games");
    write_file(dir / "my games/quoted.ssd", {3});
    // "my games\*.ssd" has a blank, so the run is given it in quotes: a quoted wildcard is a name.
    auto r = run({kxappend, "-o", "m.gba", "games\\*.uef", "games\\*.uefstate", "games\\*.ssd",
                  "games\\*.dsd", "my games\\*.ssd"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Appending 20 bytes of Elite       (games\\Elite.uef)\n"
              "Appending 20 bytes of Zarch       (games\\Zarch.uefstate)\n"
              "Appending 1 bytes of A           (games\\A.SSD)\n"
              "Appending 1 bytes of b           (games\\b.ssd)\n"
              "Skipping games\\*.dsd - unsupported file type.\n"
              "Skipping my games\\*.ssd - problem with the data.\n");
    EXPECT_EQ(without_lines(r.err,
                            [](std::string_view line) {
                                return line.find("warning: ") != std::string_view::npos;
                            }),
              "kxappend: games\\*.dsd: No such file or folder\n"
              "kxappend: my games\\*.ssd: No such file or folder\n");
    EXPECT_EQ(r.err.find("one file is appended"), std::string::npos) << r.err;

    // The same file by two spellings is appended twice, and said so.
    auto twice = run({kxappend, "-o", "m.gba", "games\\*.uef", "GAMES/elite.UEF"});
    EXPECT_EQ(twice.status, 0);
    EXPECT_NE(twice.err.find("kxappend: warning: one file is appended 2 times: games\\Elite.uef, "
                             "GAMES/elite.UEF\n"),
              std::string::npos)
        << twice.err;
}

}  // namespace
