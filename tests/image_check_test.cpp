/*
 * Builds small cartridge images in memory, damages them one field at a time, and compares the
 * lines that check_image and scan_image report with the exact text expected. check_image is given
 * the whole image at once; scan_image draws it from a byte_source and tells a scan_visitor about
 * each record, whose answer from record_found decides whether that record's data follows through
 * record_data. The sources and visitors defined here control how the bytes arrive and record what
 * was asked for, so one image can be scanned in several ways and must give the same report. The
 * last tests cover the functions that turn names from an image into file names and into printable
 * text.
 */
#include "image_check.hpp"

#include <gtest/gtest.h>

#include "extract.hpp"
#include "image_fixtures.hpp"
#include "printable_text.hpp"
#include "uef_builder.hpp"

namespace {

// Sixteen bytes, so the first record of every image built on it starts at offset 16. The count
// fields are the last four of them, from offset 12.
const bytes rom = counting_bytes(16, 0);
// The four kinds of chunk the emulator needs, small.
const bytes state = concat({uef_container_header, uef_chunk(0x0460, {1, 2, 3, 4}),
                            uef_chunk(0x0462, {}), uef_chunk(0x0467, {}), uef_chunk(0x0468, {})});

// A record is a 36-byte header and its data, padded with zeros to a multiple of 4. GAME takes 36 +
// 10 + 2 = 48 bytes, STATE 36 + 40 = 76 and B 36 + 3 + 1 = 40, so with the ROM the image is 180
// bytes. The offsets in the tests below depend on these sizes; a change here moves them.
bytes sound_image() {
    return image_bytes(rom, 1, 2,
                       {{"GAME       ", 1, counting_bytes(10, 0xa0)},
                        {"STATE      ", 2, state},
                        {"B          ", 1, {1, 2, 3}}});
}

// One image and all the problems it must give. The lists are compared whole, so an extra line, a
// missing one or another order fails the case.
struct check_case {
    const char* what;
    bytes image;
    uint64_t rom_size;
    std::vector<std::string> problems;
};

// Overwrites consecutive bytes from `offset` on. The image is taken by value, so the caller's copy
// stays sound for the next case, and at() throws if a case reaches past the end instead of writing
// outside the image.
bytes with(bytes image, size_t offset, std::initializer_list<uint8_t> values) {
    for (uint8_t v : values)
        image.at(offset++) = v;
    return image;
}

}  // namespace

TEST(CheckImage, SoundImageListsEveryRecord) {
    std::vector<listed_record> records;
    image_report report = check_image(sound_image(), 16, &records);
    EXPECT_EQ(report.problems, std::vector<std::string>{});
    // Stand-in discs, far from real ones: warnings, not problems.
    EXPECT_EQ(report.warnings,
              (std::vector<std::string>{
                  "record 1: the image is 10 bytes, too short for a DFS catalogue (512 bytes)",
                  "record 3: the image is 3 bytes, too short for a DFS catalogue (512 bytes)"}));
    // An ASSERT, because the lines below index the vector and must not run if a record is absent.
    ASSERT_EQ(records.size(), 3u);
    // The offsets are those of the headers, counted from the start of the image: 16, then 16 + 48
    // = 64, then 64 + 76 = 140.
    EXPECT_EQ(records[0].offset, 16u);
    EXPECT_EQ(records[1].offset, 16u + 48u);
    EXPECT_EQ(records[2].offset, 16u + 48u + 76u);
    // The name field is 11 characters filled up with spaces, which trimmed_name takes off.
    EXPECT_EQ(trimmed_name(records[1].header), "STATE");
    EXPECT_EQ(records[1].header.type, 2);
    EXPECT_EQ(report.uef_found, 1u);
    EXPECT_EQ(report.disc_found, 2u);
}

TEST(CheckImage, EachFaultIsAProblem) {
    const bytes good = sound_image();  // records at 16 (GAME), 64 (STATE), 140 (B); 180 bytes
    // Seven bytes are fewer than the 36 of a header, so they cannot be taken for a fourth record.
    bytes trailing = concat({good, bytes(7, 0)});
    // Twenty bytes are more than the 12-byte container header, so it is the wrong identifier that
    // is reported here and not a lack of data. No chunks are looked for after that, hence no lines
    // about missing ones.
    bytes bad_uef = image_bytes(rom, 1, 0, {{"S          ", 2, counting_bytes(20, 0)}});
    bytes other_chunk = image_bytes(
        rom, 1, 0, {{"S          ", 2, concat({uef_container_header, uef_chunk(0x0461, {1})})}});
    // A chunk header is a 2-byte identifier and a 4-byte length, both little-endian. This one is
    // 0x0460 with a length of 9, followed by a single byte. It starts at data offset 12, right
    // after the container header, and does not count as the CPU chunk, so that one is reported
    // missing too.
    bytes short_chunk = image_bytes(
        rom, 1, 0,
        {{"S          ", 2, concat({uef_container_header, bytes{0x60, 0x04, 9, 0, 0, 0, 1}})}});
    // Offsets within a record header used below: the length at 0, reserved bytes at 15 and 26, the
    // type at 27. The padding of record 1 is at 16 + 36 + 10 = 62 and 63. Offset 12 of the image
    // holds the number of save states and then of discs, 16 bits each. A record of unknown type is
    // left out of the counts but the scan goes on to the next; a length past the end stops the
    // scan, so a bad record 1 leaves the totals at 0 and 0.
    const check_case cases[] = {
        {"counts disagree",
         with(good, 12, {2, 0, 2, 0}),
         16,
         {"the count fields say 2 save states and 2 disc images, the image holds 1 and 2"}},
        {"unknown type",
         with(good, 16 + 27, {3}),
         16,
         {"record 1 at offset 16: unknown type 3",
          "the count fields say 1 save states and 2 disc images, the image holds 1 and 1"}},
        {"length past the end",
         with(good, 140, {0x00, 0x01}),
         16,
         {"record 3 at offset 140: its length 256 runs past the end of the image",
          "the count fields say 1 save states and 2 disc images, the image holds 1 and 1"}},
        {"length 0xffffffff",
         with(good, 16, {0xff, 0xff, 0xff, 0xff}),
         16,
         {"record 1 at offset 16: its length 4294967295 runs past the end of the image",
          "the count fields say 1 save states and 2 disc images, the image holds 0 and 0"}},
        {"bytes after the last record",
         trailing,
         16,
         {"7 bytes at offset 180 after the last record do not form a record"}},
        {"alignment not zero",
         with(good, 62, {0, 1}),
         16,
         {"record 1: alignment bytes are not zero"}},
        {"reserved bytes",
         with(good, 16 + 15, {1}),
         16,
         {"record 1 at offset 16: reserved bytes are not zero"}},
        {"reserved byte after the keys",
         with(good, 16 + 26, {1}),
         16,
         {"record 1 at offset 16: reserved bytes are not zero"}},
        {"not a UEF container",
         bad_uef,
         16,
         {"record 1: save-state data does not begin with \"UEF File!\""}},
        {"chunk the image does not keep",
         other_chunk,
         16,
         {"record 1: save-state chunk 0x0461 is not one the image keeps",
          "record 1: no CPU chunk (0x0460): the emulator cannot start the game without it",
          "record 1: no memory chunk (0x0462): the emulator cannot start the game without it",
          "record 1: no VIA chunk (0x0467): the emulator cannot start the game without it",
          "record 1: no video chunk (0x0468): the emulator cannot start the game without it"}},
        {"chunk past the record",
         short_chunk,
         16,
         {"record 1: save-state chunk 0x0460 at data offset 12 runs past the record",
          "record 1: no CPU chunk (0x0460): the emulator cannot start the game without it",
          "record 1: no memory chunk (0x0462): the emulator cannot start the game without it",
          "record 1: no VIA chunk (0x0467): the emulator cannot start the game without it",
          "record 1: no video chunk (0x0468): the emulator cannot start the game without it"}},
        {"image shorter than the ROM",
         bytes(10, 0),
         16,
         {"the image is 10 bytes, shorter than the ROM (16 bytes)"}},
        {"ROM size below 4", good, 3, {"the ROM size must be at least 4 bytes"}},
    };
    for (const auto& c : cases) {
        image_report report = check_image(c.image, c.rom_size);
        EXPECT_EQ(report.problems, c.problems) << c.what;
    }
}

namespace {

// An image in memory that can be sought over; counts the bytes actually read.
class seekable_source : public byte_source {
  public:
    // Keeps a reference, not a copy: the image must outlive the source.
    explicit seekable_source(const bytes& data) : data_(data) {}
    std::pair<size_t, int> read(std::span<uint8_t> buffer) override {
        // skip can move pos_ beyond the end, so it is capped at the size first; otherwise the
        // unsigned subtraction would wrap to a huge count. At the end n is 0, which with error 0
        // means no more data.
        size_t n = std::min(buffer.size(), data_.size() - std::min(pos_, data_.size()));
        std::copy_n(data_.begin() + static_cast<long>(pos_), n, buffer.begin());
        pos_ += n;
        bytes_read += n;
        return {n, 0};
    }
    // Moves on without adding to bytes_read. That difference is what lets a test tell data passed
    // over from data read.
    int skip(uint64_t count) override {
        pos_ += count;
        return 0;
    }
    size_t bytes_read = 0;

  private:
    const bytes& data_;
    size_t pos_ = 0;
};

// Asks for the data of one record and collects it. Records are numbered from 1, so a wanted number
// of 0 asks for none.
class wanting_visitor : public scan_visitor {
  public:
    explicit wanting_visitor(size_t wanted) : wanted_(wanted) {}
    bool record_found(const listed_record& record) override { return record.number == wanted_; }
    // Data may come in several pieces, so they are joined in order of arrival.
    void record_data(std::span<const uint8_t> piece) override {
        data.insert(data.end(), piece.begin(), piece.end());
    }
    bytes data;

  private:
    size_t wanted_;
};

}  // namespace

// Each case is a single save-state record with matching count fields, so every problem comes from
// its chunks. Missing chunks are reported last, in the order CPU, memory, VIA, video, after what
// was found while walking the data.
TEST(CheckImage, SaveStateRecordsAreCheckedChunkByChunk) {
    const std::string missing = ": the emulator cannot start the game without it";
    const std::string cpu = "no CPU chunk (0x0460)" + missing,
                      memory = "no memory chunk (0x0462)" + missing,
                      via = "no VIA chunk (0x0467)" + missing,
                      video = "no video chunk (0x0468)" + missing;
    // Differs from a good header in one letter, which shows that the identifier is compared with
    // regard to case.
    bytes lower_case = uef_container_header;
    lower_case[0] = 'u';
    // An empty chunk still counts as present, even when its header is the very end of the data. A
    // chunk that overruns does not: in the last case 0x0462 starts at data offset 12 + 6 + 1 = 19
    // and claims 0xffffffff bytes, so memory is listed as missing too. That length also catches an
    // end computed in 32 bits, which would wrap and seem to fit.
    const struct {
        const char* what;
        bytes data;
        std::vector<std::string> problems;  // each after "record 1: "
    } cases[] = {
        {"shorter than the container header",
         {'U', 'E', 'F', ' ', 'F'},
         {"save-state data does not begin with \"UEF File!\""}},
        {"identifier in lower case",
         concat({lower_case, uef_chunk(0x0460, {})}),
         {"save-state data does not begin with \"UEF File!\""}},
        {"fewer bytes than a chunk header after the last chunk",
         concat({uef_container_header, uef_chunk(0x0460, {1}), {1, 2, 3}}),
         {"3 stray bytes after the last save-state chunk", memory, via, video}},
        {"an empty chunk whose header ends the data",
         concat({uef_container_header, uef_chunk(0x0462, {1}), uef_chunk(0x0460, {})}),
         {via, video}},
        {"an empty chunk the image does not keep at the end",
         concat({uef_container_header, uef_chunk(0x0461, {})}),
         {"save-state chunk 0x0461 is not one the image keeps", cpu, memory, via, video}},
        {"a large chunk passed over, then one the image does not keep",
         concat({uef_container_header, uef_chunk(0x0462, counting_bytes(70000, 1)),
                 uef_chunk(0x046a, {3, 0, 1}), uef_chunk(0x0460, {}), uef_chunk(0x0467, {}),
                 uef_chunk(0x0468, {1})}),
         {"save-state chunk 0x046a is not one the image keeps"}},
        {"a length of 0xffffffff",
         concat({uef_container_header,
                 uef_chunk(0x0460, {1}),
                 {0x62, 0x04, 0xff, 0xff, 0xff, 0xff, 1, 2}}),
         {"save-state chunk 0x0462 at data offset 19 runs past the record", memory, via, video}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> expected;
        for (const std::string& p : c.problems) {
            expected.push_back("record 1: " + p);
        }
        const bytes image = image_bytes(rom, 1, 0, {{"S          ", 2, c.data}});
        EXPECT_EQ(check_image(image, 16).problems, expected) << c.what;
        // The same whether the data is passed over or read whole for the visitor.
        for (size_t wanted : {0u, 1u}) {
            // Source, visitor and report all keep state from a scan, so each run needs new ones.
            seekable_source source(image);
            wanting_visitor visitor(wanted);
            image_report report;
            scan_image(source, image.size(), 16, nullptr, "", visitor, report);
            EXPECT_EQ(report.problems, expected) << c.what << ", wanted " << wanted;
        }
    }
}

// Eighteen is not a multiple of 4, which alone makes the image unusual but not faulty.
TEST(CheckImage, OddRomSizeIsAWarningAndLargeImagesAProblem) {
    bytes odd_rom = counting_bytes(18, 0);
    image_report odd = check_image(image_bytes(odd_rom, 0, 1, {{"G          ", 1, {1}}}), 18);
    EXPECT_EQ(odd.problems, std::vector<std::string>{});
    EXPECT_EQ(odd.warnings,
              (std::vector<std::string>{
                  "the ROM size 18 is not a multiple of 4, so the records are not word-aligned",
                  "record 1: the image is 1 byte, too short for a DFS catalogue (512 bytes)"}));

    // The ROM size leaves 36 bytes after the ROM, room for one header of zeros. That may add
    // problems of its own, so only the first line is compared, after making sure there is one.
    bytes big(gba_cartridge_size + 4, 0);
    image_report large = check_image(big, gba_cartridge_size - 32);
    ASSERT_FALSE(large.problems.empty());
    EXPECT_EQ(large.problems[0],
              "the image is 33554436 bytes, too large for a GBA cartridge (at "
              "most 33554432 bytes)");
}

TEST(SafeFileName, NamesFromTheImageStayInsideTheFolder) {
    // A dot is replaced at the start, at the end and after a dot that was kept. In "../../etc" the
    // first dot becomes "_", the second stays since "_" now stands before it, the slash becomes
    // "_", the next dot stays, the one after it does not, and the last slash gives "_._.__etc".
    // Bytes that are not valid UTF-8 or form a control character become one "_" each, so
    // "\xc2\x85" gives two.
    const std::pair<std::string, std::string> cases[] = {
        {"ROCKS", "ROCKS"},
        {"../../etc", "_._.__etc"},
        {"/etc/passwd", "_etc_passwd"},
        {"a\\b", "a_b"},
        {".hidden", "_hidden"},
        {"..", "__"},
        {"a..b", "a._b"},
        {"end.", "end_"},
        {std::string("c\x01t\x7f\xff", 5), "c_t__"},
        {"two words", "two words"},
        {"a:b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h"},
        {"[it's $5%]", "[it's $5%]"},
        {"\xc3\x89lite", "\xc3\x89lite"},  // UTF-8 stays
        {"\xc3\x89l\xc3", "\xc3\x89l_"},   // cut in the middle of a character
        {"\xc2\x85nel", "__nel"},          // a C1 control
        {"\xe2\x80\xae", "\xe2\x80\xae"},  // shown escaped, but a valid name
        {"", "game-7"},
        {"games_elite", "games_elite"},
    };
    for (const auto& [name, safe] : cases) {
        // The 7 is used only when the name is empty, to make "game-7".
        EXPECT_EQ(safe_file_name(name, 7), safe) << name;
    }
}

namespace {

// Gives `bytes`, then an error or the end, in pieces of at most `piece` bytes.
class faulty_source : public byte_source {
  public:
    faulty_source(bytes data, size_t piece, int error)
        : data_(std::move(data)), piece_(piece), error_(error) {}
    std::pair<size_t, int> read(std::span<uint8_t> buffer) override {
        // Data comes first and the error only once it is used up. An error of 0 is a plain end of
        // file, which the scan must notice by itself from the size it was given.
        if (pos_ == data_.size()) {
            return {0, error_};
        }
        // A read may return less than the buffer holds, and the scan has to ask again for the
        // rest.
        size_t n = std::min({buffer.size(), piece_, data_.size() - pos_});
        std::copy_n(data_.begin() + static_cast<long>(pos_), n, buffer.begin());
        pos_ += n;
        return {n, 0};
    }

  private:
    bytes data_;
    size_t piece_;
    int error_;
    size_t pos_ = 0;
};

// Wants every record, and joins their data without marks between them. Padding between records
// must not show up in it.
class data_collector : public scan_visitor {
  public:
    bool record_found(const listed_record&) override { return true; }
    void record_data(std::span<const uint8_t> piece) override {
        data.insert(data.end(), piece.begin(), piece.end());
    }
    bytes data;
};

}  // namespace

TEST(ScanImage, ShortReadsGiveTheSameReportAndAnEarlyEndIsAFailure) {
    const bytes good = sound_image();
    // From one byte at a time, which splits every field, to more than the whole image in a single
    // read.
    for (size_t piece : {1u, 3u, 37u, 100000u}) {
        faulty_source source(good, piece, 0);
        data_collector visitor;
        image_report report;
        scan_failure failure = scan_image(source, good.size(), 16, nullptr, "", visitor, report);
        EXPECT_FALSE(failure.failed()) << piece;
        EXPECT_EQ(report.problems, std::vector<std::string>{}) << piece;
        EXPECT_EQ(visitor.data, concat({counting_bytes(10, 0xa0), state, {1, 2, 3}})) << piece;
    }
    // The file shrank after its size was taken, or a read failed.
    for (int error : {0, EIO}) {
        // Byte 70 is 6 bytes into the header of record 2, which starts at 64, while scan_image is
        // still told the full 180. An end without an error must set ended_early and the place; a
        // read error must be passed on and not be called an early end.
        faulty_source source(bytes(good.begin(), good.begin() + 70), 7, error);
        data_collector visitor;
        image_report report;
        scan_failure failure = scan_image(source, good.size(), 16, nullptr, "", visitor, report);
        EXPECT_TRUE(failure.failed());
        EXPECT_EQ(failure.read_error, error);
        EXPECT_EQ(failure.ended_early, error == 0);
        if (error == 0) {
            EXPECT_EQ(failure.ended_at, 70u);
        }
    }
}

TEST(ScanImage, ProblemLinesStopAtOneHundredAndCountTheRest) {
    // Type 9 counts neither as a save state nor as a disc, so the zeros in the count fields agree
    // with the image and add no line. That leaves one problem a record: 150 in all, 100 kept as
    // text and 50 only counted.
    std::vector<expected_record> records;
    for (int i = 0; i < 150; ++i) {
        records.push_back({"BAD        ", 9, {1}});  // each an unknown type
    }
    image_report report = check_image(image_bytes(rom, 0, 0, records), 16);
    EXPECT_EQ(report.problems.size(), max_problem_lines);
    EXPECT_EQ(report.more_problems, 50u);
    EXPECT_EQ(report.problem_count(), 150u);
}

TEST(ScanImage, PassesOverWhatNoCheckReads) {
    // A large ROM part, two large discs and a save state with one large chunk: a scan that does
    // not look for save-type strings reads the cartridge header, the headers, each disc's
    // catalogue and the chunk headers, little more.
    const bytes big_rom = counting_bytes(1024 * 1024, 0);
    // The odd 5 bytes leave a length that is not a multiple of 4, so passing over the data must
    // also allow for 3 bytes of padding to reach the next header.
    const bytes disc = counting_bytes(3 * 1024 * 1024 + 5, 7);
    const bytes big_state =
        concat({uef_container_header, uef_chunk(0x0462, counting_bytes(300000, 3)),
                uef_chunk(0x0461, {1, 2}), uef_chunk(0x0460, {4})});
    const bytes image = image_bytes(
        big_rom, 1, 2,
        {{"DISC       ", 1, disc}, {"STATE      ", 2, big_state}, {"OTHER      ", 1, disc}});
    const image_report whole =
        check_image(image, big_rom.size(), nullptr, {.save_type_ids = false});
    // An ASSERT, since the scans below are measured against this report. The unwanted chunk 0x0461
    // lies behind the large one, so finding it proves that the large chunk was passed over by its
    // exact length.
    ASSERT_EQ(whole.problems,
              (std::vector<std::string>{
                  "record 2: save-state chunk 0x0461 is not one the image keeps",
                  "record 2: no VIA chunk (0x0467): the emulator cannot start the game without it",
                  "record 2: no video chunk (0x0468): the emulator cannot start the game without "
                  "it"}));

    for (size_t wanted : {0u, 1u, 2u}) {
        seekable_source source(image);
        wanting_visitor visitor(wanted);
        image_report report;
        scan_failure failure = scan_image(source, image.size(), big_rom.size(), nullptr, "",
                                          visitor, report, {.save_type_ids = false});
        EXPECT_FALSE(failure.failed());
        EXPECT_EQ(report.problems, whole.problems) << wanted;
        EXPECT_EQ(report.disc_found, 2u);
        EXPECT_EQ(report.uef_found, 1u);
        const bytes expected = wanted == 1 ? disc : wanted == 2 ? big_state : bytes{};
        EXPECT_EQ(visitor.data, expected) << wanted;
        // The allowance of 128 KiB covers headers, catalogues and buffering. It is less than the
        // ROM part, a disc or the 300000-byte chunk, so reading any of these needlessly goes over
        // it.
        EXPECT_LT(source.bytes_read, expected.size() + 128 * 1024) << wanted;
    }
}

// Looking for save-type strings reads every byte once: the ROM part's own string is named, and
// each record whose data holds one gets a warning, wherever the string falls against the blocks
// the image is read in.
namespace {

// The warnings a scan tells, with each record's data wanted or not.
class warning_collector : public scan_visitor {
  public:
    explicit warning_collector(bool wants_data) : wants_data_(wants_data) {}
    bool record_found(const listed_record&) override { return wants_data_; }
    // Receives each warning as the scan tells it, whatever kind it is; the test picks out those it
    // needs.
    void warning_found(const std::string& text) override { warnings.push_back(text); }
    std::vector<std::string> warnings;

  private:
    bool wants_data_;
};

}  // namespace

TEST(ScanImage, SaveTypeStringsAreFoundInTheRomAndInEveryRecord) {
    // Writes over bytes in place, so the data keeps its size and the records their layout. The
    // text has to fit between `offset` and the end.
    auto with_text = [](bytes data, size_t offset, const std::string& text) {
        std::copy(text.begin(), text.end(), data.begin() + static_cast<long>(offset));
        return data;
    };
    const bytes big_rom = with_text(counting_bytes(300 * 1024, 0), 200000, "SRAM_V113");
    // The string starts at byte 86487 of the disc's data. The warning gives this place, counted
    // from 0 after the record header and not from the start of the image.
    const bytes disc = with_text(counting_bytes(200000, 7), 86492 - 5, "EEPROM_V122");
    // Hides the small `state` at the top of the file within this test.
    const bytes state =
        concat({uef_container_header,
                uef_chunk(0x0462, with_text(counting_bytes(40000, 3), 39000, "FLASH1M_V103")),
                uef_chunk(0x0460, {4})});
    const bytes image = image_bytes(big_rom, 1, 2,
                                    {{"DISC       ", 1, disc},
                                     {"STATE      ", 2, state},
                                     {"PLAIN      ", 1, counting_bytes(100000, 9)}});
    // Read a byte at a time, every string lies across reads.
    for (auto [piece, wants_data] :
         {std::pair{size_t{1}, false}, std::pair{size_t{4093}, true},
          std::pair{size_t{4093}, false}, std::pair{size_t{65536}, false}}) {
        // No skip is defined for this source, so it uses the one of byte_source. The sizes 1 and
        // 4093 do not fit blocks of a power of two evenly, which moves the borders between reads
        // across the strings. With wants_data both true and false, the search must work whether or
        // not the visitor takes the data.
        faulty_source source(image, piece, 0);
        warning_collector visitor(wants_data);
        image_report report;
        ASSERT_FALSE(scan_image(source, image.size(), big_rom.size(), nullptr, "", visitor, report)
                         .failed());
        // The ROM's own string is kept in the report with its text and offset, and is not among
        // the record warnings checked below.
        ASSERT_TRUE(report.rom_save_type.first.has_value());
        EXPECT_EQ(report.rom_save_type.first->text, "SRAM_V113");
        EXPECT_EQ(report.rom_save_type.first->offset, 200000u);
        std::vector<std::string> ids;
        for (const std::string& w : visitor.warnings) {
            // Other warnings, such as those about a disc's catalogue, are left out here, and the
            // explanation after the string is cut off, so the comparison rests on record, string
            // and place. PLAIN holds no such string and must add nothing.
            if (w.find("save-type") != std::string::npos) {
                ids.push_back(w.substr(0, w.find(": a flash")));
            }
        }
        // In the save state the place counts from the start of the record's data: 12 bytes of
        // container header, 6 of chunk header and 39000 within the chunk make 39018.
        EXPECT_EQ(ids, (std::vector<std::string>{
                           "record 1: its bytes hold the save-type ID string \"EEPROM_V122\" at "
                           "byte 86487",
                           "record 2: its bytes hold the save-type ID string \"FLASH1M_V103\" "
                           "at byte " +
                               std::to_string(12 + 6 + 39000)}))
            << piece;
    }
}

TEST(Printable, NamesShowPrintableAsciiAndPathsShowUtf8) {
    struct row {
        std::string text;
        std::string name;  // printable()
        std::string path;  // printable_path()
    };
    // printable() also escapes the backslash, so an escape in its result cannot be confused with
    // the same characters in the name; printable_path() leaves it, as it may be a separator. The
    // literal before "c1" is split because a hex escape takes in every hex digit that follows, and
    // the text with a zero byte needs its length given, or it would end there.
    const row rows[] = {
        {"ROCKS", "ROCKS", "ROCKS"},
        {"a\\b", "a\\x5cb", "a\\b"},
        {"sortie \xc3\xa9/ROCKS.ssd", "sortie \\xc3\\xa9/ROCKS.ssd", "sortie \xc3\xa9/ROCKS.ssd"},
        {"\x1b]2;x\x07", "\\x1b]2;x\\x07", "\\x1b]2;x\\x07"},
        {"del\x7f", "del\\x7f", "del\\x7f"},
        {"\xc2\x9b"
         "c1",
         "\\xc2\\x9bc1", "\\xc2\\x9bc1"},  // C1 control U+009B
        {"\xe2\x82\xac \xf0\x9f\x8e\xae", "\\xe2\\x82\\xac \\xf0\\x9f\\x8e\\xae",
         "\xe2\x82\xac \xf0\x9f\x8e\xae"},
        {"cut \xe2\x82", "cut \\xe2\\x82", "cut \\xe2\\x82"},                  // truncated sequence
        {"\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf"},                              // overlong "/"
        {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},                // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
        {std::string("z\0z", 3), "z\\x00z", "z\\x00z"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(printable(r.text), r.name) << r.path;
        EXPECT_EQ(printable_path(r.text), r.path) << r.path;
    }
}

TEST(PrintableText, PathsShowAsThemselvesOnlyWhenEveryByteIsPrintableAscii) {
    // Every byte value at every place of texts that end inside or after a word of eight.
    for (size_t size : {size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{16}, size_t{17}}) {
        // All other characters are 'a', so the result depends on the one byte put at `place`.
        for (size_t place = 0; place < size; ++place) {
            // A wider type than a byte, since an 8-bit counter would wrap at 255 and the loop
            // would not end.
            for (unsigned c = 0; c < 256; ++c) {
                std::string text(size, 'a');
                text[place] = static_cast<char>(c);
                // The backslash counts as showing itself, as in printable_path(). Bytes from 0x80
                // up give false even in valid UTF-8 that printable_path() would leave unchanged,
                // so false does not mean that the path has to be altered.
                EXPECT_EQ(path_shows_as_itself(text), c >= 0x20 && c < 0x7f)
                    << size << " " << place << " " << c;
            }
        }
    }
    // With no bytes there is nothing to escape.
    EXPECT_TRUE(path_shows_as_itself(""));
}
