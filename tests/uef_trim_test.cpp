/*
 * Checks that trimming a save state keeps the container header and the chunks 0x0460, 0x0462,
 * 0x0467 and 0x0468, and that unusable input is refused. A table of byte sequences goes through
 * trim_uef_bytes first, then files go through trim_uef_data, and finally a series of files goes
 * through load_save_state with one shared set of buffers. Inputs come from uef_builder, expected
 * results are put together with concat and uef_chunk, and first_difference names the first wrong
 * byte. In the last test the order of the cases matters, since each one inherits the buffers of
 * the one before.
 */
#include "uef_trim.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "input_fixtures.hpp"
#include "state_loading.hpp"
#include "test_support.hpp"
#include "uef_builder.hpp"

namespace {

// One row of the table: a label shown on failure, the bytes to trim, and the exact result.
struct trim_case {
    const char* what;
    bytes input;
    std::optional<bytes> expected;  // no value: no data
};

std::vector<trim_case> trim_cases() {
    // The chunks take 10, 9, 6, 8 and 6 bytes after the 12-byte header, 51 in all. Written out by
    // hand, the bytes do not depend on uef_builder being right.
    const bytes worked_example = {
        0x55, 0x45, 0x46, 0x20, 0x46, 0x69, 0x6c, 0x65, 0x21, 0x00, 0x0a, 0x00,  // header
        0x60, 0x04, 0x04, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04,              // 0x0460
        0x61, 0x04, 0x03, 0x00, 0x00, 0x00, 0x41, 0x42, 0x43,                    // 0x0461
        0x68, 0x04, 0x00, 0x00, 0x00, 0x00,                                      // 0x0468
        0x62, 0x04, 0x02, 0x00, 0x00, 0x00, 0xaa, 0xbb,                          // 0x0462
        0x67, 0x04, 0x00, 0x00, 0x00, 0x00};  // 0x0467 ending exactly at the end
    // The 0x0461 chunk is gone, and so is the last one: its header ends the file with no byte
    // after it, so it is not taken as a chunk. That leaves 12 + 10 + 6 + 8 = 36 bytes.
    const bytes worked_result = {0x55, 0x45, 0x46, 0x20, 0x46, 0x69, 0x6c, 0x65, 0x21,
                                 0x00, 0x0a, 0x00, 0x60, 0x04, 0x04, 0x00, 0x00, 0x00,
                                 0x01, 0x02, 0x03, 0x04, 0x68, 0x04, 0x00, 0x00, 0x00,
                                 0x00, 0x62, 0x04, 0x02, 0x00, 0x00, 0x00, 0xaa, 0xbb};
    const bytes regs = counting_bytes(16, 1);
    // The length is stored as 01 00 01 00, so code that read only its two low bytes would see a
    // length of 1 and go astray.
    const bytes big = counting_bytes(0x10001, 7);  // length with a non-zero third byte
    bytes header = uef_container_header;
    // Rows with no expected value must be refused, either for a bad header or because no kept
    // chunk was found. The two wrapping rows aim at 32-bit sums: 0xfffffffa plus the 6-byte chunk
    // header would come to 0, and 0xffffffff plus 6 to 5, so a wrapped end would seem to lie
    // within the file. Where a length runs past the end, the walk stops but chunks already kept
    // remain. The pairs with and without a byte after an empty chunk fix the exact boundary.
    return {
        {"worked example", worked_example, worked_result},
        {"container header alone", header, std::nullopt},
        {"identifier alone", bytes(header.begin(), header.begin() + 9), std::nullopt},
        {"header one byte short", bytes(header.begin(), header.begin() + 11), std::nullopt},
        {"identifier in lower case", uef_builder("uef file!").chunk(0x0460, regs).raw({0}).data(),
         std::nullopt},
        {"gzip-compressed file",
         {0x1f, 0x8b, 0x08, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         std::nullopt},
        {"kept chunk of length 0 last in the file", uef_builder().chunk(0x0467, {}).data(),
         std::nullopt},
        {"kept chunk of length 0 with a byte after it",
         uef_builder().chunk(0x0467, {}).raw({0xee}).data(),
         concat({header, uef_chunk(0x0467, {})})},
        {"kept chunk after dropped ones",
         uef_builder()
             .chunk(0x046c, counting_bytes(16, 0))
             .chunk(0x0461, {1})
             .chunk(0x0460, regs)
             .chunk(0x0463, {2})
             .data(),
         concat({header, uef_chunk(0x0460, regs)})},
        {"no kept chunk", uef_builder().chunk(0x0461, {1}).chunk(0x0463, {2}).data(), std::nullopt},
        {"repeated ids all kept, in order",
         uef_builder().chunk(0x0467, {1}).chunk(0x0468, {2}).chunk(0x0467, {3}).raw({0}).data(),
         concat({header, uef_chunk(0x0467, {1}), uef_chunk(0x0468, {2}), uef_chunk(0x0467, {3})})},
        {"length larger than the file stops the walk",
         uef_builder().chunk(0x0460, regs).chunk_with_length(0x0462, 1000, {1, 2, 3}).data(),
         concat({header, uef_chunk(0x0460, regs)})},
        {"data one byte short of its length is not kept",
         uef_builder().chunk(0x0461, {9}).chunk_with_length(0x0462, 4, {1, 2, 3}).data(),
         std::nullopt},
        {"length 0xffffffff near the end does not wrap",
         uef_builder().chunk(0x0460, regs).chunk_with_length(0x0462, 0xffffffff, {1}).data(),
         concat({header, uef_chunk(0x0460, regs)})},
        {"length 0xfffffffa after the header does not wrap",
         uef_builder().chunk_with_length(0x0460, 0xfffffffa, counting_bytes(8, 0)).data(),
         std::nullopt},
        {"chunk of 64 KiB or more kept whole",
         uef_builder().chunk(0x0462, big).chunk(0x0461, {1}).data(),
         concat({header, uef_chunk(0x0462, big)})},
        {"chunk of 64 KiB or more dropped whole",
         uef_builder().chunk(0x0463, big).chunk(0x0460, regs).raw({0}).data(),
         concat({header, uef_chunk(0x0460, regs)})},
        {"six stray bytes after the last chunk are ignored",
         uef_builder().chunk(0x0460, regs).raw({0x62, 0x04, 0, 0, 0, 0}).data(),
         concat({header, uef_chunk(0x0460, regs)})},
    };
}

}  // namespace

TEST(TrimUef, KeepsHeaderAndTheFourChunkTypes) {
    for (const auto& c : trim_cases()) {
        // Trimming works in place, so it gets a copy.
        bytes data = c.input;
        bool trimmed = trim_uef_bytes(data);
        // This has to be an ASSERT, because the comparison below reads the expected value and may
        // do so only when there is one. The comparison itself is an EXPECT, so one wrong result
        // does not hide the rows after it.
        ASSERT_EQ(trimmed, c.expected.has_value()) << c.what;
        if (trimmed) {
            EXPECT_EQ(first_difference(*c.expected, data), "") << c.what;
        }
    }
}

TEST(TrimUef, LoadsThroughTheGameFileAndSaysWhyThereIsNoData) {
    temp_dir dir;
    bytes state =
        uef_builder().chunk(0x0460, counting_bytes(16, 1)).chunk(0x0461, {1, 2}).raw({0}).data();
    write_file(dir / "s.uef", state);
    game_data data = trim_uef_data(game_file(dir / "s.uef"));
    ASSERT_TRUE(data);
    // The header's 12 bytes, the 6-byte chunk header and 16 bytes of data make 34; the 0x0461
    // chunk and the stray byte are gone.
    EXPECT_EQ(data.bytes.size(), 34u);

    // The folder is fresh and this name was never written, so opening must fail. That has to be
    // told apart from the next case, a file that opens but holds nothing to keep.
    game_data missing = trim_uef_data(game_file(dir / "missing.uef"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.problem->kind, data_problem_kind::cannot_open);
    write_file(dir / "header.uef", uef_container_header);
    game_data header_only = trim_uef_data(game_file(dir / "header.uef"));
    ASSERT_FALSE(header_only);
    EXPECT_EQ(header_only.problem->kind, data_problem_kind::no_state_chunks);
    // A refused state must not leave its header behind in the result.
    EXPECT_TRUE(header_only.bytes.empty());
}

// One run's buffers serve every state, larger or smaller than the last, plain or compressed,
// and each state comes out exactly as trimming it alone gives it.
TEST(StateLoading, BuffersReusedForStatesOfAnySizeGiveExactBytes) {
    // Chunks to be dropped stand before and between the kept ones, so the kept data has to move
    // over gaps of varying size. Each case passes a different first value, so bytes left over from
    // an earlier state show up as a difference. The first case is 285160 bytes long.
    auto state = [](size_t dropped, size_t memory, uint8_t first) {
        return uef_builder()
            .chunk(0x046c, counting_bytes(dropped, first))
            .chunk(0x0460, counting_bytes(16, first))
            .chunk(0x0462, counting_bytes(memory, static_cast<uint8_t>(first + 1)))
            .chunk(0x0463, counting_bytes(dropped / 2, first))
            .chunk(0x0467, counting_bytes(64, static_cast<uint8_t>(first + 2)))
            .chunk(0x0468, counting_bytes(32, static_cast<uint8_t>(first + 3)))
            .data();
    };
    // The same kept chunks in the same order, without 0x046c and 0x0463; for the first case that
    // is 60148 bytes. The 0x0468 chunk ends the file exactly and is still expected, as it has data
    // after its header.
    auto trimmed = [](size_t memory, uint8_t first) {
        return concat({uef_container_header, uef_chunk(0x0460, counting_bytes(16, first)),
                       uef_chunk(0x0462, counting_bytes(memory, static_cast<uint8_t>(first + 1))),
                       uef_chunk(0x0467, counting_bytes(64, static_cast<uint8_t>(first + 2))),
                       uef_chunk(0x0468, counting_bytes(32, static_cast<uint8_t>(first + 3)))});
    };
    // The reason is compared only when no data is expected, so the other rows leave it empty.
    struct load_case {
        const char* what;
        bytes content;
        std::optional<bytes> expected;  // no value: no data, for `reason`
        std::string reason = "";
    };
    // The order is part of the test: sizes go up and down, plain and compressed files alternate,
    // and refused files stand between good ones, so a buffer left too small, too long or half
    // filled would spoil a later case.
    const load_case cases[] = {
        {"a large state", state(150000, 60000, 1), trimmed(60000, 1)},
        {"a smaller one", state(100, 3000, 2), trimmed(3000, 2)},
        {"a compressed one, larger again", gzip_bytes(state(90000, 120000, 3)), trimmed(120000, 3)},
        {"a smaller compressed one", gzip_bytes(state(10, 500, 4)), trimmed(500, 4)},
        {"a plain one after them", state(20, 70000, 5), trimmed(70000, 5)},
        {"a file that is no state", text_bytes("hello, world\n"), std::nullopt,
         "not a UEF file (it does not begin with \"UEF File!\")"},
        {"a compressed file that is no state", gzip_bytes(text_bytes("hello\n")), std::nullopt,
         "not a UEF file (it does not begin with \"UEF File!\")"},
        {"the largest last", state(300000, 250000, 6), trimmed(250000, 6)},
        {"an empty file",
         {},
         std::nullopt,
         "not a UEF file (it does not begin with \"UEF File!\")"},
        {"a small one after it", state(0, 1, 7), trimmed(1, 7)},
    };
    temp_dir dir;
    // Declared outside the loop so that every case reuses the same buffers; inside it, each case
    // would start afresh and nothing would be tested about reuse.
    state_buffers states;
    for (const load_case& c : cases) {
        // Each case overwrites the same file. write_file truncates it, so a smaller state carries
        // no tail from a larger one.
        write_file(dir / "state.uef", c.content);
        // The findings are new for each case, so the check that there are none concerns this state
        // alone.
        findings found;
        state_data data = load_save_state(game_file(dir / "state.uef"), states, found);
        // Stopping here on a mismatch protects both branches below: one reads the expected bytes,
        // the other the problem.
        ASSERT_EQ(static_cast<bool>(data), c.expected.has_value()) << c.what;
        if (data) {
            EXPECT_EQ(first_difference(*c.expected, data.bytes), "") << c.what;
            EXPECT_TRUE(found.empty()) << c.what;
        } else {
            EXPECT_EQ(describe(*data.problem), c.reason) << c.what;
        }
    }
}
