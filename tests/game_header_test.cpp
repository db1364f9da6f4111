/*
 * Pins down the bytes of the 36-byte game header and the four-byte image counts, and how records
 * are padded to multiples of four. The encoders are held against literal bytes, then fed through
 * their decoders so that both directions must agree. Each test builds its values from the default
 * header or a table of cases, and shares no state with the others.
 */
#include "game_header.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

TEST(GameHeader, DefaultHeaderBytes) {
    bytes expected = {0x00, 0x00, 0x00, 0x00, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
                      0x20, 0x20, 0x20, 0x00, 0x0c, 0x2e, 0x20, 0x0d, 0x5a, 0x58, 0x3a, 0x2f,
                      0x04, 0x03, 0x00, 0x00, 0x80, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
    auto encoded = encode_game_header(default_header);
    bytes actual(encoded.begin(), encoded.end());
    EXPECT_EQ(first_difference(expected, actual), "");
}

TEST(GameHeader, WideValuesAreLittleEndianAndRoundTrip) {
    game_header header = default_header;
    header.length = 0x80000001;
    header.type = game_type_uef_state;
    // Bytes 28 to 33 show the order: 0xffff, then 0x8000 as 00 80, then 0x7fff as ff 7f. The
    // fourth value is compared only through the round trip.
    header.settings = {0xffff, 0x8000, 0x7fff, 0x0080};
    auto encoded = encode_game_header(header);
    EXPECT_EQ(encoded[0], 0x01);
    EXPECT_EQ(encoded[3], 0x80);
    EXPECT_EQ(encoded[27], 0x02);
    EXPECT_EQ(encoded[28], 0xff);
    EXPECT_EQ(encoded[29], 0xff);
    EXPECT_EQ(encoded[30], 0x00);
    EXPECT_EQ(encoded[31], 0x80);
    EXPECT_EQ(encoded[32], 0xff);
    EXPECT_EQ(encoded[33], 0x7f);
    game_header decoded = decode_game_header(encoded);
    EXPECT_EQ(encode_game_header(decoded), encoded);
}

TEST(GameHeader, NameStopsAtZeroByteOrAfterElevenCharacters) {
    game_header header = default_header;
    EXPECT_EQ(header_name(header), "           ");
    // Nine characters come before the first zero. The default name has no zero, so its eleven
    // spaces come back untrimmed.
    header.name = {'e', 'l', 'i', 't', 'e', '.', 's', 's', 'd', 0, 0};
    EXPECT_EQ(header_name(header), "elite.ssd");
}

TEST(GameHeader, AlignmentKeepsTotalsAtMultiplesOfFour) {
    // Total after header and data -> zero bytes that follow.
    const std::pair<uint64_t, uint32_t> cases[] = {
        {36, 0}, {37, 3}, {38, 2}, {39, 1}, {40, 0}, {46, 2}, {0xffffffffull + 36, 1}};
    for (auto [total, padding] : cases) {
        EXPECT_EQ(alignment_bytes(total), padding) << "total " << total;
    }
}

TEST(ImageCounts, LittleEndianInTheRomsLastFourBytes) {
    struct counts_case {
        image_counts counts;
        bytes expected;
    };
    const counts_case cases[] = {
        {{0, 0}, {0x00, 0x00, 0x00, 0x00}},
        {{1, 2}, {0x01, 0x00, 0x02, 0x00}},
        {{0x7f, 0x80}, {0x7f, 0x00, 0x80, 0x00}},
        {{0x8000, 0xffff}, {0x00, 0x80, 0xff, 0xff}},
    };
    for (const counts_case& c : cases) {
        const image_counts_bytes encoded = encode_image_counts(c.counts);
        EXPECT_EQ(first_difference(c.expected, encoded), "");
        const image_counts decoded = decode_image_counts(encoded);
        EXPECT_EQ(decoded.uef_states, c.counts.uef_states);
        EXPECT_EQ(decoded.disc_images, c.counts.disc_images);
    }
}

TEST(RecordBytes, HeaderDataAndAlignmentCountedFromTheFirstRecord) {
    // After 0 bytes: 36 + 10 = 46 needs 2; after 48, 36 + 3 ends at 87, which needs 1; after
    // 46 (an image whose records do not start aligned), at 85, which needs 3.
    EXPECT_EQ(record_bytes(0, 10), 48u);
    EXPECT_EQ(record_bytes(48, 3), 40u);
    EXPECT_EQ(record_bytes(46, 3), 42u);
    EXPECT_EQ(record_bytes(0, 0), 36u);
    // The sum needs 64 bits: 36 + 4294967295 + 1 is 4294967332, which cut to 32 bits would be 36,
    // the size of a record without data.
    EXPECT_EQ(record_bytes(0, 0xffffffff), 36u + 0xffffffffull + 1);
}
