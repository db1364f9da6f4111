// End-to-end: images that mix disc images and save states.
#include <gtest/gtest.h>

#include "image_fixtures.hpp"
#include "test_support.hpp"
#include "uef_builder.hpp"

namespace {

// Builds one image from two disc images and four files taken as save states, and compares it with
// an image assembled by hand. The save states cover a full one that must be trimmed, one with a
// stray byte at its end, and two that must be skipped without failing the run. The messages are
// checked first, then the whole image, and last the two chunks that share a number.
const std::string program = KXAPPEND_PATH;

TEST(KxappendUef, MixedImageKeepsOrderTypesAlignmentAndCounts) {
    temp_dir dir;
    bytes rom = counting_bytes(16, 0);
    write_file(dir / "bbc.gba", rom);
    std::filesystem::create_directories(dir.path() / "saves");
    write_file(dir / "GAME.ssd", counting_bytes(10, 0xa0));
    write_file(dir / "B.ssd", {1, 2, 3});

    // A Model B state as a desktop emulator lays one out.
    bytes system_via = counting_bytes(22, 0x10), user_via = counting_bytes(22, 0x30);
    bytes registers = counting_bytes(16, 0x50), memory = counting_bytes(32768, 0x70);
    bytes video = counting_bytes(47, 0x90);
    bytes state = uef_builder()
                      .chunk(0x046c, counting_bytes(16, 0))
                      .chunk(0x046a, counting_bytes(8, 0))
                      .chunk(0x0460, registers)
                      .chunk(0x0461, counting_bytes(4, 0))
                      .chunk(0x0462, memory)
                      .chunk(0x0464, counting_bytes(16385, 0))
                      .chunk(0x0467, system_via)
                      .chunk(0x0467, user_via)
                      .chunk(0x0468, video)
                      .chunk(0x046b, counting_bytes(30, 0))
                      .chunk(0x046f, counting_bytes(40, 0))
                      .data();
    write_file(dir / "saves/state.uef", state);
    // Five chunks remain, in their original order: 12 + 22 + 32774 + 28 + 28 + 53 = 32917 bytes,
    // each chunk being 6 bytes of header and its data.
    bytes trimmed = concat({uef_container_header, uef_chunk(0x0460, registers),
                            uef_chunk(0x0462, memory), uef_chunk(0x0467, system_via),
                            uef_chunk(0x0467, user_via), uef_chunk(0x0468, video)});
    // A name ending in "euef" is a save state too; this one is not a container.
    write_file(dir / "saves/notastateuef", counting_bytes(40, 0));
    // The upper-case extension must still mark a save state: taken as a disc image, this file
    // would be appended instead of skipped.
    write_file(dir / "saves/zipped.UEF", {0x1f, 0x8b, 0x08, 0x00, 0, 0, 0, 0, 0, 3, 1, 2, 3});
    // The single byte after the chunk is too short to begin another and is dropped, which leaves
    // 12 + 6 + 5 = 23 bytes.
    bytes odd = uef_builder().chunk(0x0468, {1, 2, 3, 4, 5}).raw({0}).data();
    write_file(dir / "saves/odd.uef", odd);

    auto r = run_program({program, "-o", "out.gba", "GAME.ssd", "saves/state.uef",
                          "saves/notastateuef", "saves/zipped.UEF", "saves/odd.uef", "./B.ssd"},
                         {dir.path().string(), {}, ""});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Appending 10 bytes of GAME.ssd (GAME.ssd)\n"
              "Appending " +
                  std::to_string(trimmed.size()) +
                  " bytes of state       (saves/state.uef)\n"
                  "Skipping saves/notastateuef - problem with the data.\n"
                  "Skipping saves/zipped.UEF - problem with the data.\n"
                  "Appending 23 bytes of odd         (saves/odd.uef)\n"
                  "Appending 3 bytes of B           (./B.ssd)\n");
    // Two save states and two disc images are counted; the skipped files are not. Types 2 and 1
    // mark them, and the records keep the order of the arguments.
    bytes expected = image_bytes(
        rom, 2, 2,
        {{std::string("GAME.ssd\0\0\0", 11), 1, counting_bytes(10, 0xa0)},
         {"state      ", 2, trimmed},
         {"odd        ", 2, concat({uef_container_header, uef_chunk(0x0468, {1, 2, 3, 4, 5})})},
         {"B          ", 1, {1, 2, 3}}});
    bytes image = read_file(dir / "out.gba");
    EXPECT_EQ(first_difference(expected, image), "");
    // Both VIA chunks survive, system before user.
    size_t first_via = 16 + 48 + 36 + 12 + 22 + 32774;
    // Stops the test before the slices below could reach past the end of a short image.
    ASSERT_GT(image.size(), first_via + 56);
    EXPECT_EQ(bytes(image.begin() + first_via + 6, image.begin() + first_via + 28), system_via);
    EXPECT_EQ(bytes(image.begin() + first_via + 34, image.begin() + first_via + 56), user_via);
}

}  // namespace
