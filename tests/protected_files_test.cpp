// Files their owner protected stay as they are: a read-only destination (mode 0444, or the
// read-only attribute on Windows) is refused with the reason, though replacing it would need
// only the folder's permission.
#include <gtest/gtest.h>

#include "image_fixtures.hpp"
#include "key_db_fixtures.hpp"
#include "test_support.hpp"

namespace {

// Put in the destination beforehand and compared afterwards, so a run that truncates or replaces
// the file shows up.
const bytes old_output = text_bytes("what an earlier run left\n");

// One run and its exact results. args leaves the program out because the command is joined as
// runner, program, args; output is the protected file's name inside the temporary folder, the same
// name that args or the program's messages use.
struct protected_case {
    const char* what;
    std::vector<std::string> args;  // after the program
    std::string program;
    const char* output;
    std::string out;
    std::string err;
};

TEST(ProtectedFiles, ReadOnlyDestinationIsRefusedAndKept) {
    const protected_case cases[] = {
        {"kxappend",
         {"-o", "menu.gba", "GAME.ssd"},
         KXAPPEND_PATH,
         "menu.gba",
         "Couldn't open input or output files.\nDo the files bbc.gba and menu.gba exist?\n",
         "kxappend: menu.gba: Permission denied\n"},
        {"kxconvert",
         {"keys.db", "kxkeys.cfg"},
         KXCONVERT_PATH,
         "kxkeys.cfg",
         "",
         "kxconvert: cannot create kxkeys.cfg: Permission denied\n"},
    };
    for (const protected_case& c : cases) {
        temp_dir dir;
        write_file(dir / "bbc.gba", counting_bytes(16, 0));
        write_file(dir / "GAME.ssd", counting_bytes(10, 0xa0));
        write_file(dir / "keys.db", key_db_record(example_keys, "Demo Game", "demo.uef"));
        // Has to come before the permissions change, which would block this write too.
        write_file(dir / c.output, old_output);
        namespace fs = std::filesystem;
        fs::permissions(utf8_path(dir / c.output),
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        std::string why;
        // On POSIX systems root gets past mode bits and could write the file anyway, so the
        // program is started through a runner without such rights. If there is none, the test is
        // skipped with the reason.
        std::optional<std::vector<std::string>> runner =
            unprivileged_runner(dir.path().string(), c.program, why);
        if (!runner) {
            GTEST_SKIP() << why;
        }
        std::vector<std::string> argv = *runner;
        argv.push_back(c.program);
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        run_options options;
        // The arguments are bare names, so they resolve in this folder and the expected messages
        // carry no path.
        options.cwd = dir.path().string();
        run_result r = run_program(argv, options);

        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(read_file(dir / c.output), old_output) << c.what;
        // Catches a program that lifts the protection and then fails without putting it back.
        EXPECT_EQ(fs::status(utf8_path(dir / c.output)).permissions() & fs::perms::owner_write,
                  fs::perms::none)
            << c.what;
        // A temporary file left behind would be an extra entry. Capitals come first in the list,
        // and both output names sort after keys.db.
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"GAME.ssd", "bbc.gba", "keys.db",
                                                           std::string(c.output)}))
            << c.what;
        // So that the folder can be removed on Windows, where the attribute also guards that.
        fs::permissions(utf8_path(dir / c.output), fs::perms::owner_write, fs::perm_options::add);
    }
}

}  // namespace
