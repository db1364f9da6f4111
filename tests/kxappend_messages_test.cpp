// End-to-end runs of the built kxappend: what it adds on standard error to say why, and how it
// reads the games it is given.
#include <gtest/gtest.h>

#include "image_fixtures.hpp"
#include "test_support.hpp"
#include "uef_builder.hpp"

namespace {

const std::string program = KXAPPEND_PATH;

class KxappendMessages : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(dir / "bbc.gba", counting_bytes(16, 0));
        write_file(dir / "B.ssd", {1, 2, 3});
    }

    run_result run(std::vector<std::string> args, run_options options = {}) {
        args.insert(args.begin(), program);
        if (options.cwd.empty())
            options.cwd = dir.path().string();
        return run_program(args, options);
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
    const reason_case cases[] = {
        {"none.ssd", {}, "cannot be opened: No such file or directory"},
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
        auto r = run({"-o", "out.gba", std::string("./") + c.file, "B.ssd"});
        EXPECT_EQ(r.status, 0) << c.file;
        EXPECT_EQ(r.out, "Skipping ./" + std::string(c.file) +
                             " - problem with the data.\n"
                             "Appending 3 bytes of B.ssd (B.ssd)\n")
            << c.file;
        EXPECT_EQ(without_warnings(r.err),
                  "kxappend: ./" + std::string(c.file) + ": " + c.reason + "\n")
            << c.file;
    }
}

}  // namespace
