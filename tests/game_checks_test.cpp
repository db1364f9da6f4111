// The checks on save states, disc catalogues, ROMs and compressed states, over bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "disc_catalogue.hpp"
#include "gzip_unpack.hpp"
#include "input_fixtures.hpp"
#include "rom_header.hpp"
#include "save_state_check.hpp"
#include "save_type_id.hpp"
#include "uef_trim.hpp"

namespace {

std::vector<finding_kind> kinds_of(const findings& found) {
    // The order and any repeats are kept, so comparing with a list also checks the order in which
    // the findings are given.
    std::vector<finding_kind> kinds;
    for (const finding& f : found) {
        kinds.push_back(f.kind);
    }
    return kinds;
}

// Gives the first finding of that kind, or null. The pointer leads into the caller's list, so the
// list must outlive it and stay unchanged; calling this on a temporary would leave it dangling.
const finding* find_kind(const findings& found, finding_kind kind) {
    auto it =
        std::find_if(found.begin(), found.end(), [&](const finding& f) { return f.kind == kind; });
    return it == found.end() ? nullptr : &*it;
}

}  // namespace

// Every cut of a real-shaped state, at each chunk boundary and inside each chunk: the walk
// agrees with trimming on what is kept, says where it stopped, and counts what is missing.
TEST(SaveStateCheck, EveryCutAgreesWithTrimmingAndSaysWhere) {
    const bytes whole = model_b_state();
    const std::vector<size_t> starts = chunk_starts(whole);
    // The container header takes 12 bytes, so the first cut leaves a valid container without
    // chunks, and the last one is the whole state.
    for (size_t cut = 12; cut <= whole.size(); ++cut) {
        // Past the first few bytes of the big memory chunk, only every 97th cut: the same case.
        if (cut > 400 && cut < whole.size() - 600 && cut % 97 != 0) {
            continue;
        }
        bytes state(whole.begin(), whole.begin() + static_cast<long>(cut));
        save_state_facts facts = walk_save_state(state);
        ASSERT_TRUE(facts.container);
        // trim_uef_bytes works in place, so it gets a copy. When it keeps nothing it returns
        // false, and the walk must then count just the 12 header bytes and give a reason for
        // refusal.
        bytes trimmed = state;
        bool kept = trim_uef_bytes(trimmed);
        EXPECT_EQ(facts.kept_bytes, kept ? trimmed.size() : 12u) << "cut at " << cut;
        EXPECT_EQ(save_state_refusal(facts).empty(), kept) << "cut at " << cut;

        // Finds the last boundary at or before the cut. With boundaries at 12 and 20, say, a cut
        // at 15 gives 12, inside a chunk, and a cut at 20 gives 20, on a boundary. Stepping back
        // one is valid because no cut lies before the first chunk. The whole state must count as a
        // boundary too, so the list has to hold the end as well.
        auto at = std::upper_bound(starts.begin(), starts.end(), cut) - 1;
        bool on_boundary = *at == cut;
        findings found = save_state_findings(facts);
        const finding* damage = find_kind(found, finding_kind::state_cut);
        if (on_boundary) {
            EXPECT_EQ(damage, nullptr) << "cut at " << cut;
        } else {
            ASSERT_NE(damage, nullptr) << "cut at " << cut;
            // The finding points at the start of the chunk that was cut, where its header is, not
            // at the place where the bytes stop.
            EXPECT_EQ(damage->offset, *at) << "cut at " << cut;
            EXPECT_NE(damage->text.find("at byte " + std::to_string(*at)), std::string::npos)
                << damage->text;
        }
        // Counted apart from the cut itself: a cut on a boundary damages no chunk and is noticed
        // only by the kinds that are no longer there.
        size_t missing = std::count_if(found.begin(), found.end(), [](const finding& f) {
            return f.kind == finding_kind::state_missing_chunk;
        });
        // The kinds come in the order CPU, memory, VIA, video: each cut loses those after it.
        size_t expected_missing = cut < starts[3]   ? 4
                                  : cut < starts[5] ? 3
                                  : cut < starts[7] ? 2
                                  : cut < starts[9] ? 1
                                                    : 0;
        EXPECT_EQ(missing, expected_missing) << "cut at " << cut;
        // Only a missing kind is a problem. A cut behind the video chunk still gives a state_cut
        // finding, but everything needed is there, so has_problem stays false.
        EXPECT_EQ(has_problem(found), expected_missing > 0) << "cut at " << cut;
    }
}

namespace {

struct id_collector : chunk_observer {
    void chunk_read(uint16_t id) override { ids.push_back(id); }
    std::vector<uint16_t> ids;
};

}  // namespace

// Fed in pieces of any size, or fed only what the walk asks to see and the rest passed over
// unseen: the same facts, and the same chunks told in file order.
TEST(SaveStateCheck, StreamedInAnyPiecesGivesTheSameFacts) {
    // The appended bytes are one more chunk: the id 0x0460 and the length 9, both least
    // significant byte first, and then only two bytes of data. It runs past the end, so it is left
    // out of the ids expected below although its kind is a known one.
    bytes state = concat({model_b_state(3, 1), {0x60, 0x04, 9, 0, 0, 0, 1, 2}});
    const std::vector<uint16_t> ids = {0x046c, 0x046a, 0x0460, 0x0461, 0x0462,
                                       0x0464, 0x0467, 0x0467, 0x0468, 0x046b};
    save_state_facts whole = walk_save_state(state);
    // A chunk header has six bytes, so pieces of 1 and 5 split it, 6 matches it and 7 runs over
    // into the data, while 4096 can span several chunks at once.
    for (size_t piece : {0, 1, 5, 6, 7, 4096}) {  // 0: passed over where it can be
        id_collector told;
        save_state_walker walker(state.size(), &told);
        size_t seen = 0;
        for (size_t pos = 0; pos < state.size();) {
            // With piece 0 the walker sets the pace: what it lets pass unseen, or else what it
            // needs to see. One of the two must be above zero until the end or the loop would
            // stand still, and while something may be passed, needed() must not be the larger. The
            // minimum matters for the last chunk, whose stated length goes past the file.
            size_t n = static_cast<size_t>(
                std::min<uint64_t>(piece > 0 ? piece : std::max(walker.passable(), walker.needed()),
                                   state.size() - pos));
            if (piece == 0 && walker.passable() > 0) {
                walker.pass(n);
            } else {
                walker.feed(std::span(state).subspan(pos, n));
                // Only bytes really shown to the walker are counted; those passed over are left
                // out.
                seen += n;
            }
            pos += n;
        }
        const save_state_facts& f = walker.facts();
        EXPECT_EQ(f.kept_bytes, whole.kept_bytes) << piece;
        EXPECT_EQ(f.kept_kinds, whole.kept_kinds) << piece;
        EXPECT_EQ(f.end, walk_end::runs_past) << piece;
        EXPECT_EQ(f.end_offset, whole.end_offset) << piece;
        EXPECT_EQ(f.machine, std::optional<uint8_t>(3)) << piece;
        EXPECT_EQ(f.second_processor, std::optional<uint8_t>(1)) << piece;
        EXPECT_EQ(told.ids, ids) << piece;
        // Ten whole chunks and the cut one make eleven headers, so the sum is 12 + 66 + 3 = 81
        // bytes. Three bytes of the machine chunk are enough, as the machine is its byte 0 and the
        // second processor its byte 2. A walk that asked for more would still give the right facts
        // but fail here.
        if (piece == 0) {
            // The container header, eleven chunk headers and the machine chunk's first bytes.
            EXPECT_EQ(seen, 12u + 11 * 6 + 3);
        }
    }
}

TEST(SaveStateCheck, EachMissingKindIsAProblemNamingIt) {
    struct kind_case {
        uint16_t id;
        const char* name;
    };
    for (kind_case c : {kind_case{0x0460, "CPU"}, kind_case{0x0462, "memory"},
                        kind_case{0x0467, "VIA"}, kind_case{0x0468, "video"}}) {
        uef_builder state;
        // The kind under test is swapped for 0x0461, which is none of the four, so the state stays
        // well formed and lacks exactly one kind. There is no machine chunk either, and that alone
        // gives no finding, which is why a single one is expected.
        for (uint16_t id : {0x0460, 0x0462, 0x0467, 0x0468}) {
            state.chunk(id == c.id ? 0x0461 : id, counting_bytes(8, 1));
        }
        findings found = save_state_findings(walk_save_state(state.data()));
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_EQ(found[0].kind, finding_kind::state_missing_chunk);
        EXPECT_EQ(found[0].level, finding_level::problem);
        EXPECT_EQ(found[0].value, c.id);
        EXPECT_EQ(found[0].name, c.name);
    }
}

TEST(SaveStateCheck, OtherMachinesAndSecondProcessorsAreNamedWithWhatIsKept) {
    // The values that go into bytes 0 and 2 of the 0x046a chunk. Zero in both is the plain Model
    // B, which gives no finding.
    struct machine_case {
        uint8_t machine, second;
        std::vector<finding_kind> kinds;
        const char* text;  // in the first finding
    };
    // The space after a name shows where it ends, so "B+ " cannot match a longer name. In the last
    // row both findings are due, the machine's first, and only that one's text is compared.
    const std::vector<machine_case> cases = {
        {0, 0, {}, ""},
        {1,
         0,
         {finding_kind::state_other_machine},
         "machine IntegraB (byte 0 of chunk 0x046a is 1)"},
        {2, 0, {finding_kind::state_other_machine}, "machine B+ "},
        {3, 0, {finding_kind::state_other_machine}, "machine Master 128 "},
        {4, 0, {finding_kind::state_other_machine}, "machine Master ET "},
        {0x80, 0, {finding_kind::state_other_machine}, "machine unknown (128) "},
        {0,
         1,
         {finding_kind::state_second_processor},
         "second processor (byte 2 of chunk 0x046a is 1)"},
        {0, 0xff, {finding_kind::state_second_processor}, "is 255)"},
        {3,
         3,
         {finding_kind::state_other_machine, finding_kind::state_second_processor},
         "Master 128"},
    };
    for (const machine_case& c : cases) {
        bytes state = model_b_state(c.machine, c.second);
        save_state_facts facts = walk_save_state(state);
        findings found = save_state_findings(facts);
        EXPECT_EQ(kinds_of(found), c.kinds) << int(c.machine) << " " << int(c.second);
        if (found.empty()) {
            continue;
        }
        EXPECT_NE(found[0].text.find(c.text), std::string::npos) << found[0].text;
        EXPECT_EQ(found[0].level, finding_level::warning);
        bytes trimmed = state;
        ASSERT_TRUE(trim_uef_bytes(trimmed));
        // The sizes in the sentence are compared with what trim_uef_bytes really leaves, so the
        // warning and the trimming cannot drift apart.
        std::string kept = std::to_string(trimmed.size()) + " of its " +
                           std::to_string(state.size()) + " bytes are kept";
        if (c.machine != 0) {
            EXPECT_NE(found[0].text.find(kept), std::string::npos) << found[0].text;
            // The offset counts from the start of the file and leads to the very byte the finding
            // is about: byte 0 of the chunk for the machine, byte 2 for the second processor.
            EXPECT_EQ(state[found[0].offset], c.machine);
        } else {
            EXPECT_EQ(state[found[0].offset], c.second);
        }
    }
    // A machine chunk too short to hold the second processor's byte.
    bytes short_machine = uef_builder().chunk(0x046a, {2}).chunk(0x0460, {1}).data();
    // Only the CPU chunk is there, so memory, VIA and video are missing, and those findings come
    // before the machine's. The machine is still read from the single byte, and nothing is said
    // about a second processor.
    EXPECT_EQ(kinds_of(save_state_findings(walk_save_state(short_machine))),
              (std::vector<finding_kind>{
                  finding_kind::state_missing_chunk, finding_kind::state_missing_chunk,
                  finding_kind::state_missing_chunk, finding_kind::state_other_machine}));
}

TEST(SaveStateCheck, RefusalsSayWhy) {
    struct refusal_case {
        const char* what;
        bytes state;
        const char* reason;  // empty: not refused
    };
    // The damaged state gives byte 20 because the container header takes 12 bytes and the first
    // chunk 6 + 2; the chunk there claims 100 bytes and has one. The last two rows begin with the
    // same chunk, which is not a kept one, so they show that damage is named ahead of the lack of
    // save state chunks.
    const std::vector<refusal_case> cases = {
        {"a Model B state", model_b_state(), ""},
        {"a tape",
         uef_builder()
             .chunk(0x0000, text_bytes("made by hand"))
             .chunk(0x0110, {0xdc, 0x05})
             .chunk(0x0100, counting_bytes(300, 0))
             .data(),
         "a tape rather than a save state (tapes are not supported)"},
        {"not a UEF file", text_bytes("10 PRINT \"HELLO\"\n20 GOTO 10\n"),
         "not a UEF file (it does not begin with \"UEF File!\")"},
        {"damaged before any kept chunk",
         uef_builder().chunk(0x046c, {1, 2}).chunk_with_length(0x0460, 100, {1}).data(),
         "damaged at byte 20: a chunk runs past the end of the file"},
        {"no kept chunk", uef_builder().chunk(0x046c, {1, 2}).data(),
         "a UEF file without the chunks of a save state"},
    };
    for (const refusal_case& c : cases) {
        EXPECT_EQ(save_state_refusal(walk_save_state(c.state)), c.reason) << c.what;
    }
}

TEST(DiscCatalogue, RealShapedCatalogueWithEachBootOption) {
    // The disc has a !BOOT file every time, so option 0 alone brings a finding: with it, the file
    // is there but the disc does not start it.
    for (unsigned option = 0; option < 4; ++option) {
        bytes image = dfs_image("GALAXYBATTLE", option, 800,
                                {{"!BOOT", 20, 2}, {"GALAXY", 0x12345, 3}}, 80 * 1024);
        disc_check check = check_disc_image(image, image.size());
        ASSERT_TRUE(check.catalogue.has_value());
        // Twelve characters is the longest title DFS can hold. It is stored in two parts, eight
        // characters in the first sector and four in the second, so this also checks that they are
        // joined.
        EXPECT_EQ(check.catalogue->title, "GALAXYBATTLE");
        EXPECT_EQ(check.catalogue->boot_option, option);
        EXPECT_EQ(check.catalogue->sector_count, 800u);
        ASSERT_EQ(check.catalogue->files.size(), 2u);
        EXPECT_EQ(check.catalogue->files[1].name, "$.GALAXY");
        // The length does not fit in 16 bits, so its upper bits must be picked up as well. The
        // file still lies inside the image: 3 * 256 + 74,565 = 75,333 of 81,920 bytes, so it
        // brings no finding.
        EXPECT_EQ(check.catalogue->files[1].length, 0x12345u);
        EXPECT_EQ(check.catalogue->files[1].load, 0x1900u);
        EXPECT_EQ(check.catalogue->files[1].exec, 0x8000u | 0x23);
        std::vector<finding_kind> expected;
        if (option == 0) {
            expected.push_back(finding_kind::disc_no_boot);
        }
        EXPECT_EQ(kinds_of(check.found), expected) << option;
    }
    EXPECT_STREQ(boot_option_name(3), "*EXEC");
    // A short title stops at its first zero byte; trailing spaces go.
    bytes image = dfs_image("ROCKS  ", 3, 400, {}, 1024);
    EXPECT_EQ(check_disc_image(image, image.size()).catalogue->title, "ROCKS");
}

TEST(DiscCatalogue, WhatCannotBeADiscIsSaid) {
    // A finding does not always cost the catalogue: an image that is too large or cuts off a file
    // is still listed, while one whose file count cannot be right is not. The kinds are compared
    // in order, so a row with two of them also fixes which comes first.
    struct disc_case {
        const char* what;
        bytes image;
        std::vector<finding_kind> kinds;
        bool catalogue;
    };
    std::string readme;
    // The text is made longer than the 512 bytes a catalogue takes, so it is turned down for what
    // it says and not for being short.
    while (readme.size() < 600) {
        readme += "Galaxy Battle: load with CHAIN\"GALAXY\" and press SPACE to start.\r\n";
    }
    bytes text = text_bytes(readme);
    const std::vector<disc_case> cases = {
        {"a renamed text file", text, {finding_kind::disc_file_count}, false},
        {"zeros", bytes(1024, 0), {finding_kind::disc_sector_count}, false},
        {"0xff bytes",
         bytes(1024, 0xff),
         {finding_kind::disc_file_count, finding_kind::disc_sector_count},
         false},
        {"byte 0x105 above 248",
         [] {
             // The byte holds eight times the number of files, and a catalogue has room for 31,
             // which is 248. This value is 252.
             bytes b = dfs_image("T", 3, 800, {}, 1024);
             b[0x105] = 0xfc;
             return b;
         }(),
         {finding_kind::disc_file_count},
         false},
        {"byte 0x105 not a multiple of 8",
         [] {
             bytes b = dfs_image("T", 3, 800, {}, 1024);
             // Twelve lies between one file, 8, and two files, 16, so it is within the range but
             // counts no whole number of files.
             b[0x105] = 0x0c;
             return b;
         }(),
         {finding_kind::disc_file_count},
         false},
        {"31 files",
         dfs_image("T", 3, 800, std::vector<disc_file_fixture>(31, {"F", 1, 2}), 1024),
         {finding_kind::disc_no_boot_file},
         true},
        {"sector count 1",
         dfs_image("T", 3, 1, {}, 1024),
         {finding_kind::disc_sector_count},
         false},
        {"sector count 801",
         dfs_image("T", 3, 801, {}, 1024),
         {finding_kind::disc_sector_count},
         false},
        {"sector count 2", dfs_image("T", 3, 2, {{"!BOOT", 0, 2}}, 512), {}, true},
        {"an empty file", {}, {finding_kind::disc_short}, false},
        {"511 bytes", bytes(511, 0), {finding_kind::disc_short}, false},
        {"204,800 bytes", dfs_image("T", 3, 800, {{"!BOOT", 9, 2}}, 204800), {}, true},
        {"204,801 bytes",
         dfs_image("T", 3, 800, {{"!BOOT", 9, 2}}, 204801),
         {finding_kind::disc_too_large},
         true},
        {"a file past the end of the image",
         dfs_image("T", 3, 800, {{"A", 256, 2}, {"!BOOT", 257, 3}}, 4 * 256),
         {finding_kind::disc_file_past_image},
         true},
        {"a file ending exactly at the end of the image",
         dfs_image("T", 1, 800, {{"!boot", 512, 2}}, 4 * 256),
         {},
         true},
        {"a file past the sector count",
         dfs_image("T", 2, 10, {{"!BOOT", 2 * 256 + 1, 8}}, 2560),
         {finding_kind::disc_file_past_sectors},
         true},
        {"an empty file at the last sector",
         dfs_image("T", 3, 10, {{"!BOOT", 0, 10}}, 2560),
         {},
         true},
        // A sector count of 0 in a catalogue that lists files: no size, but a catalogue still.
        {"sector count 0 with files",
         dfs_image("T", 3, 0, {{"!BOOT", 20, 2}, {"GAME", 3000, 3}}, 4096),
         {finding_kind::disc_no_size},
         true},
        {"sector count 0, a file past the image",
         dfs_image("T", 3, 0, {{"!BOOT", 3000, 2}}, 1024),
         {finding_kind::disc_no_size, finding_kind::disc_file_past_image},
         true},
        {"sector count 0, no files",
         dfs_image("T", 3, 0, {}, 1024),
         {finding_kind::disc_sector_count},
         false},
        // Boot options 1 to 3 need $.!BOOT, in any case.
        {"*LOAD without !BOOT",
         dfs_image("T", 1, 800, {{"GAME", 9, 2}}, 1024),
         {finding_kind::disc_no_boot_file},
         true},
        {"*RUN with only !BOO",
         dfs_image("T", 2, 800, {{"!BOO", 9, 2}}, 1024),
         {finding_kind::disc_no_boot_file},
         true},
        {"*EXEC with !BOOTX",
         dfs_image("T", 3, 800, {{"!BOOTX", 9, 2}}, 1024),
         {finding_kind::disc_no_boot_file},
         true},
        {"*EXEC with !Boot", dfs_image("T", 3, 800, {{"!Boot", 9, 2}}, 1024), {}, true},
        {"boot option 0 without !BOOT",
         dfs_image("T", 0, 800, {{"GAME", 9, 2}}, 1024),
         {finding_kind::disc_no_boot},
         true},
    };
    // Sectors have 256 bytes. In a 1,024-byte image, 257 bytes from sector 3 end at 1,025, one too
    // many, while 512 bytes from sector 2 end exactly at 1,024. With a count of 10, 513 bytes from
    // sector 8 need sectors 8, 9 and 10, and 10 is already outside; an empty file placed there
    // takes no sector and passes. The largest image taken is 800 * 256 = 204,800 bytes.
    for (const disc_case& c : cases) {
        disc_check check = check_disc_image(c.image, c.image.size());
        EXPECT_EQ(kinds_of(check.found), c.kinds) << c.what;
        EXPECT_EQ(check.catalogue.has_value(), c.catalogue) << c.what;
    }
    // LONG starts at 3 * 256 = 768 and its last byte is 768 + 1000 - 1 = 1767, so the range in the
    // sentence includes both ends.
    bytes past = dfs_image("T", 3, 800, {{"LONG", 1000, 3}, {"!BOOT", 1, 2}}, 1024);
    findings found = check_disc_image(past, past.size()).found;
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "$.LONG");
    EXPECT_EQ(found[0].offset, 768u);
    EXPECT_EQ(found[0].text,
              "file $.LONG (bytes 768 to 1767) runs past the end of the image at 1024: its data "
              "is missing");
    // A name's control bytes are escaped in the sentence, kept in the record.
    bytes odd = dfs_image("T", 3, 800, {{"A\tB", 1000, 3}, {"!BOOT", 1, 2}}, 1024);
    findings odd_found = check_disc_image(odd, odd.size()).found;
    ASSERT_EQ(odd_found.size(), 1u);
    // The record keeps the raw tab, so code that looks a file up by its name still finds it; only
    // the sentence meant for reading is escaped.
    EXPECT_EQ(odd_found[0].name, "$.A\tB");
    EXPECT_EQ(odd_found[0].text.substr(0, 16), "file $.A\\x09B (b");
    // Only the first 512 bytes are needed, with the image's size.
    EXPECT_EQ(kinds_of(check_disc_image(std::span(past).first(512), past.size()).found),
              kinds_of(found));
}

TEST(RomHeader, HeaderAndSizeChecks) {
    struct rom_case {
        const char* what;
        bytes rom;
        std::vector<finding_kind> kinds;
    };
    // The two flags say whether the fixed byte and the complement are right, in that order. A ROM
    // of 0xbc bytes ends before the complement at 0xbd, so it is only called short and the header
    // checks are left out. The disc image has an acceptable size, so there it is just the header
    // that gives it away.
    const std::vector<rom_case> cases = {
        {"a good header", rom_with_header(4096), {}},
        {"a bad complement", rom_with_header(4096, true, false), {finding_kind::rom_complement}},
        {"a bad fixed byte", rom_with_header(4096, false, true), {finding_kind::rom_fixed_byte}},
        {"4,097 bytes", rom_with_header(4097), {finding_kind::rom_size}},
        {"2,385 bytes", rom_with_header(2385), {finding_kind::rom_size}},
        {"too short for a header", bytes(0xbc, 0), {finding_kind::rom_short}},
        {"a disc image as the ROM",
         dfs_image("GAME", 3, 800, {}, 2048),
         {finding_kind::rom_fixed_byte, finding_kind::rom_complement}},
    };
    for (const rom_case& c : cases) {
        EXPECT_EQ(kinds_of(check_rom(c.rom, c.rom.size())), c.kinds) << c.what;
    }
    // The values printed after this opening depend on the fixture, so only the first 52 characters
    // of the sentence are compared.
    findings bad = check_rom(rom_with_header(4096, true, false), 4096);
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0].offset, 0xbdu);
    EXPECT_EQ(bad[0].text.substr(0, 52), "cartridge header: the complement check at 0xbd is 0x");
}

TEST(GzipUnpack, WholeCutDamagedAndBounded) {
    const bytes state = model_b_state();
    const bytes packed = gzip_bytes(state);
    ASSERT_TRUE(is_gzip(packed));
    EXPECT_FALSE(is_gzip(state));

    unpack_result whole = gunzip(packed);
    // The reason is empty exactly when unpacking went well, so callers can print it without
    // looking at the error first.
    EXPECT_EQ(whole.error, unpack_error::none);
    EXPECT_EQ(first_difference(state, whole.bytes), "");
    EXPECT_EQ(unpack_reason(whole), "");

    // Two members one after the other unpack as one, as gzip itself does.
    unpack_result two = gunzip(concat({gzip_bytes({1, 2, 3}), gzip_bytes({4, 5})}));
    EXPECT_EQ(bytes(two.bytes.begin(), two.bytes.end()), (bytes{1, 2, 3, 4, 5}));

    // Cut anywhere: never a success, never a crash.
    for (size_t cut : {size_t{2}, size_t{10}, size_t{11}, packed.size() / 2, packed.size() - 8,
                       packed.size() - 1}) {
        // The cuts leave only the magic, only the ten-byte header, one byte of compressed data,
        // half of it, everything but the eight-byte trailer, and all but the last byte. Without
        // its trailer the data may unpack completely, yet it cannot be checked, so it still fails.
        // No partly unpacked bytes are handed out.
        unpack_result r = gunzip(std::span(packed).first(cut));
        EXPECT_NE(r.error, unpack_error::none) << cut;
        EXPECT_TRUE(r.bytes.empty()) << cut;
    }
    unpack_result cut = gunzip(std::span(packed).first(packed.size() / 2));
    EXPECT_EQ(cut.error, unpack_error::cut);
    // rfind with position 0 only looks at the start, so this asks whether the sentence begins with
    // these words; the byte number after them depends on how well the state compressed.
    EXPECT_EQ(unpack_reason(cut).rfind(
                  "gzip-compressed, and cut short: the compressed data ends at byte ", 0),
              0u);

    bytes damaged = packed;
    damaged[damaged.size() - 5] ^= 0xff;  // the length in the trailer
    unpack_result bad = gunzip(damaged);
    EXPECT_EQ(bad.error, unpack_error::damaged);
    EXPECT_EQ(unpack_reason(bad).rfind("gzip-compressed, and damaged at byte ", 0), 0u);

    // The bound: exactly at it is fine, one past it is refused.
    bytes zeros(1000, 0);
    // The limit is on the unpacked size and is itself allowed: 1,000 bytes pass with a limit of
    // 1,000, and the byte added next makes 1,001.
    EXPECT_EQ(gunzip(gzip_bytes(zeros), 1000).error, unpack_error::none);
    zeros.push_back(0);
    EXPECT_EQ(gunzip(gzip_bytes(zeros), 1000).error, unpack_error::too_large);
}

TEST(GzipUnpack, ABombPastSixteenMebibytesIsRefused) {
    bytes bomb = gzip_bytes(bytes(max_unpacked_state + 1, 0));
    // The packed size gives no hint of what is inside, so the limit has to be applied to the
    // output as it grows.
    EXPECT_LT(bomb.size(), 32u * 1024);
    unpack_result r = gunzip(bomb);
    EXPECT_EQ(r.error, unpack_error::too_large);
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_EQ(unpack_reason(r),
              "gzip-compressed, and it unpacks to more than 16777216 bytes, far more than any save "
              "state");
}

// Each ID string, found whole and when the bytes come in pieces split anywhere; near misses are
// not strings.
TEST(SaveTypeId, FoundAcrossEverySplitAndNearMissesAreNot) {
    // The offset is that of the first string, counted from the start of all the bytes, and the
    // count covers the whole text. Nothing is asked of the neighbouring bytes: "xSRAM_F_V102"
    // matches from its second byte, and "FLASH_V1234" matches with its first three digits and
    // leaves the 4.
    struct id_case {
        std::string text;
        std::string first;  // empty: none
        uint64_t offset;
        uint64_t count;
    };
    const std::vector<id_case> cases = {
        {"..EEPROM_V122..", "EEPROM_V122", 2, 1},
        {"SRAM_V113", "SRAM_V113", 0, 1},
        {"xSRAM_F_V102", "SRAM_F_V102", 1, 1},
        {"FLASH_V126 FLASH512_V131 FLASH1M_V103", "FLASH_V126", 0, 3},
        {"ab FLASH512_V131", "FLASH512_V131", 3, 1},
        {"SRAM_V11", "", 0, 0},
        {"SRAM_v113 sram_V113 SRAM-V113 SRAM_V1x3 RAM_V113", "", 0, 0},
        {"SRAM_F_V", "", 0, 0},
        {"FLASH_V1234", "FLASH_V123", 0, 1},
    };
    for (const id_case& c : cases) {
        const bytes data = text_bytes(c.text);
        // The bytes up to the split go in as one call and the rest in pieces of one, of three, or
        // all together. A string cut by any of these borders must be found once, with the same
        // offset, so the scan has to carry the end of one call over to the next. Split 0 also
        // makes the first call an empty one, which must change nothing.
        for (size_t split = 0; split <= data.size(); ++split) {
            for (size_t piece : {size_t{1}, size_t{3}, data.size() + 1}) {
                save_type_scan scan;
                scan_for_save_type(scan, std::span(data).first(split));
                for (size_t at = split; at < data.size(); at += piece) {
                    scan_for_save_type(
                        scan, std::span(data).subspan(at, std::min(piece, data.size() - at)));
                }
                ASSERT_EQ(scan.first.has_value(), !c.first.empty()) << c.text << " " << split;
                EXPECT_EQ(scan.found, c.count) << c.text << " " << split << " " << piece;
                if (scan.first) {
                    EXPECT_EQ(scan.first->text, c.first) << c.text;
                    EXPECT_EQ(scan.first->offset, c.offset) << c.text << " " << split;
                }
            }
        }
    }
    // Long runs are tested many places at a time: a string at every offset of 200 bytes among
    // lone "_" and "V" bytes is found, and nothing else is.
    for (size_t at = 0; at + 11 <= 200; ++at) {
        bytes data(200);
        for (size_t i = 0; i < data.size(); ++i) {
            // The filler has the "_" and "V" that could start a closer look, but no other letters,
            // so it can hold no ID string itself. Where both rules apply, as at 35, "_" wins.
            data[i] = i % 7 == 0 ? '_' : i % 5 == 0 ? 'V' : static_cast<uint8_t>('0' + i % 10);
        }
        const std::string id = "EEPROM_V122";
        // The string has 11 bytes, so it is tried from offset 0 to 189, where it ends with the
        // last byte.
        std::copy(id.begin(), id.end(), data.begin() + static_cast<long>(at));
        save_type_scan scan;
        scan_for_save_type(scan, data);
        ASSERT_TRUE(scan.first.has_value()) << at;
        EXPECT_EQ(scan.first->offset, at);
        EXPECT_EQ(scan.found, 1u) << at;
    }
    // The name is the kind of memory and not the text found: the F variant is plain SRAM, while
    // the flash kinds keep their size.
    EXPECT_EQ(save_type_name(*first_save_type_id(text_bytes("SRAM_F_V102"))), "SRAM");
    EXPECT_EQ(save_type_name(*first_save_type_id(text_bytes("FLASH1M_V103"))), "FLASH1M");
}

namespace {

// Bits written least significant first, as deflate packs them.
struct bit_writer {
    bytes out;
    // Eight means that the last byte is full, so the first bit written appends a byte before
    // out.back() is used.
    unsigned used = 8;
    void put(uint32_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            if (used == 8) {
                out.push_back(0);
                used = 0;
            }
            // Bits from 32 on are written as zeros, because shifting a 32-bit value that far is
            // undefined; the 300 zero bits of one case need this. As an example, put(1, 1), put(2,
            // 2) and put(0, 5) fill one byte with 0x05.
            out.back() |= static_cast<uint8_t>((i < 32 ? value >> i & 1 : 0) << used++);
        }
    }
    // A Huffman code, its first bit first.
    void code(uint32_t value, unsigned length) {
        // Deflate packs Huffman codes from their top bit down, the reverse of its plain numbers:
        // code(2, 2) writes 1 and then 0, where put(2, 2) writes 0 and then 1. The test sits
        // before the decrement, so the unsigned counter ends the loop at 0 without an extra turn.
        for (unsigned i = length; i-- > 0;) {
            put(value >> i & 1, 1);
        }
    }
};

// A member of one dynamic block whose literal code gives symbol 256 (and `with_length`, 257
// too) a one-bit code, with no distance codes (or none at all with `no_code_lengths`), then
// `data_bits` bits of data and an empty member's trailer. Such codes are incomplete or empty,
// which zlib's deflate never writes and its inflate takes.
bytes odd_codes_member(bool with_length, bool no_code_lengths, uint32_t data_bits,
                       unsigned data_count) {
    bit_writer w;
    w.put(1, 1);                    // the last block
    w.put(2, 2);                    // dynamic codes
    w.put(with_length ? 1 : 0, 5);  // 257 or 258 literal and length codes
    w.put(0, 5);                    // one distance code
    if (no_code_lengths) {
        w.put(0, 4);  // four code-length codes, all of length 0
        w.put(0, 12);
    } else {
        w.put(14, 4);  // eighteen code-length codes: 18 has length 1, 0 and 1 length 2
        // Deflate lists these lengths in a fixed order that begins 16, 17, 18, 0 and has 1 in
        // eighteenth place, so the three entries belong to the symbols 18, 0 and 1. The codes that
        // follow are 0 for 18, binary 10 for 0 and binary 11 for 1, which is what the calls below
        // write.
        const uint8_t lengths[18] = {0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
        for (uint8_t length : lengths) {
            w.put(length, 3);
        }
        // Symbol 18 repeats a zero length 11 times plus the seven-bit number after it: 11 + 127 =
        // 138 and 11 + 107 = 118. Together they pass over all 256 literals, so the next length
        // belongs to symbol 256, the end of the block.
        w.code(0, 1);  // 138 zeros
        w.put(127, 7);
        w.code(0, 1);  // 118 zeros
        w.put(107, 7);
        w.code(3, 2);  // 256: length 1
        if (with_length) {
            w.code(3, 2);  // 257: length 1
        }
        w.code(2, 2);  // the distance code: nothing
    }
    // In the literal code, bit 0 is symbol 256 and ends the block. Bit 1 is symbol 257 when that
    // has a code, a length that then lacks its distance, and otherwise no code at all.
    w.put(data_bits, data_count);
    // The header is the plain ten-byte one without extra fields. For no data at all both the
    // CRC-32 and the length are 0, so eight zero bytes are a correct trailer.
    return concat({bytes{0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3}, w.out, bytes(8, 0)});
}

// A difference between zlib's unpacking and our own, or "".
std::string unpack_difference(std::span<const uint8_t> data, size_t limit) {
    // The errors are compared first, then the byte where it went wrong, then the output. The first
    // thing that differs is returned as text, so a failing test shows which of the two did what.
    unpack_result zlib = gunzip(data, limit);
    unpack_result own = own_gunzip(data, limit);
    if (zlib.error != own.error) {
        return "zlib: " + unpack_reason(zlib, limit) + "; own: " + unpack_reason(own, limit);
    }
    // Where a state too large showed is not said; every other failure names its byte.
    if (zlib.error != unpack_error::too_large && zlib.offset != own.offset) {
        return "zlib at " + std::to_string(zlib.offset) + ", own at " + std::to_string(own.offset);
    }
    return first_difference(zlib.bytes, own.bytes);
}

}  // namespace

// Our own unpacking, which the page's build uses, against zlib's: the same bytes, and on damaged
// data the same failure at the same byte, over every kind of block and header, several members,
// bytes after them, the bound, and each of these damaged, byte by byte and bit by bit, or cut.
TEST(GzipUnpack, OwnUnpackingIsZlibsByteForByte) {
    const bytes state = model_b_state();
    bytes text;
    for (uint32_t i = 0, x = 1; i < 3000; ++i) {
        // A fixed sequence with wrapping unsigned arithmetic makes the same text in every run.
        // Drawing from so few letters leaves some more common than others, which gives the Huffman
        // codes something to shorten.
        x = x * 1103515245u + 12345u;
        text.push_back(static_cast<uint8_t>("the maze of rocks "[x >> 16 & 15]));
    }
    struct kind {
        const char* name;
        bytes data;
        // Compared with our own unpacking of the undamaged data, so a row cannot pass just because
        // both sides fail in the same way.
        unpack_error whole = unpack_error::none;  // unpacked as it is
    };
    // Level 0 stores the text, and the strategies force fixed codes, codes without matches, or
    // runs. The last flag of gzip_member asks for every optional header field. Bytes that do not
    // start a member, like "left", end the unpacking without an error, but the two magic bytes
    // alone do start one, so that row counts as cut.
    const std::vector<kind> kinds = {
        {"stored", gzip_member(text, 0, Z_DEFAULT_STRATEGY, false)},
        {"fixed codes", gzip_member(text, 6, Z_FIXED, false)},
        {"dynamic codes", gzip_member(state, 9, Z_DEFAULT_STRATEGY, false)},
        {"codes without matches", gzip_member(text, 9, Z_HUFFMAN_ONLY, false)},
        {"runs", gzip_member(bytes(5000, 0x55), 9, Z_RLE, false)},
        {"every header field", gzip_member(text, 1, Z_DEFAULT_STRATEGY, true)},
        {"empty", gzip_member({}, 9, Z_DEFAULT_STRATEGY, false)},
        {"members and bytes after them",
         concat({gzip_member({1, 2, 3}, 9, Z_DEFAULT_STRATEGY, false),
                 gzip_member({}, 9, Z_DEFAULT_STRATEGY, true), gzip_member(text, 6, Z_FIXED, false),
                 bytes{'l', 'e', 'f', 't'}})},
        {"a one-bit literal code", odd_codes_member(false, false, 0, 1)},
        {"a one-bit literal code, and a bit that is no code", odd_codes_member(false, false, 1, 1),
         unpack_error::damaged},
        {"a length and no distance codes", odd_codes_member(true, false, 1, 16),
         unpack_error::damaged},
        {"a code-length code with no codes", odd_codes_member(false, true, 0, 300),
         unpack_error::damaged},
        {"a second member cut after its magic",
         concat({gzip_member({1, 2, 3}, 9, Z_DEFAULT_STRATEGY, false), bytes{0x1f, 0x8b}}),
         unpack_error::cut},
    };
    for (const kind& k : kinds) {
        const std::span<const uint8_t> data(k.data);
        EXPECT_EQ(own_gunzip(data).error, k.whole) << k.name;
        EXPECT_EQ(unpack_difference(data, max_unpacked_state), "") << k.name;
        const size_t size = gunzip(data).bytes.size();
        // For 5,000 bytes the limits are 0, 2,500, 4,999, 5,000 and 5,001. Subtracting (size > 0)
        // instead of 1 keeps an empty output at 0, where the unsigned size would wrap round to the
        // largest number.
        for (size_t limit : {size_t{0}, size / 2, size - (size > 0), size, size + 1}) {
            EXPECT_EQ(unpack_difference(data, limit), "") << k.name << ", bound " << limit;
        }
        // Each of the first 32 cuts is tried, and after that the steps grow with the position, so
        // headers are covered fully and long members stay quick.
        for (size_t cut = 0; cut < data.size(); cut += 1 + cut / 32) {
            EXPECT_EQ(unpack_difference(data.first(cut), max_unpacked_state), "")
                << k.name << ", cut to " << cut;
        }
        bytes damaged = k.data;
        // Starts behind the two magic bytes, since without them the data would not be gzip at all.
        // Every byte below 64 is damaged in turn; later ones are sampled with growing steps.
        for (size_t at = 2; at < damaged.size(); at += 1 + at / 64) {
            for (uint8_t flip : {0x01, 0x80, 0xff}) {
                damaged[at] ^= flip;
                EXPECT_EQ(unpack_difference(damaged, max_unpacked_state), "")
                    << k.name << ", byte " << at << " ^ " << int{flip};
                // The same exclusive or puts the byte back, so each trial has exactly one damaged
                // byte.
                damaged[at] ^= flip;
            }
        }
    }
    // Random damage to the compressed state, a few bytes at a time.
    uint32_t x = 7;
    // Taken by its place in the table, so the row "dynamic codes", the packed save state, has to
    // stay third.
    const bytes packed = kinds[2].data;
    for (int round = 0; round < 800; ++round) {
        bytes damaged = packed;
        for (int n = 0; n < 1 + round % 3; ++n) {
            x = x * 1103515245u + 12345u;
            // The plain header has ten bytes and is left alone, so the damage falls on the
            // compressed data or the trailer, and the remainder keeps it inside the member. A byte
            // may get the value it already had; the round is then weaker but still holds, as both
            // sides must agree on whole data too.
            damaged[10 + (x >> 8) % (damaged.size() - 10)] = static_cast<uint8_t>(x >> 24);
        }
        // Stops at the first round that differs. The numbers start from a fixed seed, so the round
        // named in the message can be repeated.
        ASSERT_EQ(unpack_difference(damaged, max_unpacked_state), "") << "round " << round;
    }
}

// Bytes after the last member are counted, by zlib and by our own inflate alike, with whether
// they are all zero; a second member is no such byte.
TEST(GzipUnpack, BytesAfterTheLastMemberAreCounted) {
    const bytes packed = gzip_bytes(text_bytes("a save state"));
    struct trailing_case {
        bytes data;
        uint64_t trailing;
        bool zeros;
    };
    // A second member belongs to the data and adds nothing to the count. With nothing trailing the
    // zeros flag is true, so it says something only together with the count. A single byte other
    // than 0, as in the last row, makes it false.
    const trailing_case cases[] = {
        {packed, 0, true},
        {concat({packed, packed}), 0, true},
        {concat({packed, bytes(3, 0)}), 3, true},
        {concat({packed, text_bytes("junk")}), 4, false},
        {concat({packed, packed, bytes{0, 1}}), 2, false},
    };
    for (const trailing_case& c : cases) {
        for (const unpack_result& r : {gunzip(c.data), own_gunzip(c.data)}) {
            ASSERT_EQ(r.error, unpack_error::none);
            EXPECT_EQ(r.trailing, c.trailing);
            EXPECT_EQ(r.trailing_zeros, c.zeros);
        }
    }
    // The first number is the size of the whole file, so the trailing bytes begin at 100 - 4 = 96.
    EXPECT_EQ(gzip_trailing_finding(100, 4, false).text,
              "gzip-compressed, and 4 bytes after the compressed data (from byte 96) are ignored");
}
