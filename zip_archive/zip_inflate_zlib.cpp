/*
 * Unpacks one raw deflate stream with a single zlib call into a buffer sized from the directory,
 * then turns zlib's status and byte counts into a zip_problem. Running out of memory throws
 * instead, and bytes is empty whenever a problem is set.
 */
#include <zlib.h>

#include <new>
#include <utility>

#include "zip_archive.hpp"
#include "zlib_inflater.hpp"

zip_unpacked inflate_raw(std::span<const uint8_t> packed, uint64_t size, byte_buffer room) {
    zip_unpacked result;
    result.bytes = std::move(room);
    // One byte more than the directory gives, to see a member that unpacks to more. Both sizes
    // are bounded (max_zip_member) well below what inflate's counters hold.
    resize_for_overwrite(result.bytes, static_cast<size_t>(size) + 1);
    // Negative window bits make zlib expect raw deflate data without its own header and checksum,
    // as zip stores it; unpack_zip_member checks the CRC afterwards.
    zlib_inflater inflater(-MAX_WBITS);
    if (!inflater.ok()) {
        throw std::bad_alloc();
    }
    z_stream& z = inflater.stream();
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = result.bytes.data();
    z.avail_out = static_cast<uInt>(result.bytes.size());
    int status = inflate(&z, Z_FINISH);
    const uint64_t used = packed.size() - z.avail_in;
    const uint64_t made = result.bytes.size() - z.avail_out;
    if (status == Z_MEM_ERROR) {
        throw std::bad_alloc();
    }
    if (status == Z_DATA_ERROR || status == Z_NEED_DICT || status == Z_STREAM_ERROR) {
        result.problem = zip_problem{zip_error::damaged_data, used > 0 ? used - 1 : 0};
    } else if (made > size) {
        // Tested before the missing stream end, because filling the spare byte can stop inflate
        // short of Z_STREAM_END and would otherwise pass for cut data.
        result.problem = zip_problem{zip_error::wrong_size, 1, size};
    } else if (status != Z_STREAM_END) {
        result.problem = zip_problem{zip_error::cut_data, used};
    } else if (made != size) {
        result.problem = zip_problem{zip_error::wrong_size, 0, made};
    }
    if (result.problem) {
        result.bytes.clear();
    } else {
        result.bytes.resize(static_cast<size_t>(made));
    }
    return result;
}
