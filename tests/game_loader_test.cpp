/*
 * Checks that copying a game file into an image adds the header and the complete data, or else
 * reports a problem and adds nothing. Bytes go through a buffered writer into an output that gets
 * its final name on commit, so a flush has to come before the commit and the result is read back
 * after it. An empty optional from the copy means success.
 */
#include "game_loader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "atomic_output.hpp"
#include "test_support.hpp"

TEST(WriteWholeFile, RecordIsWholeOrLeavesNothing) {
    // Below the writer's buffer, filling it exactly, and larger than it (copied file to file).
    for (size_t size : {size_t{0}, size_t{1000}, size_t{64 * 1024 - 40}, size_t{200000}}) {
        temp_dir dir;
        const bytes game = counting_bytes(size, 3);
        write_file(dir / "game.ssd", game);
        write_file(dir / "shrinks.ssd", game);
        atomic_output out;
        ASSERT_EQ(out.open_beside(dir / "image.gba", ".kxtest"), 0);
        game_header header = default_header;
        {
            buffered_writer writer(out.fd());
            writer.write(std::string_view("lead"));
            // The first bytes asked for come back too, however the game was written.
            std::vector<uint8_t> first(512, 0xee);
            EXPECT_FALSE(write_whole_file(game_file(dir / "game.ssd"), header, writer, first))
                << size;
            // The length is filled in by the call from the file's size, so the expected header
            // further down can only be encoded after it.
            EXPECT_EQ(header.length, size);
            // An empty game gives n = 0 and compares nothing; the larger sizes fill all 512 bytes.
            const size_t n = std::min(size, first.size());
            EXPECT_TRUE(std::equal(first.begin(), first.begin() + n, game.begin())) << size;
            if (size > 0) {
                // Opened at its full size, then cut to half before it is read.
                game_file shrinking(dir / "shrinks.ssd");
                write_file(dir / "shrinks.ssd", bytes(game.begin(), game.begin() + size / 2));
                // A separate header keeps the failed copy from touching the one that the expected
                // bytes are built from.
                game_header other = default_header;
                std::optional<data_problem> problem = write_whole_file(shrinking, other, writer);
                ASSERT_TRUE(problem) << size;
                EXPECT_EQ(problem->kind, data_problem_kind::read_failed);
                // The file merely ended too early, so there is no system error code to report.
                EXPECT_EQ(problem->error, 0);
            }
            EXPECT_TRUE(writer.ok());
            writer.write(std::string_view("tail"));
            ASSERT_TRUE(writer.flush());
        }
        ASSERT_EQ(out.commit(), 0);
        const game_header_bytes head = encode_game_header(header);
        bytes expected =
            concat({text_bytes("lead"), bytes(head.begin(), head.end()), game, text_bytes("tail")});
        bytes actual = read_file(dir / "image.gba");
        EXPECT_EQ(actual, expected) << size << ": " << first_difference(expected, actual);
    }
}

TEST(WriteWholeFile, FilesThatCannotBeTakenWholeSayWhy) {
    temp_dir dir;
    atomic_output out;
    ASSERT_EQ(out.open_beside(dir / "image.gba", ".kxtest"), 0);
    buffered_writer writer(out.fd());
    game_header header = default_header;
    std::optional<data_problem> missing =
        write_whole_file(game_file(dir / "missing.ssd"), header, writer);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind, data_problem_kind::cannot_open);
    std::optional<data_problem> folder =
        write_whole_file(game_file(dir.path().string()), header, writer);
    ASSERT_TRUE(folder);
    // Windows does not open a folder as a file at all.
    EXPECT_TRUE(folder->kind == data_problem_kind::not_regular ||
                folder->kind == data_problem_kind::cannot_open);
    ASSERT_TRUE(writer.flush());
    ASSERT_EQ(out.commit(), 0);
    // Neither refusal may leave even a header behind, so the committed image has no bytes.
    EXPECT_TRUE(read_file(dir / "image.gba").empty());
}
