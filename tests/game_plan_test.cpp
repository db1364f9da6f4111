/*
 * Tests the two steps that bring a game into an image: planning, which opens and judges the game
 * and fills in its header, and writing, which sends the planned record to a buffered writer. A
 * plan converts to true while it is usable; a refusal can come from planning, and a read that
 * fails during writing turns the same plan false. The key table and the planning room are passed
 * in by the caller and reused from one plan to the next.
 */
#include "game_plan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "atomic_output.hpp"
#include "input_fixtures.hpp"
#include "test_support.hpp"

namespace {

// The bytes a writer gave its file: `write` writes into the writer, then the file is read back.
bytes written_by(temp_dir& dir, const std::function<void(buffered_writer&)>& write) {
    atomic_output out;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return bytes.
    EXPECT_EQ(out.open_beside(dir / "image.gba", ".kxtest"), 0);
    {
        buffered_writer writer(out.fd());
        write(writer);
        // The writer may still hold bytes in its buffer, so they are flushed before the commit and
        // the read.
        EXPECT_TRUE(writer.flush());
    }
    EXPECT_EQ(out.commit(), 0);
    return read_file(dir / "image.gba");
}

bytes header_bytes(const game_header& header) {
    const game_header_bytes head = encode_game_header(header);
    return bytes(head.begin(), head.end());
}

}  // namespace

TEST(PlannedDisc, RecordIsWholeOrLeavesNothing) {
    // Read whole while planned (up to the boundary and at it), and larger (copied file to file).
    for (size_t size : {size_t{0}, size_t{1000}, size_t{64 * 1024 - 40}, size_t{disc_read_whole},
                        size_t{disc_read_whole + 1}, size_t{200000}}) {
        temp_dir dir;
        const bytes game = counting_bytes(size, 3);
        write_file(dir / "game.ssd", game);
        write_file(dir / "shrinks.ssd", game);
        key_table keys;
        planning_room room;
        game_header header = default_header;
        // An ASSERT that fails in here leaves only the lambda: the output is still flushed and
        // committed, and the comparison at the end still runs.
        bytes image = written_by(dir, [&](buffered_writer& writer) {
            writer.write(std::string_view("lead"));
            // No key entry was added for this game, and the plan must succeed all the same.
            game_plan plan = plan_game(make_game_argument(dir / "game.ssd"), {}, keys, room);
            ASSERT_TRUE(plan) << size;
            EXPECT_EQ(plan.header.length, size);
            EXPECT_EQ(plan.header.type, game_type_disc_image);
            // Its first bytes are held (all of a small one), the rest is copied.
            EXPECT_EQ(plan.bytes.size() + plan.copied_after, size);
            EXPECT_TRUE(std::equal(plan.bytes.begin(), plan.bytes.end(), game.begin())) << size;
            // Copied out because the plan ends with the lambda, while the expected bytes are built
            // after it.
            header = plan.header;
            write_planned_game(plan, writer);
            EXPECT_TRUE(plan) << size;
            if (size > 0) {
                // Opened at its full size, then cut to half before it is read.
                game_argument shrinking = make_game_argument(dir / "shrinks.ssd");
                // The file is opened here and handed over, so the plan starts from the full size.
                // If planning opened the path after the cut, a 1000-byte game would simply be a
                // valid 500-byte one.
                opened_file opened = game_file(shrinking.path).opened;
                write_file(dir / "shrinks.ssd", bytes(game.begin(), game.begin() + size / 2));
                game_plan cut = plan_game(shrinking, {std::move(opened)}, keys, room);
                // The missing half is noticed at different moments: during planning for a disc
                // that is read whole, during writing when the rest is copied. Both ways must end
                // in the same problem.
                if (cut) {
                    write_planned_game(cut, writer);
                }
                ASSERT_FALSE(cut) << size;
                ASSERT_TRUE(cut.problem);
                EXPECT_EQ(cut.problem->kind, data_problem_kind::read_failed);
                EXPECT_EQ(cut.problem->error, 0);
            }
            EXPECT_TRUE(writer.ok());
            writer.write(std::string_view("tail"));
        });
        bytes expected =
            concat({text_bytes("lead"), header_bytes(header), game, text_bytes("tail")});
        // The cut game was tried between the whole record and the tail, so any byte it left would
        // show up here.
        EXPECT_EQ(image, expected) << size << ": " << first_difference(expected, image);
    }
}

TEST(PlanGame, EachKindOfGameAndWhyOneIsRefused) {
    struct plan_case {
        const char* what;
        std::string leaf;
        std::optional<bytes> content;  // none: no such file
        game_refusal refusal;
        // Set just for rows refused with game_refusal::data; the other refusals carry no problem.
        std::optional<data_problem_kind> problem;
        uint8_t type;
        uint32_t length;
        // Findings are warnings and do not refuse a game: short.ssd has one and is still planned.
        size_t finding_count;
    };
    const bytes disc = dfs_image("ROCKS", 3, 800, {{"!BOOT", 10, 2}}, 768);
    const bytes state = model_b_state();
    // The name decides before the content does. short.ssd and BIG.DSD both hold ten zero bytes,
    // yet one is planned as a disc and the other refused as double-sided, and readme.txt is
    // refused as unsupported without existing. The length is that of the data to be stored, so the
    // plain and the compressed save state both give 32917.
    const plan_case cases[] = {
        {"a disc", "ROCKS.ssd", disc, game_refusal::none, std::nullopt, game_type_disc_image, 768,
         0},
        {"a disc its checks warn about", "short.ssd", bytes(10, 0), game_refusal::none,
         std::nullopt, game_type_disc_image, 10, 1},
        {"a missing disc", "gone.ssd", std::nullopt, game_refusal::data,
         data_problem_kind::cannot_open, game_type_disc_image, 0, 0},
        {"a save state, trimmed", "maze.uef", state, game_refusal::none, std::nullopt,
         game_type_uef_state, 32917, 0},
        {"a compressed save state", "packed.uefstate", gzip_bytes(state), game_refusal::none,
         std::nullopt, game_type_uef_state, 32917, 0},
        {"a file that is no save state", "text.uef", text_bytes("hello\n"), game_refusal::data,
         data_problem_kind::not_uef, game_type_uef_state, 0, 0},
        {"another kind of file, there or not", "readme.txt", std::nullopt,
         game_refusal::unsupported, std::nullopt, 0, 0, 0},
        {"a double-sided disc", "BIG.DSD", bytes(10, 0), game_refusal::double_sided, std::nullopt,
         0, 0, 0},
    };
    temp_dir dir;
    // Every game has an entry; the room serves them all, one after another.
    key_table keys;
    std::vector<std::string> names;
    for (const plan_case& c : cases) {
        names.push_back(make_game_argument(dir / c.leaf).lookup_name);
    }
    for (size_t i = 0; i < names.size(); ++i) {
        // The index goes into the first key, so the entries differ from one another and a mix-up
        // between games can be seen.
        keys.entries.emplace(names[i], keycfg_entry{names[i],
                                                    {uint8_t(i), 2, 3, 4, 5, 6, 7, 8, 9, 10},
                                                    {int32_t(i), 0, 0, 0}});
    }
    planning_room room;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const plan_case& c = cases[i];
        if (c.content) {
            write_file(dir / c.leaf, *c.content);
        }
        game_plan plan = plan_game(make_game_argument(dir / c.leaf), {}, keys, room);
        EXPECT_EQ(plan.refusal, c.refusal) << c.what;
        // Compares optionals, so a problem that should not be there fails just like a missing or
        // wrong one.
        EXPECT_EQ(plan.problem ? std::optional(plan.problem->kind) : std::nullopt, c.problem)
            << c.what;
        EXPECT_EQ(plan.header.type, c.type) << c.what;
        EXPECT_EQ(plan.header.length, c.length) << c.what;
        // Holds for refused games too: their length is 0, so nothing may be held or left to copy.
        EXPECT_EQ(plan.bytes.size() + plan.copied_after, c.length) << c.what;
        EXPECT_EQ(plan.found.size(), c.finding_count) << c.what;
        // The key entry is found and applied before the kind is known.
        ASSERT_NE(plan.key_entry, nullptr) << c.what;
        EXPECT_EQ(plan.key_entry->name, names[i]) << c.what;
        EXPECT_EQ(plan.header.keys, plan.key_entry->keys) << c.what;
    }
}
