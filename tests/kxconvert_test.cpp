// End-to-end runs of the built kxconvert: output bytes, messages, statuses, and a round trip
// through kxappend.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "image_fixtures.hpp"
#include "key_db_fixtures.hpp"
#include "test_support.hpp"

namespace {

// Converts small key databases with the built program and compares the text file, the messages and
// the status with what is expected. Each test writes its database into a temporary folder, and run
// starts the converter there; the tests that need shell plumbing start /bin/sh themselves. Failing
// runs are also checked for an unchanged output and a folder without stray files. The last test
// hands the converted file to kxappend, which shows that one program reads what the other writes.
const std::string kxconvert = KXCONVERT_PATH;
const std::string kxappend = KXAPPEND_PATH;
// Differs from the line that the example record gives, so a kept output and a converted one cannot
// be confused.
const bytes old_keys = text_bytes("old.ssd a b c d e f g h i j\n");

class Kxconvert : public ::testing::Test {
  protected:
    run_result run(std::vector<std::string> args, run_options options = {}) {
        args.insert(args.begin(), kxconvert);
        options.cwd = dir.path().string();
        return run_program(args, options);
    }

    temp_dir dir;
};

TEST_F(Kxconvert, ExampleRecordGivesItsLine) {
    write_file(dir / "keys.db", key_db_record(example_keys, "Demo Game", "demo.uef"));
    // Arguments after the first two are ignored, even one that looks like an option.
    auto r = run({"keys.db", "keys.cfg", "ignored", "-x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir / "keys.cfg"), text_bytes(example_line));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"keys.cfg", "keys.db"}));
}

TEST_F(Kxconvert, RecordsWithoutUsableNamesAreSkipped) {
    // Covers the number format: at least two hexadecimal digits, as in 0x07, and more where
    // needed, as in 0x104 and 0xffff.
    std::array<uint16_t, 10> wide = {0x0007, 0x0104, 0xffff, 1, 2, 3, 4, 5, 6, 7};
    write_file(dir / "keys.db", concat({key_db_record(example_keys, "A", "first.ssd"),
                                        key_db_record(example_keys, "B", ""),
                                        key_db_record(example_keys, "C", "two words.ssd"),
                                        key_db_record(example_keys, "D", "#hash.ssd"),
                                        key_db_record(wide, "E", "-dash.uef", {1, 2, 3, 4})}));
    // An output name that begins with a dash is taken as a file, not as an option.
    auto r = run({"keys.db", "-out.cfg"});
    EXPECT_EQ(r.status, 0);
    // Record 2, with an empty file name, is skipped silently but still counts in the numbering.
    // Offsets run from the start of the database, so record 3 occupies 115 - 71 = 44 bytes.
    EXPECT_EQ(r.err,
              "kxconvert: skipping record 3 (offset 71): its name holds white space or begins "
              "with '#'\n"
              "kxconvert: skipping record 4 (offset 115): its name holds white space or begins "
              "with '#'\n");
    EXPECT_EQ(read_file(dir / "-out.cfg"),
              text_bytes("first.ssd                        0x5a 0x58 0x3a 0x2f 0x0d 0x20 0x2e "
                         "0x0c 0x04 0x03\n"
                         "-dash.uef                        0x07 0x104 0xffff 0x01 0x02 0x03 "
                         "0x04 0x05 0x06 0x07\n"));
}

TEST_F(Kxconvert, DatabaseEndingInsideARecordKeepsTheCompleteOnes) {
    bytes one = key_db_record(example_keys, "Demo Game", "demo.uef");
    // The two tails are the extremes of an incomplete record: its first byte alone, and all of it
    // but the last byte. Both start at offset 47, the length of the complete record before them.
    for (const bytes& tail : {bytes{0x5a}, bytes(one.begin(), one.end() - 1)}) {
        write_file(dir / "keys.db", concat({one, tail}));
        auto r = run({"keys.db", "keys.cfg"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err,
                  "kxconvert: keys.db ends inside record 2 (offset 47); it is not converted\n");
        EXPECT_EQ(read_file(dir / "keys.cfg"), text_bytes(example_line));
    }
    // An empty database is no error: it gives an empty output file.
    write_file(dir / "empty.db", {});
    auto r = run({"empty.db", "empty.cfg"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "empty.cfg"), bytes{});
}

TEST_F(Kxconvert, FailuresAreReportedAndLeaveTheOutputAsItWas) {
    write_file(dir / "keys.db", key_db_record(example_keys, "Demo Game", "demo.uef"));
    write_file(dir / "keys.cfg", old_keys);
    std::filesystem::create_directory(dir.path() / "folder");
    struct failure_case {
        std::vector<std::string> args;
        std::string err;
    };
    // The first two cases lack arguments, the next two fail on the input and the last three on the
    // output. In the last, "./keys.db" is spelled differently from the input but is the same file.
    const failure_case cases[] = {
        {{}, "No files specified\n"},
        {{"keys.db"}, "kxconvert: no output file given for keys.db\n"},
        {{"missing.db", "keys.cfg"},
         "kxconvert: cannot open missing.db: No such file or directory\n"},
        // A folder opens for reading on POSIX, and only its reading fails.
        {{"folder", "keys.cfg"},
         on_windows ? "kxconvert: cannot open folder: Is a directory\n"
                    : "kxconvert: error reading folder: Is a directory\n"},
        {{"keys.db", "folder"}, "kxconvert: cannot create folder: Is a directory\n"},
        {{"keys.db", "no/such/keys.cfg"},
         "kxconvert: cannot create no/such/keys.cfg: No such file or directory\n"},
        {{"keys.db", "./keys.db"},
         "kxconvert: refusing to write ./keys.db: it is the same file as the input keys.db\n"},
    };
    for (const auto& c : cases) {
        auto r = run(c.args);
        // The expected message labels the case, since the first one has no arguments to show.
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_file(dir / "keys.cfg"), old_keys) << c.err;
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"folder", "keys.cfg", "keys.db"}))
            << c.err;
    }
}

TEST_F(Kxconvert, WriteFailureIsReportedAndLeavesNoOutput) {
    KX_SKIP_ON_WINDOWS("ulimit");
    bytes db;
    // Ten codes of four characters with their separators take 50 bytes a line, so 100 lines pass
    // 5000 bytes, beyond the limit whether a block is 512 or 1024 bytes.
    for (int i = 0; i < 100; ++i) {
        db = concat({db, key_db_record(example_keys, "T", "game" + std::to_string(i) + ".ssd")});
    }
    write_file(dir / "keys.db", db);
    write_file(dir / "keys.cfg", old_keys);
    run_options limited;
    limited.shell_prefix = "ulimit -f 1; trap '' XFSZ";
    auto r = run({"keys.db", "keys.cfg"}, limited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kxconvert: error writing keys.cfg: File too large\n");
    EXPECT_EQ(read_file(dir / "keys.cfg"), old_keys);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"keys.cfg", "keys.db"}));
}

TEST_F(Kxconvert, ModesAndNonRegularOutputs) {
    KX_SKIP_ON_WINDOWS("file modes, FIFOs and /dev/stdout");
    write_file(dir / "keys.db", key_db_record(example_keys, "Demo Game", "demo.uef"));
    run_options masked;
    // 0666 without the bits of 077 is 0600 for a new file. The existing file below is converted
    // under the same umask and must stay 0644, so its mode has to come from the file it replaces.
    masked.shell_prefix = "umask 077";
    EXPECT_EQ(run({"keys.db", "new.cfg"}, masked).status, 0);
    struct stat st {};
    ::stat((dir / "new.cfg").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    write_file(dir / "kept.cfg", old_keys);
    ::chmod((dir / "kept.cfg").c_str(), 0644);
    EXPECT_EQ(run({"keys.db", "kept.cfg"}, masked).status, 0);
    ::stat((dir / "kept.cfg").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(read_file(dir / "kept.cfg"), text_bytes(example_line));

    // Standard output, a pipe here, is written directly.
    auto r = run({"keys.db", "/dev/stdout"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, example_line);

    // And a FIFO, which a reader drains.
    auto fifo = run_program(
        {"/bin/sh", "-c", "mkfifo pipe.cfg; cat pipe.cfg > got.txt & \"$0\" keys.db pipe.cfg; wait",
         kxconvert},
        {dir.path().string(), {}, ""});
    EXPECT_EQ(fifo.status, 0);
    EXPECT_EQ(read_file(dir / "got.txt"), text_bytes(example_line));

    // So is /dev/stdout redirected to a file opened for appending: it keeps what it had.
    auto appended = run_program(
        {"/bin/sh", "-c", "printf 'first line\\n' > out.txt; \"$0\" keys.db /dev/stdout >> out.txt",
         kxconvert},
        {dir.path().string(), {}, ""});
    EXPECT_EQ(appended.status, 0);
    // Truncating the file or replacing it by a new one would lose the first line.
    EXPECT_EQ(read_file(dir / "out.txt"), text_bytes("first line\n" + example_line));
}

TEST_F(Kxconvert, RoundTripIntoKxappendHeaders) {
    // 0x151 and 0x1204 do not fit a byte: the text file carries them whole, and the image header
    // keeps 0x51 and 0x04.
    std::array<uint16_t, 10> keys = {0x41, 0x5a, 0x2c, 0x2e, 0x20, 0x0d, 0x151, 0x53, 0x1204, 0x03};
    // With its extension the name has 64 characters, far wider than the padded name column, so the
    // codes must still be separated from it.
    std::string long_name(60, 'g');
    write_file(dir / "keys.db", concat({key_db_record(keys, "Maze", "maze.uef"),
                                        key_db_record(keys, "Long", long_name + ".ssd")}));
    ASSERT_EQ(run({"keys.db", "kxkeys.cfg"}).status, 0);

    write_file(dir / "bbc.gba", counting_bytes(16, 0));
    write_file(dir / (long_name + ".ssd"), {1, 2, 3, 4});
    // No -k is given, so the keys can only come from kxkeys.cfg in the current folder.
    auto r = run_program({kxappend, "-o", "out.gba", "./" + long_name + ".ssd"},
                         {dir.path().string(), {}, ""});
    EXPECT_EQ(r.status, 0);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(r.out.rfind("Found key entry for " + long_name + ".ssd\n", 0), 0u) << r.out;
    bytes image = read_file(dir / "out.gba");
    // 36 bytes of header and 4 of data follow the 16-byte ROM. The slice below skips the first 16
    // bytes of the header and ends before the data, leaving 20 bytes.
    ASSERT_EQ(image.size(), 16u + 40u);
    // Key codes (low 8 bits), then reserved, type 1, and settings 0, 0, 0, 0.
    EXPECT_EQ(bytes(image.begin() + 32, image.end() - 4),
              (bytes{0x41, 0x5a, 0x2c, 0x2e, 0x20, 0x0d, 0x51, 0x53, 0x04, 0x03,
                     0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

}  // namespace
