#include "uef_trim.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "test_support.hpp"
#include "uef_builder.hpp"

namespace {

struct trim_case {
    const char* what;
    bytes input;
    std::optional<bytes> expected;  // no value: no data
};

std::vector<trim_case> trim_cases() {
    const bytes worked_example = {
        0x55, 0x45, 0x46, 0x20, 0x46, 0x69, 0x6c, 0x65, 0x21, 0x00, 0x0a, 0x00,  // header
        0x60, 0x04, 0x04, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04,              // 0x0460
        0x61, 0x04, 0x03, 0x00, 0x00, 0x00, 0x41, 0x42, 0x43,                    // 0x0461
        0x68, 0x04, 0x00, 0x00, 0x00, 0x00,                                      // 0x0468
        0x62, 0x04, 0x02, 0x00, 0x00, 0x00, 0xaa, 0xbb,                          // 0x0462
        0x67, 0x04, 0x00, 0x00, 0x00, 0x00};  // 0x0467 ending exactly at the end
    const bytes worked_result = {0x55, 0x45, 0x46, 0x20, 0x46, 0x69, 0x6c, 0x65, 0x21,
                                 0x00, 0x0a, 0x00, 0x60, 0x04, 0x04, 0x00, 0x00, 0x00,
                                 0x01, 0x02, 0x03, 0x04, 0x68, 0x04, 0x00, 0x00, 0x00,
                                 0x00, 0x62, 0x04, 0x02, 0x00, 0x00, 0x00, 0xaa, 0xbb};
    const bytes regs = counting_bytes(16, 1);
    const bytes big = counting_bytes(0x10001, 7);  // length with a non-zero third byte
    bytes header = uef_container_header;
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
        bytes data = c.input;
        bool trimmed = trim_uef_bytes(data);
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
    EXPECT_EQ(data.bytes.size(), 34u);

    game_data missing = trim_uef_data(game_file(dir / "missing.uef"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.problem->kind, data_problem_kind::cannot_open);
    write_file(dir / "header.uef", uef_container_header);
    game_data header_only = trim_uef_data(game_file(dir / "header.uef"));
    ASSERT_FALSE(header_only);
    EXPECT_EQ(header_only.problem->kind, data_problem_kind::no_state_chunks);
    EXPECT_TRUE(header_only.bytes.empty());
}
