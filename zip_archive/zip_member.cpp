/*
 * Judges whether a member can be unpacked, unpacks it, checks its CRC and words problems for the
 * user. zip_member_problem looks at directory fields alone, so a caller can refuse a member before
 * fetching its data; unpack_zip_member repeats that test, then copies stored bytes or calls
 * inflate_raw, and accepts the result once zip_crc32 agrees with the directory. A zip_problem's
 * offset and value change meaning with its error, so zip_reason has to read them as the reporting
 * code set them.
 */
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "finding.hpp"
#include "zip_archive.hpp"

namespace {

// A deflated member's compressed data is never much larger than what it unpacks to (stored
// blocks add 5 bytes in 65,535); more than this is no real member.
uint64_t largest_packed(uint64_t size) {
    // A size of 16,000 allows 16,000 + 1,000 + 1,024 = 18,024 packed bytes; the constant leaves
    // room for small and empty members.
    return size + size / 16 + 1024;
}

// Slicing by eight: eight tables, one for each byte of a word, so that eight bytes take eight
// look-ups and no chain of shifts between them (several times a byte at a time).
constexpr std::array<std::array<uint32_t, 256>, 8> crc_tables = [] {
    std::array<std::array<uint32_t, 256>, 8> tables{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            // One bit of the reflected CRC-32 division, low bit first; eight rounds give the
            // remainder of the single byte n.
            c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
        }
        tables[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n) {
        for (size_t t = 1; t < 8; ++t) {
            // tables[t][n] is the effect of byte n followed by t zero bytes: the entry for t - 1
            // advanced by one more zero byte.
            tables[t][n] = tables[0][tables[t - 1][n] & 0xff] ^ (tables[t - 1][n] >> 8);
        }
    }
    return tables;
}();

}  // namespace

// crc is the result for the bytes before these, or 0 at the start. The inversions at both ends
// cancel between calls, so feeding data in pieces gives the same value as feeding it whole, and an
// empty span returns crc unchanged.
uint32_t zip_crc32(std::span<const uint8_t> bytes, uint32_t crc) {
    const auto& t = crc_tables;
    crc = ~crc;
    size_t i = 0;
    for (; bytes.size() - i >= 8; i += 8) {
        const uint8_t* b = bytes.data() + i;
        // Built byte by byte, so the host's byte order and the data's alignment do not matter.
        const uint32_t low =
            crc ^ (static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                   static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
        // The first byte has seven more after it in this block, hence table 7; the last has none,
        // hence table 0.
        crc = t[7][low & 0xff] ^ t[6][(low >> 8) & 0xff] ^ t[5][(low >> 16) & 0xff] ^
              t[4][low >> 24] ^ t[3][b[4]] ^ t[2][b[5]] ^ t[1][b[6]] ^ t[0][b[7]];
    }
    // The last 0 to 7 bytes: 20 bytes take two blocks and four single steps.
    for (; i < bytes.size(); ++i) {
        crc = t[0][(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);
    }
    return ~crc;
}

zip_problem zip_member_problem(const zip_member& member, uint64_t limit) {
    if ((member.flags & (zip_flag_encrypted | zip_flag_strong_encryption)) != 0) {
        return zip_problem{zip_error::encrypted};
    }
    if (member.method != zip_stored && member.method != zip_deflated) {
        return zip_problem{zip_error::method, 0, member.method};
    }
    // Has to pass before inflate_raw sizes its buffer from member.size.
    if (member.size > limit) {
        return zip_problem{zip_error::member_too_large, 0, member.size};
    }
    if ((member.method == zip_stored && member.packed_size != member.size) ||
        member.packed_size > largest_packed(member.size)) {
        return zip_problem{zip_error::damaged_local_header, member.header_offset};
    }
    return {};
}

// room lends its storage to the result and its old contents are dropped. When a problem is set,
// bytes comes back empty, so data that failed a check does not reach the caller.
zip_unpacked unpack_zip_member(std::span<const uint8_t> packed, const zip_member& member,
                               byte_buffer room) {
    zip_unpacked result;
    if ((result.problem = zip_member_problem(member))) {
        return result;
    }
    if (packed.size() != member.packed_size) {
        result.problem = zip_problem{zip_error::cut_data, packed.size()};
        return result;
    }
    if (member.method == zip_deflated) {
        result = inflate_raw(packed, member.size, std::move(room));
        if (result.problem) {
            result.bytes.clear();
            return result;
        }
    } else {
        result.bytes = std::move(room);
        resize_for_overwrite(result.bytes, packed.size());
        // An empty span may hold a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!packed.empty()) {
            std::memcpy(result.bytes.data(), packed.data(), packed.size());
        }
    }
    // An empty member is checked too: the CRC of no bytes is 0.
    if (uint32_t crc = zip_crc32(result.bytes); crc != member.crc) {
        result.bytes.clear();
        result.problem = zip_problem{zip_error::crc, 0, crc};
    }
    return result;
}

std::string zip_reason(const zip_problem& problem) {
    switch (problem.error) {
        case zip_error::none:
            return "";
        case zip_error::not_zip:
            return "not a zip archive (no zip directory at its end)";
        case zip_error::cut:
            return "a zip archive cut short: the directory at its end is missing";
        case zip_error::damaged_directory:
            return format_sentence(
                "a damaged zip archive: its directory is not valid at byte %" PRIu64,
                problem.offset);
        case zip_error::zip64:
            return "a ZIP64 archive (over 65,535 members or 4 GiB), which is not read";
        case zip_error::directory_too_large:
            return format_sentence("its zip directory is %" PRIu64 " bytes, more than %" PRIu64
                                   ", far more than any collection of games",
                                   problem.value, max_zip_directory);
        case zip_error::overlap:
            if (problem.value == problem.offset) {
                return format_sentence("a zip bomb: two of its members begin at byte %" PRIu64
                                       ", so their bytes unpack twice",
                                       problem.offset);
            }
            return format_sentence("a zip bomb: the member at byte %" PRIu64
                                   " overlaps the one at byte %" PRIu64
                                   ", so their bytes unpack twice",
                                   problem.value, problem.offset);
        case zip_error::games_too_large:
            return format_sentence("a zip bomb: its games would unpack to %" PRIu64
                                   " bytes in all, more than %" PRIu64,
                                   problem.value, max_zip_games_total);
        case zip_error::encrypted:
            return "encrypted in its zip archive (unpack it with its password first)";
        case zip_error::method:
            return format_sentence("compressed in its zip archive by method %" PRIu64
                                   ", which is not read (only stored and deflated members are)",
                                   problem.value);
        case zip_error::member_too_large:
            return format_sentence("in its zip archive it unpacks to %" PRIu64
                                   " bytes, more than %" PRIu64 ", far more than any game",
                                   problem.value, max_zip_member);
        case zip_error::damaged_local_header:
            return format_sentence(
                "damaged in its zip archive: the member's header at byte %" PRIu64
                " does not agree with the directory",
                problem.offset);
        case zip_error::damaged_data:
            return format_sentence("damaged in its zip archive at byte %" PRIu64
                                   " of its compressed data",
                                   problem.offset);
        case zip_error::cut_data:
            return "damaged in its zip archive: its compressed data ends before its end";
        // offset is a flag here: 1 when the output passed the directory's size, which value then
        // holds, and 0 when it fell short and value is the size reached. For a size of 500 the
        // sentence says more than 500 or, say, 480.
        case zip_error::wrong_size:
            return format_sentence("damaged in its zip archive: it unpacks to %s%" PRIu64
                                   " bytes, not the size its directory gives",
                                   problem.offset != 0 ? "more than " : "", problem.value);
        case zip_error::crc:
            return format_sentence(
                "damaged in its zip archive: what it unpacks to has CRC %08" PRIx32
                ", not the one its directory gives",
                static_cast<uint32_t>(problem.value));
    }
    return "";
}
