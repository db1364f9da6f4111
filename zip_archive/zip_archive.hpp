#pragma once

// Reading zip archives of games: the directory at the archive's end, each member's local header,
// and a member's bytes unpacked and checked. Bytes in, values out: the caller reads the file.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "byte_buffer.hpp"

constexpr uint32_t zip_end_signature = 0x06054b50;      // "PK\5\6"
constexpr uint32_t zip_central_signature = 0x02014b50;  // "PK\1\2"
constexpr uint32_t zip_local_signature = 0x04034b50;    // "PK\3\4"
constexpr uint32_t zip64_end_locator_signature = 0x07064b50;

constexpr size_t zip_end_record_size = 22;
constexpr size_t zip_central_header_size = 46;
constexpr size_t zip_local_header_size = 30;
constexpr size_t zip64_end_locator_size = 20;
constexpr size_t zip_max_comment = 0xffff;
// The end of an archive that holds its end record wherever it can stand: the record, the longest
// comment, and a ZIP64 locator before it (which tells a ZIP64 archive, refused, from a damaged
// one).
constexpr size_t zip_end_search_size =
    zip64_end_locator_size + zip_end_record_size + zip_max_comment;

// The largest directory read: some 500,000 members of 100-byte names, far beyond any collection.
constexpr uint64_t max_zip_directory = 64 * 1024 * 1024;
// The most a member unpacks to, as for a gzip-compressed state: far above any disc or state.
constexpr uint64_t max_zip_member = 16 * 1024 * 1024;
// The most one archive's games unpack to in all, by their directory.
constexpr uint64_t max_zip_games_total = uint64_t{1} << 30;

constexpr uint16_t zip_stored = 0;
constexpr uint16_t zip_deflated = 8;
constexpr uint16_t zip_flag_encrypted = 0x0001;
constexpr uint16_t zip_flag_strong_encryption = 0x0040;

// Why an archive or one of its members cannot be read.
enum class zip_error : uint8_t {
    none,
    // The archive as a whole.
    not_zip,              // no end record, and it does not begin like an archive
    cut,                  // begins like one, but its end (or its directory) is missing
    damaged_directory,    // `offset`: the directory byte where it is not what it must be
    zip64,                // a ZIP64 archive, which is not read
    directory_too_large,  // `value`: its size
    overlap,              // `offset`, `value`: two members that share bytes, as a zip bomb does
    games_too_large,      // `value`: what its games unpack to in all
    // One member.
    encrypted,
    method,                // `value`: its compression method
    member_too_large,      // `value`: the size its directory entry gives
    damaged_local_header,  // `offset`: where its local header begins
    damaged_data,          // `offset`: the compressed byte where the damage showed
    cut_data,              // its compressed data ends before the data does
    wrong_size,  // `value`: what it unpacks to, not its directory's size (`offset` 1: more than
                 // that)
    crc,         // `value`: the CRC of what it unpacks to
};

struct zip_problem {
    zip_error error = zip_error::none;
    uint64_t offset = 0;
    uint64_t value = 0;
    explicit operator bool() const { return error != zip_error::none; }
};

// The words for a problem, for a line after the archive's or the member's name.
std::string zip_reason(const zip_problem& problem);

// Where the directory lies, from the end record.
struct zip_end {
    uint64_t directory_offset = 0;
    uint64_t directory_size = 0;
    uint64_t members = 0;
    zip_problem problem;
};

// Finds the end record in `tail`, the last bytes of a file of `file_size` bytes (at most
// zip_end_search_size, all of a smaller file); `start` is the file's first bytes (up to 4),
// which tell an archive cut short from a file that is none.
zip_end find_zip_end(std::span<const uint8_t> start, std::span<const uint8_t> tail,
                     uint64_t file_size);

struct zip_member {
    std::string name;  // its path in the archive, as stored
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t packed_size = 0;
    uint64_t size = 0;
    uint64_t header_offset = 0;
    // Bytes from its local header to the next member or the directory: all of its own.
    uint64_t room = 0;
    bool is_folder() const { return !name.empty() && name.back() == '/'; }
};

struct zip_directory {
    std::vector<zip_member> members;  // in the directory's order
    zip_problem problem;
};

// The members of the directory `bytes` (read from where `end` says). Refused: a directory that is
// not what the end record says, a member whose bytes would lie outside the archive's part
// before the directory, and members that overlap.
zip_directory read_zip_directory(std::span<const uint8_t> bytes, const zip_end& end);

// The part of a member's name after its last "/" (or "\", as some archivers on Windows write).
std::string_view zip_member_leaf(std::string_view name);

// Whether a member can be unpacked at all, by its directory entry: not encrypted, stored or
// deflated, and within `limit` bytes.
zip_problem zip_member_problem(const zip_member& member, uint64_t limit = max_zip_member);

// Where a member's compressed data begins, from its local header: `header` holds the header's
// fixed part and the member's name after it (zip_local_header_size + name size bytes). A header
// that is not the member's, or whose data would run past the member's room, is damaged.
struct zip_data_place {
    uint64_t offset = 0;
    zip_problem problem;
};
zip_data_place zip_member_data(std::span<const uint8_t> header, const zip_member& member);

// The member's bytes from its compressed data `packed` (packed_size bytes), into `room`'s
// memory: inflated when deflated, checked against the directory's size and CRC.
struct zip_unpacked {
    byte_buffer bytes;  // empty unless unpacking succeeded
    zip_problem problem;
};
zip_unpacked unpack_zip_member(std::span<const uint8_t> packed, const zip_member& member,
                               byte_buffer room = {});

// Inflates raw deflate data to exactly `size` bytes into `room`'s memory: the build's inflate
// (zlib), or in a build without zlib our own (own_inflate), which gives the same bytes.
zip_unpacked inflate_raw(std::span<const uint8_t> packed, uint64_t size, byte_buffer room);

// The CRC-32 of zip archives (and gzip), of `bytes` following `crc` (0 to begin).
uint32_t zip_crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);

// An archive held whole in memory (the page holds its files so): its directory, found and read
// as from a file.
zip_directory read_zip_archive(std::span<const uint8_t> archive);

// A member of an archive held whole in memory, unpacked and checked.
zip_unpacked unpack_zip_member_in(std::span<const uint8_t> archive, const zip_member& member,
                                  byte_buffer room = {});
