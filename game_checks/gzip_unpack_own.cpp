// A build without zlib unpacks with our own gunzip.
#include <utility>

#include "gzip_unpack.hpp"

unpack_result gunzip(std::span<const uint8_t> data, size_t limit, byte_buffer room) {
    return own_gunzip(data, limit, std::move(room));
}
