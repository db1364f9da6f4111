// A build without zlib: the page, whose browser unpacks, or a machine without zlib's headers.
// Stored members are read as everywhere; a deflated one is refused with that reason.
#include "zip_archive.hpp"

zip_unpacked inflate_raw(std::span<const uint8_t>, uint64_t, byte_buffer room) {
    zip_unpacked result;
    result.bytes = std::move(room);
    result.bytes.clear();
    result.problem = zip_problem{zip_error::unavailable};
    return result;
}
