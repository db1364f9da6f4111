// Any bytes as a zip archive: the CRC is the same in pieces; the directory is refused with a reason
// or places every member inside the archive, no two sharing bytes; each member unpacks to exactly
// its size and CRC or is refused with a reason, never past its bound.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "zip_archive.hpp"

namespace {

// Members are unpacked up to this size, so that each input runs quickly.
constexpr uint64_t fuzz_member_limit = 1024 * 1024;

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> archive(data, size);
    // The CRC taken in two pieces, split anywhere, is the CRC of the whole.
    const size_t split = size / 3;
    check(zip_crc32(archive.subspan(split), zip_crc32(archive.first(split))) == zip_crc32(archive));
    zip_directory directory = read_zip_archive(archive);
    check(zip_reason(directory.problem).empty() == !directory.problem);
    if (directory.problem) {
        check(directory.members.empty());
        return 0;
    }
    std::vector<const zip_member*> by_offset;
    for (const zip_member& m : directory.members) {
        check(m.header_offset <= size && m.room <= size - m.header_offset);
        check(zip_local_header_size + m.name.size() + m.packed_size <= m.room);
        by_offset.push_back(&m);
    }
    std::sort(by_offset.begin(), by_offset.end(), [](const zip_member* a, const zip_member* b) {
        return a->header_offset < b->header_offset;
    });
    for (size_t i = 1; i < by_offset.size(); ++i) {
        check(by_offset[i - 1]->header_offset + by_offset[i - 1]->room <=
              by_offset[i]->header_offset);
    }
    byte_buffer room;
    for (const zip_member& m : directory.members) {
        if (zip_member_problem(m, fuzz_member_limit).error == zip_error::member_too_large) {
            continue;
        }
        zip_unpacked got = unpack_zip_member_in(archive, m, std::move(room));
        check(zip_reason(got.problem).empty() == !got.problem);
        if (got.problem) {
            check(got.bytes.empty());
        } else {
            check(got.bytes.size() == m.size && zip_crc32(got.bytes) == m.crc);
        }
        room = std::move(got.bytes);
    }
    return 0;
}
