// The zip reader over bytes: the directory and its refusals, then each member's bytes.
#include "zip_archive.hpp"

#include <gtest/gtest.h>

#include "byte_order.hpp"
#include "gzip_unpack.hpp"
#include "input_fixtures.hpp"
#include "zip_builder.hpp"

namespace {

// Builds small zip archives in memory, breaks chosen bytes of them, and checks that the reader
// gives either the right result or the expected refusal. Archives come from zip_builder;
// read_zip_archive turns them into a directory, and unpack_zip_member_in takes one member of it
// back to bytes, each with a problem that zip_reason words. The directory tests share one constant
// archive and patch copies of it at offsets counted from its end record. The last test leaves
// archives aside and runs two inflate routines over the same raw streams, whole, cut and damaged.
std::vector<std::string> names_of(const zip_directory& directory) {
    std::vector<std::string> names;
    for (const zip_member& m : directory.members) {
        names.push_back(m.name);
    }
    return names;
}

bytes cut_to(bytes data, size_t size) {
    data.resize(size);
    return data;
}

// Writes the low byte first, as zip fields are stored: value 4 at `at` becomes 04 00. Both `at`
// and `at + 1` must lie inside the data, as nothing here grows it.
bytes with_le16(bytes data, size_t at, uint16_t value) {
    data[at] = static_cast<uint8_t>(value);
    data[at + 1] = static_cast<uint8_t>(value >> 8);
    return data;
}

// These three constants depend on one another in this order: games packs disc, and games_end
// measures games. Within one source file they are initialised as they are defined, so moving one
// above what it uses would read an unbuilt value.
const bytes disc = counting_bytes(3000, 0x40);
// The order of the calls fixes the member indexes the tests use: the folder is 0, Elite 1 and
// README 2. The lengths of the names also enter the offsets worked out below, so a renamed member
// means new numbers there.
const bytes games = zip_builder()
                        .folder("Games")
                        .add("Games/Elite.ssd", disc)
                        .add("README", text_bytes("read me"), 0)
                        .data();
// The end record is the last 22 bytes of an archive without a comment.
const size_t games_end = games.size() - 22;

TEST(ZipDirectory, ArchivesAndTheirRefusals) {
    bytes zip64_locator = games;
    const bytes locator = {0x50, 0x4b, 0x06, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    // The locator goes directly in front of the end record, which moves back by 20 bytes. The
    // members and the directory lie before it, so the offset stored in the end record still holds.
    zip64_locator.insert(zip64_locator.begin() + static_cast<long>(games_end), locator.begin(),
                         locator.end());
    bytes bad_entry = games;
    bad_entry[get_le32(&games[games_end + 16])] = 'X';  // the first entry's signature
    // Both directory entries carry local header offset 0, so two names claim the same bytes.
    const bytes bomb = zip_builder().add("a.ssd", disc).again(0, "b.ssd").data();
    struct directory_case {
        const char* what;
        bytes archive;
        zip_error error;
        // Compared for damaged_directory alone; the 0 in the other rows is a filler.
        uint64_t offset;
        std::vector<std::string> names;
    };
    // Patches are relative to the end record: +4 is its disk number, +8 and +10 the two member
    // counts, +16 the directory's offset, +20 the comment's length. With a count of 4, the entries
    // run out where the end record begins, so the problem lies at games_end. With a count of 2, it
    // lies where the third entry starts: two fixed parts of 46 bytes plus names of 6 and 15, which
    // is 113 bytes into the directory.
    const std::vector<directory_case> cases = {
        {"an empty archive", zip_builder().data(), zip_error::none, 0, {}},
        {"folders, stored and deflated",
         games,
         zip_error::none,
         0,
         {"Games/", "Games/Elite.ssd", "README"}},
        {"a comment holding the end's signature",
         zip_builder().add("a.uef", {1}).comment("PK\x05\x06 x").data(),
         zip_error::none,
         0,
         {"a.uef"}},
        {"bytes after the end",
         concat({games, {0, 0, 0}}),
         zip_error::none,
         0,
         {"Games/", "Games/Elite.ssd", "README"}},
        {"no archive at all",
         text_bytes("just some text, long enough to hold a record"),
         zip_error::not_zip,
         0,
         {}},
        {"nothing", {}, zip_error::not_zip, 0, {}},
        {"cut in its end record", cut_to(games, games.size() - 1), zip_error::cut, 0, {}},
        {"cut in half", cut_to(games, games.size() / 2), zip_error::cut, 0, {}},
        {"a comment longer than what is left",
         with_le16(games, games_end + 20, 1),
         zip_error::cut,
         0,
         {}},
        {"ZIP64 by its count", with_le16(games, games_end + 10, 0xffff), zip_error::zip64, 0, {}},
        {"ZIP64 by its locator", zip64_locator, zip_error::zip64, 0, {}},
        {"more members than the directory holds",
         with_le16(with_le16(games, games_end + 8, 4), games_end + 10, 4),
         zip_error::damaged_directory,
         games_end,
         {}},
        {"fewer members than the directory holds",
         with_le16(with_le16(games, games_end + 8, 2), games_end + 10, 2),
         zip_error::damaged_directory,
         get_le32(&games[games_end + 16]) + 46 * 2 + 6 + 15,
         {}},
        {"a split archive",
         with_le16(games, games_end + 4, 1),
         zip_error::damaged_directory,
         games_end,
         {}},
        {"an entry that is no entry",
         bad_entry,
         zip_error::damaged_directory,
         get_le32(&games[games_end + 16]),
         {}},
        {"two members at one place", bomb, zip_error::overlap, 0, {}},
    };
    for (const directory_case& c : cases) {
        zip_directory directory = read_zip_archive(c.archive);
        EXPECT_EQ(directory.problem.error, c.error) << c.what;
        if (c.error == zip_error::damaged_directory) {
            EXPECT_EQ(directory.problem.offset, c.offset) << c.what;
        }
        // A refused archive must list no members at all, not those read before the problem was
        // met.
        EXPECT_EQ(names_of(directory), c.names) << c.what;
        EXPECT_EQ(zip_reason(directory.problem).empty(), c.error == zip_error::none) << c.what;
    }
}

TEST(ZipDirectory, MembersLieWhereTheirRoomSays) {
    zip_directory directory = read_zip_archive(games);
    ASSERT_EQ(directory.members.size(), 3u);
    const zip_member& elite = directory.members[1];
    EXPECT_EQ(elite.method, zip_deflated);
    EXPECT_EQ(elite.size, disc.size());
    // The room spans the local header, the name and the packed data, and here the next member
    // follows at once.
    EXPECT_EQ(elite.header_offset + elite.room, directory.members[2].header_offset);
    EXPECT_EQ(zip_member_leaf("Games/Elite.ssd"), "Elite.ssd");
    EXPECT_EQ(zip_member_leaf("Games\\Side A.ssd"), "Side A.ssd");
    EXPECT_EQ(zip_member_leaf("top.uef"), "top.uef");
    // A member whose bytes would run into the directory.
    bytes past = games;
    const size_t first_entry = get_le32(&games[games_end + 16]);
    // The first entry takes 46 + 6 bytes and the offset field lies 42 into the next one, so this
    // index reaches the field's second byte. Elite's offset of 36 (0x24) becomes 0xf024, or 61476,
    // far past the directory of this small archive.
    past[first_entry + 46 + 7 + 42] = 0xf0;  // the Elite entry's local header offset, low byte
    EXPECT_EQ(read_zip_archive(past).problem.error, zip_error::damaged_directory);
}

TEST(ZipMember, BytesComeBackCheckedOrWithTheReason) {
    const bytes data = counting_bytes(5000, 0x80);
    // Negative window bits make a raw deflate stream without zlib's header and checksum, the form
    // zip members hold. It serves the row that drops the last 10 bytes.
    const bytes packed = deflate_bytes(data, -MAX_WBITS);
    struct member_case {
        const char* what;
        zip_entry entry;
        zip_error error;
    };
    // The entries are filled by position: name, data, method, flags, CRC, descriptor, size, packed
    // bytes, local name; {} leaves an optional one unset. Flag bit 0 marks encryption, and 0x41
    // adds bit 6 for the strong kind. The sizes 4999 and 5001 sit one to each side of the true
    // 5000 while the CRC stays right, so only the length can give them away.
    const std::vector<member_case> cases = {
        {"stored", {"a.ssd", data, 0}, zip_error::none},
        {"deflated", {"a.ssd", data, 8}, zip_error::none},
        {"deflated, sizes after the data", {"a.ssd", data, 8, 0, {}, true}, zip_error::none},
        {"empty, stored", {"a.ssd", {}, 0}, zip_error::none},
        {"empty, deflated", {"a.ssd", {}, 8}, zip_error::none},
        {"a wrong CRC", {"a.ssd", data, 8, 0, 0x12345678}, zip_error::crc},
        {"a wrong CRC, stored", {"a.ssd", data, 0, 0, crc_of(data) ^ 0x80000000u}, zip_error::crc},
        {"encrypted", {"a.ssd", data, 8, 1}, zip_error::encrypted},
        {"strongly encrypted", {"a.ssd", data, 8, 0x41}, zip_error::encrypted},
        {"another method", {"a.ssd", data, 12}, zip_error::method},
        {"larger than its size", {"a.ssd", data, 8, 0, {}, false, 4999}, zip_error::wrong_size},
        {"smaller than its size", {"a.ssd", data, 8, 0, {}, false, 5001}, zip_error::wrong_size},
        {"not deflate data",
         {"a.ssd", data, 8, 0, {}, false, {}, bytes{0xff, 0xff, 0xff}},
         zip_error::damaged_data},
        {"deflate data cut short",
         {"a.ssd", data, 8, 0, {}, false, {}, bytes(packed.begin(), packed.end() - 10)},
         zip_error::cut_data},
        {"a stored member shorter than its size",
         {"a.ssd", data, 0, 0, {}, false, 6000},
         zip_error::damaged_local_header},
        {"another name in its local header",
         {"a.ssd", data, 8, 0, {}, false, {}, {}, "b.ssd"},
         zip_error::damaged_local_header},
        {"over the bound", {"a.ssd", bytes(max_zip_member + 1, 0), 8}, zip_error::member_too_large},
    };
    for (const member_case& c : cases) {
        // A member placed in front gives the tested one a local header offset other than 0.
        bytes archive = zip_builder().add("first.ssd", {1, 2}).add(c.entry).data();
        zip_directory directory = read_zip_archive(archive);
        // Each fault in the table must pass the directory reading and come out only when the
        // member is unpacked.
        ASSERT_EQ(directory.problem.error, zip_error::none) << c.what;
        ASSERT_EQ(directory.members.size(), 2u) << c.what;
        zip_unpacked got = unpack_zip_member_in(archive, directory.members[1]);
        EXPECT_EQ(got.problem.error, c.error) << c.what << ": " << zip_reason(got.problem);
        if (c.error == zip_error::none) {
            EXPECT_EQ(first_difference(c.entry.data, got.bytes), "") << c.what;
        } else {
            // No partial output may come with an error, even when much of the data unpacked before
            // the fault.
            EXPECT_TRUE(got.bytes.empty()) << c.what;
            EXPECT_FALSE(zip_reason(got.problem).empty()) << c.what;
        }
    }
}

TEST(ZipMember, ReasonsNameTheirNumbers) {
    struct reason_case {
        zip_problem problem;
        std::string reason;
    };
    // The overlap text names the third field before the second: 0x20 gives byte 32, then 0x80
    // gives byte 128. The values with their top bit set, 0x80000001 and 0xffffffff, would show up
    // any signed printing.
    const reason_case cases[] = {
        {{zip_error::method, 0, 14},
         "compressed in its zip archive by method 14, which is not read (only stored and "
         "deflated members are)"},
        {{zip_error::crc, 0, 0x80000001},
         "damaged in its zip archive: what it unpacks to has CRC 80000001, not the one its "
         "directory gives"},
        {{zip_error::overlap, 0x80, 0x20},
         "a zip bomb: the member at byte 32 overlaps the one at byte 128, so their bytes unpack "
         "twice"},
        {{zip_error::wrong_size, 1, 4999},
         "damaged in its zip archive: it unpacks to more than 4999 bytes, not the size its "
         "directory gives"},
        {{zip_error::damaged_data, 0xffffffff},
         "damaged in its zip archive at byte 4294967295 of its compressed data"},
    };
    for (const reason_case& c : cases) {
        EXPECT_EQ(zip_reason(c.problem), c.reason);
    }
}

TEST(ZipMember, CrcIsTheStandardOne) {
    EXPECT_EQ(zip_crc32(text_bytes("123456789")), 0xcbf43926u);
    EXPECT_EQ(zip_crc32({}), 0u);
    const bytes data = counting_bytes(70000, 3);
    EXPECT_EQ(zip_crc32(data), crc_of(data));
    // Fed in two pieces, the same.
    EXPECT_EQ(zip_crc32(std::span(data).subspan(1000), zip_crc32(std::span(data).first(1000))),
              crc_of(data));
}

}  // namespace

// The page's build inflates a member with our own inflate (own_inflate): against zlib's raw
// inflate, the same bytes, and on damaged or cut data the same failure at the same byte, over
// stored, fixed and dynamic blocks.
TEST(ZipMember, OwnInflateIsZlibsByteForByte) {
    bytes text;
    // A fixed seed gives the same text on every run, and unsigned overflow simply wraps. Bits 16
    // to 19 pick one of the first 16 characters: the first x is 1103527590, whose index is 6, a
    // 'z'.
    for (uint32_t i = 0, x = 1; i < 5000; ++i) {
        x = x * 1103515245u + 12345u;
        text.push_back(static_cast<uint8_t>("the maze of rocks "[x >> 16 & 15]));
    }
    const bytes packed_kinds[] = {
        deflate_bytes(text, -MAX_WBITS),
        deflate_bytes(text, -MAX_WBITS, 0),
        deflate_bytes(text, -MAX_WBITS, 9, Z_FIXED),
        deflate_bytes(disc, -MAX_WBITS),
        deflate_bytes({}, -MAX_WBITS),
    };
    for (const bytes& packed : packed_kinds) {
        std::vector<bytes> cases = {packed, cut_to(packed, packed.size() / 2)};
        // The step keeps this to at most 40 damaged copies per stream: 2000 bytes give a step of
        // 51 and 40 positions, while a stream under 40 bytes has every byte damaged in turn.
        for (size_t at = 0; at < packed.size(); at += 1 + packed.size() / 40) {
            bytes damaged = packed;
            damaged[at] ^= 0x5a;
            cases.push_back(damaged);
        }
        // The stream at index 3 holds disc, so the order of packed_kinds matters here. The others
        // use the text's 5000, the empty stream too.
        const uint64_t size = packed == packed_kinds[3] ? disc.size() : text.size();
        for (const bytes& data : cases) {
            // One byte less and one more than the size also exercise output that overruns or falls
            // short of what is expected.
            for (uint64_t expected : {size, size - 1, size + 1}) {
                zip_unpacked zlib = inflate_raw(data, expected, {});
                unpack_result own = own_inflate(data, static_cast<size_t>(expected));
                SCOPED_TRACE("size " + std::to_string(data.size()) + ", expected " +
                             std::to_string(expected));
                // zlib's result decides what is asked of own_inflate; an error of another kind
                // than these two asks nothing of it.
                if (zlib.problem.error == zip_error::damaged_data) {
                    EXPECT_EQ(own.error, unpack_error::damaged);
                    EXPECT_EQ(own.offset, zlib.problem.offset);
                } else if (zlib.problem.error == zip_error::cut_data) {
                    EXPECT_EQ(own.error, unpack_error::cut);
                    EXPECT_EQ(own.offset, zlib.problem.offset);
                } else if (!zlib.problem) {
                    ASSERT_EQ(own.error, unpack_error::none);
                    // Raw deflate has no checksum, so a damaged stream may still unpack, and both
                    // must then give the same wrong bytes. Passing both ends makes a difference in
                    // length fail as well.
                    EXPECT_TRUE(std::equal(own.bytes.begin(), own.bytes.end(), zlib.bytes.begin(),
                                           zlib.bytes.end()));
                }
            }
        }
    }
}
