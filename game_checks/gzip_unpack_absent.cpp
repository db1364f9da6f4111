// A build without zlib: the page, which unpacks in the browser before the programs run, or a
// machine without zlib's headers. When the page's browser cannot unpack some bytes, the page
// says how it failed (remember_unpack_failure), and unpacking those bytes here gives that
// failure, so that it is worded as zlib's would be.
#include <algorithm>
#include <utility>
#include <vector>

#include "gzip_unpack.hpp"

namespace {

struct remembered_failure {
    size_t size;
    uint64_t hash;
    unpack_error error;
    uint64_t offset;
};

std::vector<remembered_failure>& remembered() {
    static std::vector<remembered_failure> failures;
    return failures;
}

// FNV-1a over the bytes: with their size, what tells one compressed file from another.
uint64_t hash_of(std::span<const uint8_t> data) {
    uint64_t hash = 0xcbf29ce484222325u;
    for (uint8_t byte : data) {
        hash = (hash ^ byte) * 0x100000001b3u;
    }
    return hash;
}

}  // namespace

void remember_unpack_failure(std::span<const uint8_t> data, unpack_error error, uint64_t offset) {
    uint64_t hash = hash_of(data);
    std::vector<remembered_failure>& failures = remembered();
    std::erase_if(failures, [&](const remembered_failure& f) {
        return f.size == data.size() && f.hash == hash;
    });
    failures.push_back({data.size(), hash, error, offset});
}

unpack_result gunzip(std::span<const uint8_t> data, size_t, byte_buffer room) {
    unpack_result result;
    result.bytes = std::move(room);
    result.bytes.clear();
    result.error = unpack_error::unavailable;
    const std::vector<remembered_failure>& failures = remembered();
    if (!failures.empty()) {
        uint64_t hash = hash_of(data);
        for (const remembered_failure& f : failures) {
            if (f.size == data.size() && f.hash == hash) {
                result.error = f.error;
                result.offset = f.offset;
            }
        }
    }
    return result;
}
