/*
 * Checks the way from binary key database records to text lines. A record_reader, given bytes in
 * memory or a file descriptor, fills a key_record on each call of next until it reports the end or
 * a truncated record; line_of turns a record's name and keys into a line. The results are compared
 * with fixture records, fixed lines and computed sizes, and a separate test covers the names that
 * the text format would misread.
 */
#include "key_record.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "file_io.hpp"
#include "key_db_fixtures.hpp"
#include "keycfg_format.hpp"

namespace {

// Reads every record of `data`; returns the statuses in order.
std::vector<record_status> read_all(const bytes& data, std::vector<key_record>& records) {
    // The last status is the one that stopped the walk, and its record is not kept. Complete
    // records are appended to whatever `records` already holds, so a caller that reuses the vector
    // has to clear it first.
    std::vector<record_status> statuses;
    key_record record;
    record_reader reader{std::span<const uint8_t>(data)};
    for (;;) {
        record_status s = reader.next(record);
        statuses.push_back(s);
        if (s != record_status::complete)
            break;
        // The same record is filled again on the next turn, so a copy is stored; the reader is
        // gone by the time the caller looks at the names.
        records.push_back(record);
    }
    return statuses;
}

std::string line_of(const key_record& record) {
    // format_key_line is given no buffer size, so the buffer is first made for the widest line;
    // the end pointer it returns then gives the real length, which key_line_size must predict
    // exactly.
    std::string line(widest_key_line_size(record.name), '\0');
    char* end = format_key_line(record.name, record.keys, line.data());
    line.resize(static_cast<size_t>(end - line.data()));
    EXPECT_EQ(line.size(), key_line_size(record.name, record.keys));
    return line;
}

}  // namespace

TEST(KeyRecord, ExampleRecordGivesItsLine) {
    // Twenty bytes of keys, eight of further values, then 9 + 1 for the title and 8 + 1 for the
    // name make 47.
    bytes example = {0x5a, 0x00, 0x58, 0x00, 0x3a, 0x00, 0x2f, 0x00, 0x0d, 0x00, 0x20, 0x00,
                     0x2e, 0x00, 0x0c, 0x00, 0x04, 0x00, 0x03, 0x00, 0x80, 0x00, 0x00, 0x01,
                     0x00, 0x00, 0x00, 0x00, 0x44, 0x65, 0x6d, 0x6f, 0x20, 0x47, 0x61, 0x6d,
                     0x65, 0x00, 0x64, 0x65, 0x6d, 0x6f, 0x2e, 0x75, 0x65, 0x66, 0x00};
    ASSERT_EQ(example.size(), 47u);
    std::vector<key_record> records;
    EXPECT_EQ(read_all(example, records),
              (std::vector<record_status>{record_status::complete, record_status::end}));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].title_size, 9u);
    std::string line = line_of(records[0]);
    EXPECT_EQ(line.size(), 83u);
    EXPECT_EQ(line, example_line);
}

TEST(KeyRecord, LineLayoutForLongNamesAndWideKeys) {
    struct layout_case {
        size_t name_length;
        std::array<uint16_t, 10> keys;
        size_t line_length;
        std::string keys_text;
    };
    const std::array<uint16_t, 10> wide = {0x0007, 0x0104, 0xffff, 0, 0, 0, 0, 0, 0, 0x1000};
    // A line is the name padded to at least 32 columns, five characters for a key of up to two
    // digits, and a newline: 32 + 50 + 1 = 83, or 40 + 51 = 91 for a name of 40. In the last case
    // 0x104 adds one digit, and 0xffff and 0x1000 add two each.
    const layout_case cases[] = {
        {8, example_keys, 83, " 0x5a 0x58 0x3a 0x2f 0x0d 0x20 0x2e 0x0c 0x04 0x03\n"},
        {32, example_keys, 83, " 0x5a 0x58 0x3a 0x2f 0x0d 0x20 0x2e 0x0c 0x04 0x03\n"},
        {40, example_keys, 91, " 0x5a 0x58 0x3a 0x2f 0x0d 0x20 0x2e 0x0c 0x04 0x03\n"},
        {49, example_keys, 100, " 0x5a 0x58 0x3a 0x2f 0x0d 0x20 0x2e 0x0c 0x04 0x03\n"},
        {50, example_keys, 101, " 0x5a 0x58 0x3a 0x2f 0x0d 0x20 0x2e 0x0c 0x04 0x03\n"},
        {3, wide, 83 + 1 + 2 + 2, " 0x07 0x104 0xffff 0x00 0x00 0x00 0x00 0x00 0x00 0x1000\n"},
    };
    for (const auto& c : cases) {
        key_record record;
        record.keys = c.keys;
        const std::string name(c.name_length, 'n');
        record.name = name;  // a view: the string must outlive the record
        std::string line = line_of(record);
        EXPECT_EQ(line.size(), c.line_length) << c.name_length;
        size_t name_column = std::max<size_t>(c.name_length, 32);
        EXPECT_EQ(line.substr(0, c.name_length), record.name);
        EXPECT_EQ(line.substr(c.name_length, name_column - c.name_length),
                  std::string(name_column - c.name_length, ' '));
        EXPECT_EQ(line.substr(name_column), c.keys_text) << c.name_length;
    }
}

TEST(KeyRecord, EndOfInputAnywhereEndsTheWalk) {
    bytes one = key_db_record(example_keys, "Title", "name.ssd");
    std::vector<key_record> records;
    EXPECT_EQ(read_all({}, records), (std::vector<record_status>{record_status::end}));
    // Cut after every possible byte of the second record: the first still reads whole.
    for (size_t cut = 1; cut < one.size(); ++cut) {
        // A whole record has 43 bytes here, so the longest cut lacks only the zero that ends the
        // name, and even that counts as truncated.
        bytes data = concat({one, bytes(one.begin(), one.begin() + static_cast<long>(cut))});
        records.clear();
        EXPECT_EQ(read_all(data, records),
                  (std::vector<record_status>{record_status::complete, record_status::truncated}))
            << "cut at " << cut;
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].name, "name.ssd");
    }
}

TEST(KeyRecord, StringsOfAnyLengthAndEmptyNames) {
    std::string long_title(100000, 't'), long_name(5000, 'N');
    bytes data =
        concat({key_db_record(example_keys, long_title, long_name),
                key_db_record(example_keys, "", ""), key_db_record(example_keys, "x", "short")});
    std::vector<key_record> records;
    read_all(data, records);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].title_size, long_title.size());
    EXPECT_EQ(records[0].name, long_name);
    // An empty name still makes a complete record and does not end the walk.
    EXPECT_EQ(records[1].name, "");
    EXPECT_EQ(records[2].title_size, 1u);
    EXPECT_EQ(records[2].name, "short");
}

TEST(KeyRecord, NamesTheReaderWouldMisread) {
    const std::pair<std::string, bool> cases[] = {
        {"game.ssd", false}, {"a#b", false},      {"\x80\xff", false}, {"#game", true},
        {"two words", true}, {"tab\there", true}, {"nl\n", true},      {"cr\r", true},
        {"vt\v", true},      {"ff\f", true},
    };
    for (const auto& [name, misread] : cases) {
        EXPECT_EQ(name_is_misread(name), misread) << name;
    }
    // Every byte value at every place of names up to 17 bytes, against the format's own rule.
    for (size_t length = 1; length <= 17; ++length) {
        for (size_t at = 0; at < length; ++at) {
            // Zero is left out because it ends a name in the database.
            for (int byte = 1; byte < 256; ++byte) {
                std::string name(length, 'x');
                name[at] = static_cast<char>(byte);
                bool expected = (at == 0 && byte == '#') || is_white(static_cast<uint8_t>(byte));
                ASSERT_EQ(name_is_misread(name), expected) << length << " " << at << " " << byte;
            }
        }
    }
}

TEST(KeyRecord, NamesThatSpanTwoReadsAreGatheredWhole) {
    // Names of every length around the 1 MiB read block, read from a file descriptor.
    temp_dir dir;
    bytes db;
    std::vector<std::string> names;
    size_t filler = (1 << 20) - 40;
    // This record takes 28 + 1048536 + 1 + 10 = 1048575 bytes, one short of 1 MiB, so the first
    // key of the next record lies across that mark.
    db = key_db_record(example_keys, std::string(filler, 't'), "first.ssd");
    for (int i = 0; i < 40; ++i) {
        names.push_back("name" + std::string(static_cast<size_t>(i), 'n') + ".ssd");
        db = concat({db, key_db_record(example_keys, "", names.back())});
    }
    write_file(dir / "keys.db", db);
    opened_file in = open_for_reading(dir / "keys.db");
    ASSERT_TRUE(in.fd.valid());
    // The reader is given only the descriptor, so `in` has to stay open while records are read.
    record_reader reader(in.fd.get());
    key_record record;
    ASSERT_EQ(reader.next(record), record_status::complete);
    EXPECT_EQ(record.name, "first.ssd");
    EXPECT_EQ(record.title_size, filler);
    for (const std::string& name : names) {
        ASSERT_EQ(reader.next(record), record_status::complete);
        key_record copy = record;  // a copy keeps its own name, whatever the reader does next
        EXPECT_EQ(record.name, name);
        EXPECT_EQ(copy.name, name);
    }
    EXPECT_EQ(reader.next(record), record_status::end);
}
