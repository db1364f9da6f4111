#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>

#include "gzip_unpack.hpp"

namespace {

// FNV-1a over the bytes: with their size, what tells one compressed file from another.
uint64_t hash_of(std::span<const uint8_t> data) {
    uint64_t hash = 0xcbf29ce484222325u;
    for (uint8_t byte : data) {
        hash = (hash ^ byte) * 0x100000001b3u;
    }
    return hash;
}

}  // namespace

void remember_unpack_failure(unpack_failures& known, std::span<const uint8_t> data,
                             unpack_error error, uint64_t offset) {
    uint64_t hash = hash_of(data);
    std::erase_if(known,
                  [&](const unpack_failure& f) { return f.size == data.size() && f.hash == hash; });
    known.push_back({data.size(), hash, error, offset});
}

const unpack_failure* known_unpack_failure(const unpack_failures& known,
                                           std::span<const uint8_t> data) {
    if (known.empty()) {
        return nullptr;
    }
    uint64_t hash = hash_of(data);
    auto found = std::find_if(known.begin(), known.end(), [&](const unpack_failure& f) {
        return f.size == data.size() && f.hash == hash;
    });
    return found != known.end() ? &*found : nullptr;
}

unpack_result gunzip_or_known(std::span<const uint8_t> data, const unpack_failures& known,
                              size_t limit, byte_buffer room) {
    unpack_result result = gunzip(data, limit, std::move(room));
    if (result.error == unpack_error::unavailable) {
        if (const unpack_failure* failed = known_unpack_failure(known, data)) {
            result.error = failed->error;
            result.offset = failed->offset;
        }
    }
    return result;
}

bool is_gzip(std::span<const uint8_t> data) {
    return data.size() >= 2 && data[0] == 0x1f && data[1] == 0x8b;
}

std::string unpack_reason(const unpack_result& result, size_t limit) {
    char text[256];
    switch (result.error) {
        case unpack_error::none:
            return "";
        case unpack_error::damaged:
            std::snprintf(text, sizeof text,
                          "gzip-compressed, and damaged at byte %" PRIu64 " of the compressed data",
                          result.offset);
            return text;
        case unpack_error::cut:
            std::snprintf(
                text, sizeof text,
                "gzip-compressed, and cut short: the compressed data ends at byte %" PRIu64
                " before its end",
                result.offset);
            return text;
        case unpack_error::too_large:
            std::snprintf(text, sizeof text,
                          "gzip-compressed, and it unpacks to more than %zu bytes, far more than "
                          "any save state",
                          limit);
            return text;
        case unpack_error::unavailable:
            return "gzip-compressed, and this build cannot unpack it (unpack it first)";
    }
    return "";
}
