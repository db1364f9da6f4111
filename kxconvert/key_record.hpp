#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

// One record of the binary key database: ten 16-bit little-endian key codes, four 16-bit values
// that are not carried over, a NUL-terminated string that is not carried over, and the
// NUL-terminated name. There is no header, count or alignment.
constexpr size_t key_record_key_count = 10;
constexpr size_t key_record_fixed_size = 28;  // key codes and the four further values

struct key_record {
    std::array<uint16_t, key_record_key_count> keys{};
    std::string title;  // the first string
    std::string name;
};

enum class record_status {
    complete,    // a whole record was read
    end,         // the input ended exactly between records
    truncated,   // the input ended inside a record
    read_error,  // errno tells why
};

// Buffered reading of the database: one read system call per 64 KiB, strings found with memchr.
class record_reader {
  public:
    explicit record_reader(FILE* in) : in_(in) {}
    record_reader(const record_reader&) = delete;
    record_reader& operator=(const record_reader&) = delete;

    // Reads the next record. The strings grow as needed and keep their storage from one call to
    // the next, so a long run of records allocates only for the longest names.
    record_status next(key_record& record);

  private:
    bool refill();  // false at the end of the input or on a read error
    record_status read_string(std::string& out);

    FILE* in_;
    unsigned char buffer_[1 << 16];
    size_t pos_ = 0;
    size_t end_ = 0;
};

// The line for a record: the name padded to 32 bytes, ten " 0x.." fields (at least two hex
// digits, never cut), a line feed.
void format_key_line(const key_record& record, std::string& line);

// A name the keyboard configuration reader would misread: empty, holding white space, or
// beginning with "#".
bool name_is_empty(const std::string& name);
bool name_is_misread(const std::string& name);
