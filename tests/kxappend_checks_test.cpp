// End-to-end runs of the built kxappend: what it finds in the save states, disc images and ROMs
// it is given, on standard error, with standard output and the exit status as they were.
#include <gtest/gtest.h>

#include <algorithm>

#include "image_fixtures.hpp"
#include "input_fixtures.hpp"
#include "test_support.hpp"
#include "zip_builder.hpp"

namespace {

// The path comes from a macro that must expand to a string literal, so the compiler command has to
// define it before this file builds.
const std::string program = KXAPPEND_PATH;

// GoogleTest makes a new fixture object for each test, so the files one test writes can't reach
// another. SetUp writes a 4096-byte ROM under the default input name, which is why most runs here
// pass no -i. Since 4096 is a multiple of 4 and the ROM has a good header, it adds no warning of
// its own, and the first record starts at byte 4096 of the image. The offsets worked out in the
// tests depend on that size.
class KxappendChecks : public ::testing::Test {
  protected:
    void SetUp() override { write_file(dir / "bbc.gba", rom_with_header(4096)); }

    // The games are named without a folder, so the hint about their names is left out.
    run_result run(std::vector<std::string> args) {
        // The temporary folder is the working folder of the run, so bare names such as "out.gba"
        // and the default bbc.gba are found there.
        return run_without_name_hint(program, std::move(args), dir.path().string());
    }

    temp_dir dir;
};

// Needs n to be at most data.size(), as the end iterator would otherwise lie past the data. The
// cast gives the signed type that iterator arithmetic expects.
bytes first_bytes(const bytes& data, size_t n) {
    return bytes(data.begin(), data.begin() + static_cast<long>(n));
}

// Gives a whole line, prefix and newline included, so that several can be joined in the order in
// which the program reports them. The save_id texts below, by contrast, have neither and get both
// from their callers.
std::string missing(const char* file, const char* kind, const char* id) {
    return "kxappend: warning: " + std::string(file) + ": no " + kind + " chunk (" + id +
           "): the emulator cannot start the game without it\n";
}

// A sound disc of `size` bytes that starts by itself.
bytes good_disc(size_t size) {
    return dfs_image("GAME", 3, 800, {{"!BOOT", 20, 2}}, size);
}

// `data` with `text` written at `offset`.
bytes with_text(bytes data, size_t offset, const std::string& text) {
    std::copy(text.begin(), text.end(), data.begin() + static_cast<long>(offset));
    return data;
}

// `more` goes between the byte number and the colon, as in "at byte 7000 (and 1 more): a flash
// cartridge ...".
std::string save_id(const std::string& id, size_t offset, const std::string& more = "") {
    return "its bytes hold the save-type ID string \"" + id + "\" at byte " +
           std::to_string(offset) + more +
           ": a flash cartridge or an emulator that looks for it may pick the wrong save type, "
           "and the games may lose their saves";
}

// The number in "Appending N bytes of ...".
size_t appended_bytes(const std::string& out) {
    return std::stoul(out.substr(std::string("Appending ").size()));
}

TEST_F(KxappendChecks, SaveStatesAreAppendedWithWhatTheChecksFound) {
    const bytes state = model_b_state();
    const std::vector<size_t> at = chunk_starts(state);  // 0x046c 0x046a 0x0460 0x0461 0x0462 ...
    // A state without chunk 0x0460 but with the other chunks the checks ask for. The eight zero
    // bytes of 0x046a stand for machine 0 and no second processor, so neither of those warnings
    // joins the one about the CPU.
    uef_builder no_cpu;
    no_cpu.chunk(0x046a, bytes(8, 0));
    for (uint16_t id : {0x0462, 0x0467, 0x0467, 0x0468}) {
        no_cpu.chunk(id, counting_bytes(8, 1));
    }
    struct state_case {
        const char* file;
        bytes content;
        std::string err;
    };
    // The cuts are placed by chunk. In cut-in-memory.uef 100 bytes are left from the start of
    // chunk 0x0462; its header (2-byte id, 4-byte length) takes 6, so 94 remain of the 32768
    // claimed, and the chunks after it are lost too, hence three more lines. Three bytes can't
    // hold a 6-byte header, so cut-in-header.uef is damaged as well. A cut exactly between two
    // chunks shows no damage, and only the missing video chunk gives it away.
    const std::vector<state_case> cases = {
        {"whole.uef", state, ""},
        {"cut-in-memory.uef", first_bytes(state, at[4] + 100),
         "kxappend: warning: cut-in-memory.uef: damaged or cut short at byte " +
             std::to_string(at[4]) +
             ": chunk 0x0462 claims 32768 bytes where 94 are left, and nothing from there on is "
             "kept\n" +
             missing("cut-in-memory.uef", "memory", "0x0462") +
             missing("cut-in-memory.uef", "VIA", "0x0467") +
             missing("cut-in-memory.uef", "video", "0x0468")},
        {"cut-in-header.uef", first_bytes(state, at[8] + 3),
         "kxappend: warning: cut-in-header.uef: damaged or cut short at byte " +
             std::to_string(at[8]) + ": the last 3 bytes are too few for a chunk\n" +
             missing("cut-in-header.uef", "video", "0x0468")},
        {"cut-before-video.uef", first_bytes(state, at[8]),
         missing("cut-before-video.uef", "video", "0x0468")},
        {"no-cpu.uef", no_cpu.data(), missing("no-cpu.uef", "CPU", "0x0460")},
        {"second.uef", model_b_state(0, 1),
         "kxappend: warning: second.uef: a state with a second processor (byte 2 of chunk "
         "0x046a is 1): the second processor and its memory are dropped, and the game runs "
         "without them\n"},
    };
    for (const state_case& c : cases) {
        write_file(dir / c.file, c.content);
        auto r = run({"-o", "out.gba", c.file});
        // A warning doesn't change the status: even a state that can't start is appended, and the
        // run counts as a success.
        EXPECT_EQ(r.status, 0) << c.file;
        EXPECT_EQ(r.out.rfind("Appending ", 0), 0u) << c.file << ": " << r.out;
        // Standard error is compared as a whole, so an extra warning fails the case just as a
        // missing one does.
        EXPECT_EQ(r.err, c.err) << c.file;
    }
}

TEST_F(KxappendChecks, StatesOfOtherMachinesSayHowMuchIsKept) {
    // Indexed by the machine number in byte 0 of chunk 0x046a. Entry 0 just keeps the index equal
    // to that number; the loop starts at 1 because a Model B gets no such warning.
    const char* names[] = {"Model B", "IntegraB", "B+", "Master 128", "Master ET"};
    for (uint8_t machine = 1; machine <= 4; ++machine) {
        bytes state = model_b_state(machine, 0);
        write_file(dir / "m.uef", state);
        auto r = run({"-o", "out.gba", "m.uef"});
        EXPECT_EQ(r.status, 0);
        // The number of bytes kept is read from the run's own "Appending" line, so this checks
        // that the two messages agree, not what the number should be. The total is the size of the
        // file before trimming.
        EXPECT_EQ(r.err, "kxappend: warning: m.uef: machine " + std::string(names[machine]) +
                             " (byte 0 of chunk 0x046a is " + std::to_string(machine) +
                             "), not a Model B: only " + std::to_string(appended_bytes(r.out)) +
                             " of its " + std::to_string(state.size()) +
                             " bytes are kept, the rest of the machine's state is dropped\n");
    }
}

TEST_F(KxappendChecks, CompressedStatesAreUnpackedOrSkippedWithTheReason) {
    const bytes state = model_b_state();
    const bytes packed = gzip_bytes(state);
    write_file(dir / "plain.uef", state);
    write_file(dir / "packed.uef", packed);
    // These two runs write to plain.gba and packed.gba. No out.gba exists when the skipped cases
    // below run, and their last message, "is not written", depends on that; with an image already
    // there it would say "is left as it was".
    auto plain = run({"-o", "plain.gba", "plain.uef"});
    auto unpacked = run({"-o", "packed.gba", "packed.uef"});
    EXPECT_EQ(unpacked.status, 0);
    EXPECT_EQ(unpacked.err, "");
    EXPECT_EQ(unpacked.out, "Appending " + std::to_string(appended_bytes(plain.out)) +
                                " bytes of packed.uef (packed.uef)\n");
    bytes plain_image = read_file(dir / "plain.gba");
    bytes packed_image = read_file(dir / "packed.gba");
    // The same record, but for the name.
    ASSERT_EQ(plain_image.size(), packed_image.size());
    // A record starts with a 4-byte length, and the 11 bytes of the name follow at offsets 4 to
    // 14. Copying them over leaves any other difference between the two images to be found.
    for (size_t i = 4096 + 4; i < 4096 + 15; ++i) {
        packed_image[i] = plain_image[i];
    }
    EXPECT_EQ(first_difference(plain_image, packed_image), "");

    struct skip_case {
        const char* file;
        bytes content;
        std::string reason;
    };
    bytes damaged = packed;
    // A gzip file ends in a 4-byte CRC and a 4-byte length, so the fifth byte from the end is the
    // last one of the CRC. The compressed data still unpacks in full, and the damage shows when
    // the checksum is compared.
    damaged[damaged.size() - 5] ^= 0xff;
    // The unpacking limit is 16 * 1024 * 1024 = 16777216 bytes, and bomb.uef unpacks to one byte
    // more while staying small on disk. The tape is sound gzip data whose chunks are refused after
    // unpacking, so its reason doesn't speak of compression.
    const std::vector<skip_case> cases = {
        {"cut.uef", first_bytes(packed, packed.size() / 2),
         "gzip-compressed, and cut short: the compressed data ends at byte " +
             std::to_string(packed.size() / 2) + " before its end"},
        {"damaged.uef", damaged,
         "gzip-compressed, and damaged at byte " + std::to_string(damaged.size() - 5) +
             " of the compressed data"},
        {"bomb.uef", gzip_bytes(bytes(16 * 1024 * 1024 + 1, 0)),
         "gzip-compressed, and it unpacks to more than 16777216 bytes, far more than any save "
         "state"},
        {"tape.uef",
         gzip_bytes(uef_builder()
                        .chunk(0x0000, text_bytes("made by hand"))
                        .chunk(0x0110, {0xdc, 0x05})
                        .chunk(0x0100, counting_bytes(300, 0))
                        .data()),
         "a tape rather than a save state (tapes are not supported)"},
    };
    for (const skip_case& c : cases) {
        write_file(dir / c.file, c.content);
        auto r = run({"-o", "out.gba", c.file});
        EXPECT_EQ(r.status, 1) << c.file;  // no game appended
        EXPECT_EQ(r.out, "Skipping " + std::string(c.file) + " - problem with the data.\n")
            << c.file;
        // A skipped file gives an error line without the word "warning", followed by the line
        // saying that no game was appended, as each run names a single file.
        EXPECT_EQ(r.err, "kxappend: " + std::string(c.file) + ": " + c.reason +
                             "\nkxappend: no game was appended, so out.gba is not written\n")
            << c.file;
    }
}

TEST_F(KxappendChecks, StatesWarnOfBytesAfterTheGzipDataAndOfSaveTypeStrings) {
    const bytes state = model_b_state();
    const bytes packed = gzip_bytes(state);
    // The memory chunk's data begins 94 bytes into the state, after the container header and
    // five chunks: the string lies there, in a chunk the image keeps.
    bytes with_id = state;
    const std::string id = "EEPROM_V122";
    // Byte 200 is 106 bytes into the memory chunk's data, which begins at byte 94.
    std::copy(id.begin(), id.end(), with_id.begin() + 200);
    struct state_case {
        const char* file;
        bytes content;
        std::string err;  // after "kxappend: warning: FILE: ", each line
    };
    // A gzip file may consist of several members one after the other, so the empty second member
    // in two.uef is part of the compressed data and draws no warning, unlike stray bytes. The text
    // for id.uef stays empty here because its offset is known only once the image has been
    // written.
    const std::vector<state_case> cases = {
        {"trail.uef", concat({packed, text_bytes("junk")}),
         "gzip-compressed, and 4 bytes after the compressed data (from byte " +
             std::to_string(packed.size()) + ") are ignored"},
        {"zeros.uef", concat({packed, bytes(1, 0)}),
         "gzip-compressed, and 1 zero byte after the compressed data (from byte " +
             std::to_string(packed.size()) + ") are ignored"},
        {"two.uef", concat({packed, gzip_bytes({})}), ""},
        {"id.uef", with_id, ""},
    };
    for (const state_case& c : cases) {
        write_file(dir / c.file, c.content);
        auto r = run({"-o", "out.gba", c.file});
        EXPECT_EQ(r.status, 0) << c.file;
        std::string expected =
            c.err.empty() ? "" : "kxappend: warning: " + std::string(c.file) + ": " + c.err + "\n";
        if (std::string(c.file) == "id.uef") {
            bytes image = read_file(dir / "out.gba");
            auto at = std::search(image.begin(), image.end(), id.begin(), id.end());
            ASSERT_NE(at, image.end());
            // Counted in the trimmed state, as the record holds it.
            size_t offset = static_cast<size_t>(at - image.begin()) - 4096 - 36;
            expected = "kxappend: warning: id.uef: " + save_id(id, offset) + "\n";
        }
        EXPECT_EQ(r.err, expected) << c.file;
    }
}

TEST_F(KxappendChecks, DiscImagesAreAppendedWithWhatTheCatalogueShows) {
    // Plain text long enough to pass the 512-byte catalogue size. One line is 66 bytes, so ten are
    // added, 660 bytes in all. Byte 0x105 is 261 = 3 * 66 + 63, the full stop that ends the fourth
    // line, which is the 46 in the expected warning. Rewording the line changes that number.
    std::string readme;
    while (readme.size() < 600) {
        readme += "Galaxy Battle: load with CHAIN\"GALAXY\" and press SPACE to start.\r\n";
    }
    struct disc_case {
        const char* file;
        bytes content;
        std::string err;  // after "kxappend: warning: FILE: "
    };
    // In short.ssd, GAME starts at sector 2, byte 2 * 256 = 512, and its 5000 bytes end at 5511,
    // past the image's 1024. One side is 80 tracks of 10 sectors of 256 bytes, 204800, and
    // large.ssd has one byte more. In sid2 three characters lie before byte 512, in sid3 six lie
    // before byte 66048, and in two-ids one lies before byte 131584, so a scan that forgets the
    // end of a block misses them. nomatch.ssd holds near misses: a version one digit short and a
    // wrong first letter.
    const std::vector<disc_case> cases = {
        {"good.ssd",
         dfs_image("GALAXYBATTLE", 3, 800, {{"!BOOT", 20, 2}, {"GALAXY", 9000, 3}}, 12032), ""},
        {"noboot.ssd", dfs_image("ROCKS", 0, 400, {{"ROCKS", 3000, 2}}, 3584),
         "boot option 0: the disc does not start by itself with SHIFT+BREAK"},
        {"readme.ssd", text_bytes(readme),
         "not a DFS catalogue: byte 0x105 is 46, not eight times a number of files up to 31"},
        {"large.ssd", dfs_image("BIG", 3, 800, {{"!BOOT", 9, 2}}, 204801),
         "the image is 204801 bytes, more than one side of 80 tracks (204800 bytes): probably "
         "double-sided, or not a disc image"},
        {"short.ssd", dfs_image("CUT", 3, 800, {{"GAME", 5000, 2}, {"!BOOT", 1, 3}}, 1024),
         "file $.GAME (bytes 512 to 5511) runs past the end of the image at 1024: its data is "
         "missing"},
        {"nosize.ssd", dfs_image("NOSIZE", 3, 0, {{"!BOOT", 20, 2}, {"GAME", 2000, 3}}, 3584),
         "the catalogue gives no disc size (sector count 0)"},
        {"exec.ssd", dfs_image("EXEC", 3, 800, {{"GAME", 3000, 2}}, 3584),
         "boot option 3 (*EXEC), but no !BOOT file: the disc does not start by itself with "
         "SHIFT+BREAK"},
        {"load.ssd", dfs_image("LOAD", 1, 800, {{"GAME", 3000, 2}}, 3584),
         "boot option 1 (*LOAD), but no !BOOT file: the disc does not start by itself with "
         "SHIFT+BREAK"},
        // Save-type strings: in a disc read into the writer's buffer, and in discs copied in
        // blocks, across the boundary of the first block (the catalogue's 512 bytes are read on
        // their own, then 64 KiB at a time) and across the next one.
        {"sid1.ssd", with_text(good_disc(3584), 3000, "SRAM_F_V102"), save_id("SRAM_F_V102", 3000)},
        {"sid2.ssd", with_text(good_disc(100000), 509, "FLASH1M_V103"),
         save_id("FLASH1M_V103", 509)},
        {"sid3.ssd", with_text(good_disc(150000), 512 + 65536 - 6, "EEPROM_V122"),
         save_id("EEPROM_V122", 512 + 65536 - 6)},
        {"two-ids.ssd",
         with_text(with_text(good_disc(150000), 512 + 2 * 65536 - 1, "FLASH512_V130"), 7000,
                   "SRAM_V113"),
         save_id("SRAM_V113", 7000, " (and 1 more)")},
        {"nomatch.ssd",
         with_text(with_text(good_disc(90000), 4000, "SRAM_V11"), 80000, "XRAM_V113"), ""},
    };
    for (const disc_case& c : cases) {
        write_file(dir / c.file, c.content);
        auto r = run({"-o", "out.gba", c.file});
        EXPECT_EQ(r.status, 0) << c.file;
        // A disc image isn't trimmed as a state is, so the count is the file's full size.
        EXPECT_EQ(r.out, "Appending " + std::to_string(c.content.size()) + " bytes of " +
                             std::string(c.file) + " (" + c.file + ")\n")
            << c.file;
        EXPECT_EQ(r.err, c.err.empty()
                             ? ""
                             : "kxappend: warning: " + std::string(c.file) + ": " + c.err + "\n")
            << c.file;
        // Appended whole, whatever was found.
        bytes image = read_file(dir / "out.gba");
        // The comparison below would read past the end of a shorter image. The image may be longer
        // than this, since data whose length isn't a multiple of 4 is padded.
        ASSERT_GE(image.size(), 4096 + 36 + c.content.size());
        EXPECT_EQ(bytes(image.begin() + 4096 + 36,
                        image.begin() + 4096 + 36 + static_cast<long>(c.content.size())),
                  c.content)
            << c.file;
    }
    // 409600 bytes is two sides of 204800. The loop above has already written out.gba, so the
    // message here is "is left as it was" and not "is not written".
    write_file(dir / "two.dsd", dfs_image("TWO", 3, 800, {}, 409600));
    auto r = run({"-o", "out.gba", "two.dsd"});
    EXPECT_EQ(r.out, "Skipping two.dsd - unsupported file type.\n");
    EXPECT_EQ(r.err,
              "kxappend: two.dsd: double-sided disc images are not supported\n"
              "kxappend: no game was appended, so out.gba is left as it was\n");
}

// Games from a zip archive are scanned for save-type strings as files are.
TEST_F(KxappendChecks, GamesFromAnArchiveWarnOfSaveTypeStrings) {
    // The two games carry different strings, so finding FLASH_V126 in the image leads to the
    // state's record and not to the disc's.
    const bytes disc = with_text(good_disc(3584), 3000, "SRAM_V113");
    bytes state = model_b_state();
    const std::string id = "FLASH_V126";
    std::copy(id.begin(), id.end(), state.begin() + 200);
    write_file(dir / "games.zip",
               zip_builder().add("disc.ssd", disc).add("state.uef", state, 0).data());
    auto r = run({"-o", "out.gba", "games.zip"});
    EXPECT_EQ(r.status, 0);
    const bytes image = read_file(dir / "out.gba");
    auto at = std::search(image.begin(), image.end(), id.begin(), id.end());
    ASSERT_NE(at, image.end());
    // The state's record follows the disc's 36 + 3584 bytes; its data, its own header.
    const size_t offset = static_cast<size_t>(at - image.begin()) - 4096 - (36 + 3584) - 36;
    EXPECT_EQ(r.err, "kxappend: warning: games.zip/disc.ssd: " + save_id("SRAM_V113", 3000) +
                         "\nkxappend: warning: games.zip/state.uef: " + save_id(id, offset) + "\n");
}

TEST_F(KxappendChecks, TheRomIsCheckedAndTheRunGoesOn) {
    struct rom_case {
        const char* what;
        bytes rom;
        std::string err;  // after "kxappend: warning: rom.gba: "
    };
    // Kept in a variable because the expected message is made from its byte at 0xbd.
    bytes bad_complement = rom_with_header(4096, true, false);
    // The last byte the header check needs is the complement at 0xbd, so the header ends at 0xbe =
    // 190 bytes, and the 16-byte ROM falls short of it. 4097 leaves 1 when divided by 4, which
    // puts the records off word alignment.
    const std::vector<rom_case> cases = {
        {"a good header", rom_with_header(4096), ""},
        {"a bad complement", bad_complement,
         "cartridge header: the complement check at 0xbd is 0x" +
             [&] {
                 char hex[32];
                 // The fixture stores a complement one higher than the right one, so the right
                 // value is the stored byte less 1. The cast brings it back to a byte: a stored
                 // 0x00 gives ff, not a negative number printed with eight digits.
                 std::snprintf(hex, sizeof hex, "%02x, not 0x%02x", bad_complement[0xbd],
                               static_cast<uint8_t>(bad_complement[0xbd] - 1));
                 return std::string(hex);
             }()},
        {"a bad fixed byte", rom_with_header(4096, false, true),
         "cartridge header: the fixed byte at 0xb2 is 0x97, not 0x96"},
        {"4,097 bytes", rom_with_header(4097),
         "the ROM size 4097 is not a multiple of 4, so the records are not word-aligned"},
        {"too short for a header", counting_bytes(16, 0),
         "the ROM is 16 bytes, too short for a cartridge header (190 bytes)"},
    };
    // This disc draws no warning, so whatever reaches standard error is about the ROM.
    write_file(dir / "good.ssd", dfs_image("GOOD", 3, 800, {{"!BOOT", 9, 2}}, 1024));
    for (const rom_case& c : cases) {
        write_file(dir / "rom.gba", c.rom);
        auto r = run({"-i", "rom.gba", "-o", "out.gba", "good.ssd"});
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.out, "Appending 1024 bytes of good.ssd (good.ssd)\n") << c.what;
        EXPECT_EQ(r.err, c.err.empty() ? "" : "kxappend: warning: rom.gba: " + c.err + "\n")
            << c.what;
        bytes image = read_file(dir / "out.gba");
        // The last 4 bytes of the ROM are left out because the image has the counts there. The
        // smallest ROM is 16 bytes, so the subtraction can't wrap round.
        EXPECT_EQ(first_bytes(image, c.rom.size() - 4), first_bytes(c.rom, c.rom.size() - 4))
            << c.what;
    }
}

}  // namespace
