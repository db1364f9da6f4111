#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "keycfg_format.hpp"

// One record of the binary key database: ten 16-bit little-endian key codes, four 16-bit values
// that are not carried over, a NUL-terminated title that is not carried over, and the
// NUL-terminated name. There is no header, count or alignment. A record whose name is empty
// has no name and writes no line.
constexpr size_t key_record_fixed_size = 28;  // key codes and the four further values
static_assert(key_record_fixed_size == 2 * keycfg_key_count + 2 * 4);

struct key_record {
    std::array<uint16_t, keycfg_key_count> keys{};
    uint64_t title_size = 0;  // passed over, never held
    // The name, viewing the reader's buffer (valid until its next read) or, for a name that
    // spans two reads, `name_storage`. A copy keeps its own storage.
    std::string_view name;
    std::string name_storage;

    key_record() = default;
    key_record(const key_record& other) { *this = other; }
    key_record& operator=(const key_record& other) {
        keys = other.keys;
        title_size = other.title_size;
        name_storage = other.name_storage;
        name = other.name.data() == other.name_storage.data() ? std::string_view(name_storage)
                                                              : other.name;
        return *this;
    }
    uint64_t size() const { return key_record_fixed_size + title_size + 1 + name.size() + 1; }
};

enum class record_status {
    complete,    // a whole record was read
    end,         // the input ended exactly between records
    truncated,   // the input ended inside a record
    read_error,  // error() tells why
};

// Buffered reading of the database, from a descriptor or from bytes in memory: one read call per
// 1 MiB, strings found with memchr.
class record_reader {
  public:
    explicit record_reader(int fd) : fd_(fd), buffer_(1 << 20) {}
    explicit record_reader(std::span<const uint8_t> bytes) : memory_(bytes) {}

    // Reads the next record. A name that spans two reads is gathered in the record's storage,
    // which it keeps from one call to the next, so a long run of records allocates only for the
    // longest such name.
    record_status next(key_record& record);
    int error() const { return error_; }

  private:
    bool refill();  // false at the end of the input or on a read error
    // Passes over bytes up to the next NUL, which is consumed; given `record`, they are its name.
    record_status read_string(key_record* record, uint64_t& size);

    int fd_ = -1;
    std::vector<uint8_t> buffer_;
    std::span<const uint8_t> memory_;
    const uint8_t* pos_ = nullptr;
    const uint8_t* end_ = nullptr;
    int error_ = 0;
};
