// End-to-end runs of kxappend that fail, or could destroy a file: whatever happens, a failed run
// leaves the output path as it was and no temporary file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "image_fixtures.hpp"
#include "test_support.hpp"

namespace {

// Runs the built program as a child process in a temporary folder, then checks its exit status,
// its messages and what is left on disk. The fixture puts a 16-byte ROM and a 10-byte game in the
// folder before each test; a test adds its obstacle, calls run with the arguments, and compares
// the output's bytes and the folder's listing. The listing is what reveals a stray temporary file,
// so a test that adds files must name them to entries_with. Limits, umask and redirections go
// through shell_prefix, which leaves the test process itself unchanged.
const std::string program = KXAPPEND_PATH;
// Plain text that no successful run would produce, so an output still equal to it was not
// rewritten.
const bytes old_image = text_bytes("an image from an earlier run");

std::string open_message(const std::string& rom, const std::string& out) {
    return "Couldn't open input or output files.\nDo the files " + rom + " and " + out +
           " exist?\n";
}

// Follows symbolic links, as stat does. The mask drops the file type and keeps the permission,
// set-ID and sticky bits, so the result compares directly with the octal value given to chmod.
mode_t mode_of(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

class KxappendSafety : public ::testing::Test {
  protected:
    void SetUp() override {
        rom = counting_bytes(16, 0x00);
        write_file(dir / "bbc.gba", rom);
        write_file(dir / "GAME.ssd", counting_bytes(10, 0xa0));
    }

    // Takes options by value, so setting the folder here does not alter a run_options that a test
    // uses for two runs. Relative paths in the arguments and in shell_prefix resolve against the
    // temporary folder.
    run_result run(const std::vector<std::string>& args, run_options options = {}) {
        std::vector<std::string> command{program};
        command.insert(command.end(), args.begin(), args.end());
        options.cwd = dir.path().string();
        return run_program(command, options);
    }

    // Adds the two files of SetUp and sorts by byte value, which puts "GAME.ssd" before "bbc.gba";
    // the comparison with dir.entries() depends on the order.
    std::vector<std::string> entries_with(std::vector<std::string> extra) {
        extra.insert(extra.end(), {"GAME.ssd", "bbc.gba"});
        std::sort(extra.begin(), extra.end());
        return extra;
    }

    temp_dir dir;
    bytes rom;
};

TEST_F(KxappendSafety, MissingRomLeavesOutputAsItWas) {
    KX_SKIP_ON_WINDOWS("file modes");
    // Absent stays absent.
    auto r = run({"-i", "nope.gba", "-o", "out.gba", "GAME.ssd"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, open_message("nope.gba", "out.gba"));
    EXPECT_EQ(dir.entries(), entries_with({}));

    // An existing image keeps its bytes and mode.
    write_file(dir / "out.gba", old_image);
    ::chmod((dir / "out.gba").c_str(), 0640);
    r = run({"-i", "nope.gba", "-o", "out.gba", "GAME.ssd"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(dir / "out.gba"), old_image);
    // 0640 would be lost if the failed run had replaced the file, even by one with the same bytes
    // and a default mode.
    EXPECT_EQ(mode_of(dir / "out.gba"), 0640u);
    EXPECT_EQ(dir.entries(), entries_with({"out.gba"}));
}

TEST_F(KxappendSafety, ShortRomCannotBePositionedAndLeavesNothing) {
    // The program steps to 4 bytes before the ROM's end, so 0 and 3 bytes are both too short; 3 is
    // the largest size that still fails.
    for (const bytes& short_rom : {bytes{}, bytes{1, 2, 3}}) {
        write_file(dir / "short.gba", short_rom);
        auto r = run({"-i", "short.gba", "-o", "out.gba", "GAME.ssd"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Unable to seek to -4\n");
        EXPECT_EQ(dir.entries(), entries_with({"short.gba"}));
    }
}

TEST_F(KxappendSafety, OutputThatCannotBeCreatedOrIsNotAFileIsRefused) {
    KX_SKIP_ON_WINDOWS("FIFOs and /dev/null");
    std::filesystem::create_directory(dir.path() / "folder");
    // Nothing opens the other end of this FIFO. A program that simply opened it for writing would
    // block, so the refusal has to come before such an open.
    ASSERT_TRUE(make_fifo(dir / "fifo"));
    const std::string device =
        "not a regular file: an image is written to a file that it "
        "replaces, never to a device (/dev/null, NUL) or a FIFO";
    // The first entry spells out its pair type so that the element type of the list can be
    // deduced; the bare braces after it are converted to that type.
    for (auto [out, why] :
         {std::pair<std::string, std::string>{"no/such/dir/out.gba", std::strerror(ENOENT)},
          {"folder", std::strerror(EISDIR)},
          {"fifo", device},
          {"/dev/null", device}}) {
        auto r = run({"-o", out, "GAME.ssd"});
        EXPECT_EQ(r.status, 1) << out;
        // No -i is given, so the message names bbc.gba, the ROM used by default. The reason itself
        // goes to standard error.
        EXPECT_EQ(r.out, open_message("bbc.gba", out)) << out;
        EXPECT_EQ(r.err, "kxappend: " + out + ": " + why + "\n") << out;
        EXPECT_EQ(dir.entries(), entries_with({"fifo", "folder"})) << out;
    }
    // A run with enough rights that renamed a finished file over the path would leave a regular
    // file here instead of the device.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "folder"));
}

TEST_F(KxappendSafety, RomThatIsNoRegularFileIsRefusedBeforeWriting) {
    KX_SKIP_ON_WINDOWS("FIFOs, /dev/zero and /dev/null");
    // A device or a FIFO could have no end (/dev/zero would fill the disk); a folder has no
    // bytes. Each gets the open message, and the output is never created.
    std::filesystem::create_directory(dir.path() / "romdir");
    ASSERT_TRUE(make_fifo(dir / "rom.fifo"));
    // This rom is a path and hides the fixture's member of the same name, which holds the ROM's
    // bytes.
    for (std::string rom : {"romdir", "/dev/zero", "rom.fifo", "/dev/null"}) {
        auto r = run({"-i", rom, "-o", "out.gba", "GAME.ssd"});
        EXPECT_EQ(r.status, 1) << rom;
        EXPECT_EQ(r.out, open_message(rom, "out.gba")) << rom;
        EXPECT_EQ(dir.entries(), entries_with({"rom.fifo", "romdir"})) << rom;
    }
}

TEST_F(KxappendSafety, WriteFailureIsReportedAndLeavesOutputAsItWas) {
    KX_SKIP_ON_WINDOWS("ulimit");
    // 1 block of 512 bytes: the ROM fits, the game does not.
    write_file(dir / "GAME.ssd", bytes(4096, 0x55));
    write_file(dir / "out.gba", old_image);
    run_options limited;
    // Going past the limit raises SIGXFSZ, which ends a process by default. The empty trap makes
    // the child inherit it as ignored, so the write fails with "File too large" and the program
    // can report it. Where a shell counts blocks of 1024 bytes, the 4096-byte game and the
    // 2048-byte ROM below are still too large.
    limited.shell_prefix = "ulimit -f 1; trap '' XFSZ";
    auto r = run({"-o", "out.gba", "GAME.ssd"}, limited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Appending 4096 bytes of GAME.ssd (GAME.ssd)\n"
              "Error writing out.gba: File too large\n");
    EXPECT_EQ(read_file(dir / "out.gba"), old_image);
    EXPECT_EQ(dir.entries(), entries_with({"out.gba"}));

    // A ROM larger than the limit fails while it is copied.
    write_file(dir / "big.gba", bytes(2048, 0x11));
    r = run({"-i", "big.gba", "-o", "out.gba", "GAME.ssd"}, limited);
    EXPECT_EQ(r.status, 1);
    // No "Appending" line is expected: the ROM is copied before the first game is announced.
    EXPECT_EQ(r.out, "Error writing out.gba: File too large\n");
    EXPECT_EQ(read_file(dir / "out.gba"), old_image);
    EXPECT_EQ(dir.entries(), entries_with({"big.gba", "out.gba"}));
}

TEST_F(KxappendSafety, OutputNamingAnInputIsRefused) {
    KX_SKIP_ON_WINDOWS("symbolic and hard links");
    write_text(dir / "keys.cfg", "# keys\n");
    // A hard link shares the file but not its path, so comparing names or resolving symbolic links
    // would miss it; the identity of the file has to be compared.
    std::filesystem::create_hard_link(dir.path() / "GAME.ssd", dir.path() / "hard.gba");
    std::filesystem::create_symlink("bbc.gba", dir.path() / "link.gba");
    struct refuse_case {
        std::vector<std::string> args;
        std::string out, input;
    };
    // Each case gives the arguments, the output as typed and the input it collides with. The first
    // two collide with the default ROM, which their arguments do not mention, and the last with
    // the key file.
    const refuse_case cases[] = {
        {{"-o", "bbc.gba", "GAME.ssd"}, "bbc.gba", "bbc.gba"},
        {{"-o", "./link.gba", "GAME.ssd"}, "./link.gba", "bbc.gba"},
        {{"-o", "hard.gba", "GAME.ssd"}, "hard.gba", "GAME.ssd"},
        {{"-k", "keys.cfg", "-o", "./keys.cfg", "GAME.ssd"}, "./keys.cfg", "keys.cfg"},
    };
    for (const auto& c : cases) {
        auto r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.out;
        EXPECT_EQ(r.out, "Refusing to write " + c.out + ": it is the same file as the input " +
                             c.input + ".\n");
    }
    EXPECT_EQ(read_file(dir / "bbc.gba"), rom);
    EXPECT_EQ(read_file(dir / "GAME.ssd"), counting_bytes(10, 0xa0));
    EXPECT_EQ(read_file(dir / "keys.cfg"), text_bytes("# keys\n"));
    EXPECT_EQ(dir.entries(), entries_with({"hard.gba", "keys.cfg", "link.gba"}));
}

TEST_F(KxappendSafety, SymlinkOutputReplacesItsTargetAndStaysALink) {
    KX_SKIP_ON_WINDOWS("symbolic links");
    std::filesystem::create_directory(dir.path() / "images");
    write_file(dir / "images/real.gba", old_image);
    ::chmod((dir / "images/real.gba").c_str(), 0604);
    // A relative target is resolved from the folder that holds the link, so this points into
    // images whatever the current folder is.
    std::filesystem::create_symlink("images/real.gba", dir.path() / "menu.gba");
    // A dangling link gets its target created.
    std::filesystem::create_symlink("images/new.gba", dir.path() / "dangling.gba");

    EXPECT_EQ(run({"-o", "menu.gba", "GAME.ssd"}).status, 0);
    EXPECT_EQ(run({"-o", "dangling.gba", "GAME.ssd"}).status, 0);

    // The explicit length of 11 keeps the three zero bytes that fill the name field; without it
    // the string would end at the first of them.
    bytes expected =
        image_bytes(rom, 0, 1, {{std::string("GAME.ssd\0\0\0", 11), 1, counting_bytes(10, 0xa0)}});
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "menu.gba"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "dangling.gba"));
    EXPECT_EQ(first_difference(expected, read_file(dir / "images/real.gba")), "");
    EXPECT_EQ(first_difference(expected, read_file(dir / "images/new.gba")), "");
    EXPECT_EQ(mode_of(dir / "images/real.gba"), 0604u);
    // The images folder is listed on its own because a temporary file left beside the link's
    // target would be there, not beside the link.
    std::vector<std::string> images;
    for (const auto& e : std::filesystem::directory_iterator(dir.path() / "images")) {
        images.push_back(e.path().filename().string());
    }
    std::sort(images.begin(), images.end());
    EXPECT_EQ(images, (std::vector<std::string>{"new.gba", "real.gba"}));
}

TEST_F(KxappendSafety, NewOutputGetsUmaskModeAndExistingKeepsItsMode) {
    KX_SKIP_ON_WINDOWS("file modes and the umask");
    run_options masked;
    // A new file starts from 0666, and 0666 without the bits of 027 is 0640. A private temporary
    // file of mode 0600 put in place unchanged would fail the check.
    masked.shell_prefix = "umask 027";
    EXPECT_EQ(run({"-o", "new.gba", "GAME.ssd"}, masked).status, 0);
    EXPECT_EQ(mode_of(dir / "new.gba"), 0640u);

    write_file(dir / "old.gba", old_image);
    ::chmod((dir / "old.gba").c_str(), 0600);
    EXPECT_EQ(run({"-o", "old.gba", "GAME.ssd"}).status, 0);
    EXPECT_EQ(mode_of(dir / "old.gba"), 0600u);
    // Shows that the image really was written, since an untouched file would also have kept its
    // mode.
    EXPECT_NE(read_file(dir / "old.gba"), old_image);
}

TEST_F(KxappendSafety, TooManyGamesOfOneKindAreRefusedBeforeWriting) {
    KX_SKIP_ON_WINDOWS("a command line of 65,536 arguments (Windows takes 32,767 characters)");
    std::vector<std::string> args = {"-o", "out.gba"};
    // One more than 65535, the largest 16-bit count. The same name counts each time it is given,
    // and x.ssd does not exist, so the refusal must come from the count before a game is opened.
    args.insert(args.end(), 65536, "x.ssd");
    auto r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Too many game files: 0 UEF and 65536 disc images given, at most 65535 of each fit "
              "in the image.\n");
    EXPECT_EQ(dir.entries(), entries_with({}));
}

TEST_F(KxappendSafety, StandardOutputThatCannotBeWrittenFailsTheRun) {
    KX_SKIP_ON_WINDOWS("/dev/full and a POSIX shell");
    write_file(dir / "out.gba", old_image);
    run_options full;
    // Writes to /dev/full fail with "No space left on device". Buffered messages may only fail
    // when flushed, so the program has to flush and check them before it puts the image in place.
    full.shell_prefix = "exec > /dev/full";
    auto r = run({"-o", "out.gba", "./GAME.ssd"}, full);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(without_warnings(r.err),
              "kxappend: cannot write the messages of the run (No space left on device): out.gba "
              "is left as it was\n");
    EXPECT_EQ(read_file(dir / "out.gba"), old_image);
    EXPECT_EQ(dir.entries(), entries_with({"out.gba"}));
}

TEST_F(KxappendSafety, OwnDescriptorAsOutputIsRefused) {
    KX_SKIP_ON_WINDOWS("/dev/stdout and a POSIX shell");
    // The image needs positioning and would mix with the messages on standard output.
    write_file(dir / "out.gba", old_image);
    run_options redirected;
    // The shell empties out.gba before the program starts, so old_image is already gone and the
    // file should hold just the open message.
    redirected.shell_prefix = "exec > out.gba";
    auto r = run({"-o", "/dev/stdout", "GAME.ssd"}, redirected);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(dir / "out.gba"), text_bytes(open_message("bbc.gba", "/dev/stdout")));
    EXPECT_EQ(dir.entries(), entries_with({"out.gba"}));
}

}  // namespace
