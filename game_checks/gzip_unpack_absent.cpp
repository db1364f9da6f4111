// A build without zlib: the page, which unpacks in the browser before the programs run, or a
// machine without zlib's headers. Every unpacking is unavailable here; what the page's browser
// found for some bytes comes in through gunzip_or_known.
#include <utility>

#include "gzip_unpack.hpp"

unpack_result gunzip(std::span<const uint8_t>, size_t, byte_buffer room) {
    unpack_result result;
    result.bytes = std::move(room);
    result.bytes.clear();
    result.error = unpack_error::unavailable;
    return result;
}
