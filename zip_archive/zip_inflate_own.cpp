// A build without zlib (the page's, or a machine without zlib's headers) inflates a deflated
// member with the inflate of its own that gzip unpacking uses there, giving zlib's bytes.
#include <utility>

#include "gzip_unpack.hpp"
#include "zip_archive.hpp"

zip_unpacked inflate_raw(std::span<const uint8_t> packed, uint64_t size, byte_buffer room) {
    // Bounded by one byte more than the directory gives, to see a member that unpacks to more.
    unpack_result unpacked = own_inflate(packed, static_cast<size_t>(size), std::move(room));
    zip_unpacked result;
    switch (unpacked.error) {
        case unpack_error::none:
            if (unpacked.bytes.size() > size) {
                result.problem = zip_problem{zip_error::wrong_size, 1, size};
            } else if (unpacked.bytes.size() != size) {
                result.problem = zip_problem{zip_error::wrong_size, 0, unpacked.bytes.size()};
            }
            break;
        case unpack_error::too_large:
            result.problem = zip_problem{zip_error::wrong_size, 1, size};
            break;
        case unpack_error::cut:
            result.problem = zip_problem{zip_error::cut_data, unpacked.offset};
            break;
        case unpack_error::damaged:
            result.problem = zip_problem{zip_error::damaged_data, unpacked.offset};
            break;
    }
    result.bytes = std::move(unpacked.bytes);
    if (result.problem) {
        result.bytes.clear();
    }
    return result;
}
