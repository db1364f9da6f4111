// A build without zlib: the page, which unpacks in the browser before the programs run, or a
// machine without zlib's headers.
#include "gzip_unpack.hpp"

unpack_result gunzip(std::span<const uint8_t>, size_t) {
    unpack_result result;
    result.error = unpack_error::unavailable;
    return result;
}
