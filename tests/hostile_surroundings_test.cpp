// End-to-end runs of all three programs in surroundings a careful tester sets up: closed
// standard descriptors, outputs that are the process's own descriptors, signals, file-size
// limits, unwritable messages, many games of one name, a key file from a pipe. Whatever happens,
// an output appears whole or not at all, and no temporary file stays behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image_fixtures.hpp"
#include "key_db_fixtures.hpp"
#include "test_support.hpp"

namespace {

const std::string kxappend = KXAPPEND_PATH;
const std::string kxconvert = KXCONVERT_PATH;
const std::string kxlist = KXLIST_PATH;
const bytes old_output = text_bytes("what an earlier run left\n");

class Surroundings : public ::testing::Test {
  protected:
    void SetUp() override {
        rom = counting_bytes(16, 0);
        write_file(dir / "bbc.gba", rom);
        write_file(dir / "GAME.ssd", counting_bytes(10, 0xa0));
        write_file(dir / "keys.db", concat({key_db_record(example_keys, "Demo Game", "demo.uef"),
                                            key_db_record(example_keys, "T", "two words")}));
    }

    // Runs a shell script in the folder with $0 set to `program`.
    run_result script(const std::string& text, const std::string& program) {
        run_options options;
        options.cwd = dir.path().string();
        return run_program({"/bin/sh", "-c", text, program}, options);
    }

    run_result run(std::vector<std::string> args, const std::string& prefix = "") {
        run_options options;
        options.cwd = dir.path().string();
        options.shell_prefix = prefix;
        return run_program(args, options);
    }

    bytes game_image() const {
        return image_bytes(rom, 0, 1,
                           {{std::string("GAME.ssd\0\0\0", 11), 1, counting_bytes(10, 0xa0)}});
    }

    // Nothing but the fixtures and `extra`.
    std::vector<std::string> entries_with(std::vector<std::string> extra) const {
        extra.insert(extra.end(), {"GAME.ssd", "bbc.gba", "keys.db"});
        std::sort(extra.begin(), extra.end());
        return extra;
    }

    temp_dir dir;
    bytes rom;
};

TEST_F(Surroundings, ClosedStandardDescriptorsNeverBecomeTheOutput) {
    KX_SKIP_ON_WINDOWS("a POSIX shell to close descriptors");
    // Without the fix the first file a program opens becomes descriptor 0 or 1, and its messages
    // land in the image or the key file. (kxconvert writes nothing to standard output.)
    auto appended = run({kxappend, "-o", "out.gba", "GAME.ssd"}, "exec 0<&-");
    EXPECT_EQ(appended.status, 0);
    EXPECT_EQ(first_difference(game_image(), read_file(dir / "out.gba")), "");

    auto converted = run({kxconvert, "keys.db", "keys.cfg"}, "exec 0<&- 1>&-");
    EXPECT_EQ(converted.status, 0);
    EXPECT_EQ(read_file(dir / "keys.cfg"), text_bytes(example_line));

    auto listed = run({kxlist, "-x", "games", "out.gba"}, "exec 0<&-");
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(read_file(dir / "games/GAME.ssd"), counting_bytes(10, 0xa0));
}

TEST_F(Surroundings, WritingToAClosedStandardDescriptorFailsTheRun) {
    KX_SKIP_ON_WINDOWS("a POSIX shell to close descriptors");
    ASSERT_EQ(run({kxappend, "-o", "menu.gba", "GAME.ssd"}).status, 0);
    struct closed_case {
        std::vector<std::string> args;
        const char* closing;
        int status;
        std::string err;     // standard error, when it is open
        const char* output;  // a file the run must not leave, or nullptr
    };
    const closed_case cases[] = {
        // Its messages are lost, so the image is not put in place.
        {{kxappend, "-o", "out.gba", "./GAME.ssd"},
         "exec 1>&-",
         1,
         "kxappend: cannot write the messages of the run (Bad file descriptor): out.gba is left "
         "as it was\n",
         "out.gba"},
        // The warnings about the stand-in ROM and the 10-byte disc are lost.
        {{kxappend, "-o", "out.gba", "GAME.ssd"}, "exec 2>&-", 1, "", "out.gba"},
        // The warning about the skipped record is lost.
        {{kxconvert, "keys.db", "keys.cfg"}, "exec 2>&-", 1, "", "keys.cfg"},
        {{kxconvert, "keys.db", "/dev/stdout"},
         "exec 1>&-",
         1,
         "kxconvert: skipping record 2 (offset 47): its name holds white space or begins with "
         "'#'\nkxconvert: error writing /dev/stdout: Bad file descriptor\n",
         nullptr},
        {{kxconvert, "keys.db", "/dev/fd/2"}, "exec 2>&-", 1, "", nullptr},
        {{kxlist, "menu.gba"},
         "exec 1>&-",
         2,
         std::string("kxlist: ") + "cannot write the listing: Bad file descriptor\n",
         nullptr},
        {{kxlist, "--version"},
         "exec 1>&-",
         2,
         "kxlist: cannot write to standard output\n",
         nullptr},
        {{kxconvert, "--help"},
         "exec 1>&-",
         1,
         "kxconvert: cannot write to standard output\n",
         nullptr},
    };
    for (const auto& c : cases) {
        auto r = run(c.args, c.closing);
        std::string what = c.args[0] + " " + c.args[1] + " " + c.closing;
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(without_warnings(r.err), c.err) << what;
        if (c.output != nullptr) {
            EXPECT_FALSE(file_exists(dir / c.output)) << what;
        }
        std::filesystem::remove(dir.path() / "out.gba");
        std::filesystem::remove(dir.path() / "keys.cfg");
        EXPECT_EQ(dir.entries(), entries_with({"menu.gba"})) << what;  // no temporary file
    }
    // A closed standard output is no stand-in for /dev/null when that is named as the output.
    auto nulled = run({kxconvert, "keys.db", "/dev/null"}, "exec 1>&-");
    EXPECT_EQ(nulled.status, 0) << nulled.err;
}

TEST_F(Surroundings, StandardOutputIsKnownHoweverItIsSpelled) {
    KX_SKIP_ON_WINDOWS("/proc, /dev/fd and a POSIX shell");
    ASSERT_EQ(run({kxappend, "-o", "menu.gba", "GAME.ssd"}).status, 0);
    const bytes image = read_file(dir / "menu.gba");
    std::filesystem::create_symlink("/dev/fd/./1", dir.path() / "link");
    // Each names the file standard output is appending to ("f" itself, last).
    const std::string spellings[] = {
        "/proc/self/./fd/1",      "/dev/fd/./1",           "/dev/fd//1", "//proc/self/fd/1",
        "/proc/thread-self/fd/1", "/proc/self/fd/../fd/1", "link",       "f",
    };
    for (const std::string& spelling : spellings) {
        // kxconvert writes through it: the log keeps what it had.
        auto converted =
            script("echo kept > f; \"$0\" keys.db " + spelling + " >> f 2>/dev/null", kxconvert);
        EXPECT_EQ(converted.status, 0) << spelling;
        EXPECT_EQ(read_file(dir / "f"), text_bytes("kept\n" + example_line)) << spelling;

        // kxappend refuses it: the image would mix with its messages.
        auto appended = script("echo kept > f; \"$0\" -o " + spelling + " GAME.ssd >> f", kxappend);
        EXPECT_EQ(appended.status, 1) << spelling;
        EXPECT_EQ(read_file(dir / "f"),
                  text_bytes("kept\nCouldn't open input or output files.\nDo the files bbc.gba "
                             "and " +
                             spelling + " exist?\n"))
            << spelling;

        // kxlist refuses to read an image its listing would be appended to.
        write_file(dir / "f", image);
        auto listed = script("\"$0\" -s 16 " + spelling + " >> f", kxlist);
        EXPECT_EQ(listed.status, 2) << spelling;
        EXPECT_EQ(listed.err, std::string("kxlist: ") + "refusing to read " + spelling +
                                  ": it is the standard output, which the listing is written "
                                  "to\n")
            << spelling;
        EXPECT_EQ(read_file(dir / "f"), image) << spelling;
        EXPECT_EQ(dir.entries(), entries_with({"f", "link", "menu.gba"})) << spelling;
    }
}

TEST_F(Surroundings, RunningOutOfMemoryEndsWithAMessageAndNoTemporaryFile) {
    KX_SKIP_ON_WINDOWS("ulimit and a POSIX shell");
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
    // One record whose name (100 MB from a pipe) cannot be held under a 60 MB address space.
    bytes head = key_db_record(example_keys, "T", "x");
    head.resize(head.size() - 2);  // the name and its terminator come from the pipe
    write_file(dir / "head.db", head);
    write_file(dir / "out.cfg", old_output);
    auto r = script(
        "ulimit -v 60000; { cat head.db; head -c 100000000 /dev/zero | tr '\\0' a; } "
        "| \"$0\" /dev/stdin out.cfg",
        kxconvert);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kxconvert: out of memory\n");
    EXPECT_EQ(read_file(dir / "out.cfg"), old_output);
    EXPECT_EQ(dir.entries(), entries_with({"head.db", "out.cfg"}));
}

TEST_F(Surroundings, DevicesAreNotReadAsFiles) {
    KX_SKIP_ON_WINDOWS("/dev/zero");
    ASSERT_EQ(run({kxappend, "-o", "menu.gba", "GAME.ssd"}).status, 0);
    struct device_case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const device_case cases[] = {
        {{kxconvert, "/dev/zero", "z.cfg"},
         1,
         "kxconvert: cannot open /dev/zero: Is a device, not a file\n"},
        {{kxlist, "-s", "16", "/dev/zero"},
         2,
         std::string("kxlist: ") + "cannot read /dev/zero: Is a device, not a file\n"},
        {{kxlist, "-i", "/dev/zero", "menu.gba"},
         2,
         std::string("kxlist: ") +
             "cannot read the ROM /dev/zero: Is a device, not a file (give -s SIZE "
             "without it)\n"},
    };
    for (const auto& c : cases) {
        // A limit on the time, so that a run that reads on fails rather than hangs.
        auto r = run(c.args, "ulimit -t 10");
        EXPECT_EQ(r.status, c.status) << c.args[1];
        EXPECT_EQ(r.err, c.err) << c.args[1];
    }
    // The key file is left out, with the reason, as one that cannot be opened is; the games
    // are appended.
    auto keyed = run({kxappend, "-k", "/dev/zero", "-o", "out.gba", "GAME.ssd"}, "ulimit -t 10");
    EXPECT_EQ(keyed.status, 0);
    EXPECT_NE(keyed.err.find("kxappend: warning: /dev/zero: Is a device, not a file; the games "
                             "keep the default keys\n"),
              std::string::npos)
        << keyed.err;
    EXPECT_EQ(first_difference(game_image(), read_file(dir / "out.gba")), "");
    EXPECT_EQ(dir.entries(), entries_with({"menu.gba", "out.gba"}));
}

TEST_F(Surroundings, FatalSignalsRemoveTheTemporaryFile) {
    KX_SKIP_ON_WINDOWS("POSIX signals, FIFOs and a shell");
    // A FIFO holds each run after it has made its temporary file: kxappend's key file, read
    // after the ROM is copied, and kxconvert's database. The shell starts background jobs with
    // SIGINT and SIGQUIT ignored, which the programs rightly keep, so env restores them.
    struct program_case {
        std::string program, command, temp_prefix, output;
    };
    const program_case programs[] = {
        {kxappend, "-k in.fifo -o out.gba GAME.ssd", ".kxappend", "out.gba"},
        {kxconvert, "in.fifo out.cfg", ".kxconvert", "out.cfg"},
    };
    const std::pair<std::string, int> signals[] = {{"INT", 2},   {"TERM", 15}, {"HUP", 1},
                                                   {"PIPE", 13}, {"QUIT", 3},  {"XFSZ", 25}};
    for (const auto& p : programs) {
        for (const auto& [sig, number] : signals) {
            write_file(dir / p.output, old_output);
            std::string text =
                "ulimit -c 0; mkfifo in.fifo\n"
                "env --default-signal=INT,QUIT \"$0\" " +
                p.command +
                " 2>/dev/null & pid=$!\n"
                "exec 3>in.fifo\n"
                "i=0; while [ -z \"$(ls -A | grep '^\\" +
                p.temp_prefix +
                "')\" ] && [ $i -lt 500 ]; do\n"
                "  sleep 0.02; i=$((i+1)); done\n"
                "ls -A | grep -c '^\\" +
                p.temp_prefix + "'\nkill -" + sig +
                " $pid; wait $pid; echo status=$?\n"
                "exec 3>&-; rm in.fifo\n";
            auto r = script(text, p.program);
            std::string what = p.program + " " + sig;
            EXPECT_EQ(r.out, "1\nstatus=" + std::to_string(128 + number) + "\n") << what;
            EXPECT_EQ(read_file(dir / p.output), old_output) << what;
            EXPECT_EQ(dir.entries(), entries_with({p.output})) << what;
        }
        std::filesystem::remove(dir.path() / p.output);
    }
}

TEST_F(Surroundings, FileSizeLimitAtItsDefaultActionLeavesNothingBehind) {
    KX_SKIP_ON_WINDOWS("ulimit and SIGXFSZ");
    write_file(dir / "big.ssd", bytes(4096, 0x55));
    bytes db;
    for (int i = 0; i < 100; ++i) {
        db = concat({db, key_db_record(example_keys, "T", "game" + std::to_string(i) + ".ssd")});
    }
    write_file(dir / "many.db", db);
    write_file(dir / "out.gba", old_output);
    write_file(dir / "out.cfg", old_output);
    const std::vector<std::string> runs[] = {
        {kxappend, "-o", "out.gba", "big.ssd"},
        {kxconvert, "many.db", "out.cfg"},
    };
    for (const auto& args : runs) {
        // One block of 512 bytes; SIGXFSZ keeps its default action, which ends the process.
        auto r = run(args, "ulimit -c 0; ulimit -f 1");
        EXPECT_EQ(r.signal, 25) << args[0];  // SIGXFSZ
    }
    EXPECT_EQ(read_file(dir / "out.gba"), old_output);
    EXPECT_EQ(read_file(dir / "out.cfg"), old_output);
    EXPECT_EQ(dir.entries(), entries_with({"big.ssd", "many.db", "out.cfg", "out.gba"}));
}

TEST_F(Surroundings, MessagesThatCannotBeWrittenFailTheRun) {
    KX_SKIP_ON_WINDOWS("/dev/full and a POSIX shell");
    ASSERT_EQ(run({kxappend, "-o", "menu.gba", "GAME.ssd"}).status, 0);
    auto listed = run({kxlist, "menu.gba"}, "exec > /dev/full");
    EXPECT_EQ(listed.status, 2);
    EXPECT_EQ(listed.err,
              std::string("kxlist: ") + "cannot write the listing: No space left on device\n");

    // kxconvert's warnings say which records were left out: lost, the key file stays as it was.
    write_file(dir / "keys.cfg", old_output);
    auto converted = run({kxconvert, "keys.db", "keys.cfg"}, "exec 2> /dev/full");
    EXPECT_EQ(converted.status, 1);
    EXPECT_EQ(read_file(dir / "keys.cfg"), old_output);
    auto full = run({kxconvert, "keys.db", "/dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err.substr(full.err.find("kxconvert: error")),
              "kxconvert: error writing /dev/full: No space left on device\n");
    EXPECT_EQ(dir.entries(), entries_with({"keys.cfg", "menu.gba"}));
}

TEST_F(Surroundings, KeyFileFromAPipeIsReadInOnePass) {
    KX_SKIP_ON_WINDOWS("a POSIX shell and /dev/stdin");
    write_text(dir / "kxkeys.cfg", "GAME.ssd a b c d e f g h i j 1 2 3 4\n");
    auto r = script("cat kxkeys.cfg | \"$0\" -k /dev/stdin -o out.gba GAME.ssd", kxappend);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Found key entry for GAME.ssd\nAppending 10 bytes of GAME.ssd (GAME.ssd)\n");
    expected_record keyed{std::string("GAME.ssd\0\0\0", 11), 1, counting_bytes(10, 0xa0)};
    keyed.keys = {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a};
    keyed.settings = {1, 2, 3, 4};
    EXPECT_EQ(first_difference(image_bytes(rom, 0, 1, {keyed}), read_file(dir / "out.gba")), "");
}

TEST_F(Surroundings, ManyGamesOfOneNameExtractUnderNumberedNames) {
    // Each game's data names its record, so a mix-up shows.
    std::vector<expected_record> records;
    // Fewer under wine, where every file call is a round trip to its server.
    const size_t count = on_windows ? 2000 : 20000;
    for (size_t i = 0; i < count; ++i) {
        bytes data = text_bytes(std::to_string(i + 1));
        records.push_back({"SAME       ", 1, data});
    }
    write_file(dir / "same.gba", image_bytes(rom, 0, static_cast<uint16_t>(count), records));
    auto r = run({kxlist, "-s", "16", "-x", "out", "same.gba"});
    EXPECT_EQ(r.status, 0) << r.err;
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "out")) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, count + 2);  // and games.txt, kxkeys.cfg; so no temporary file is left
    EXPECT_EQ(read_file(dir / "out/SAME.ssd"), text_bytes("1"));
    for (size_t n : {size_t{2}, size_t{3}, size_t{777}, count - 1, count}) {
        EXPECT_EQ(read_file(dir / ("out/SAME-" + std::to_string(n) + ".ssd")),
                  text_bytes(std::to_string(n)))
            << n;
    }
}

TEST_F(Surroundings, LargeDiscImagesAreWrittenWhole) {
    // Sizes at and past the image writer's 64 KiB buffer take its write-through branch.
    for (size_t size : {65535u, 65536u, 70000u}) {
        bytes disc = counting_bytes(size, static_cast<uint8_t>(size));
        write_file(dir / "BIG.ssd", disc);
        auto r = run({kxappend, "-o", "out.gba", "GAME.ssd", "BIG.ssd", "GAME.ssd"});
        ASSERT_EQ(r.status, 0) << size;
        bytes expected =
            image_bytes(rom, 0, 3,
                        {{std::string("GAME.ssd\0\0\0", 11), 1, counting_bytes(10, 0xa0)},
                         {std::string("BIG.ssd\0\0\0\0", 11), 1, disc},
                         {std::string("GAME.ssd\0\0\0", 11), 1, counting_bytes(10, 0xa0)}});
        EXPECT_EQ(first_difference(expected, read_file(dir / "out.gba")), "") << size;
    }
}

}  // namespace
