#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>
#include <utility>

#include "gzip_unpack.hpp"
#include "zlib_inflater.hpp"

unpack_result gunzip(std::span<const uint8_t> data, size_t limit, byte_buffer room) {
    unpack_result result;
    result.bytes = std::move(room);
    if (!is_gzip(data)) {
        result.error = unpack_error::damaged;
        result.bytes.clear();
        return result;
    }
    // The output grows as it fills, so a bound far above real sizes costs nothing up front; the
    // room handed in is used whole before it grows, and nothing in it is kept.
    const size_t first_size = std::max<size_t>(64 * 1024, data.size() * 4);
    resize_for_overwrite(result.bytes,
                         std::min(limit + 1, std::max(first_size, result.bytes.capacity())));
    size_t in_pos = 0;
    size_t out_pos = 0;
    auto failed = [&](unpack_error error, uint64_t offset) {
        result.error = error;
        result.offset = offset;
        result.bytes.clear();
        return std::move(result);
    };
    while (in_pos < data.size() && is_gzip(data.subspan(in_pos))) {
        zlib_inflater member(16 + MAX_WBITS);  // gzip wrapping only
        if (!member.ok()) {
            throw std::bad_alloc();
        }
        z_stream& z = member.stream();
        int status = Z_OK;
        while (status != Z_STREAM_END) {
            if (out_pos == result.bytes.size()) {
                if (result.bytes.size() > limit) {
                    return failed(unpack_error::too_large, in_pos);
                }
                // Grown without zero-filling the new part, which inflate overwrites.
                result.bytes.resize(std::min(limit + 1, result.bytes.size() * 2));
            }
            size_t in_left = data.size() - in_pos;
            size_t out_left = result.bytes.size() - out_pos;
            z.next_in = const_cast<Bytef*>(data.data() + in_pos);
            z.avail_in = static_cast<uInt>(std::min<size_t>(in_left, UINT_MAX));
            z.next_out = result.bytes.data() + out_pos;
            z.avail_out = static_cast<uInt>(std::min<size_t>(out_left, UINT_MAX));
            status = inflate(&z, Z_NO_FLUSH);
            in_pos += static_cast<size_t>(z.next_in - (data.data() + in_pos));
            out_pos += static_cast<size_t>(z.next_out - (result.bytes.data() + out_pos));
            if (status == Z_MEM_ERROR) {
                throw std::bad_alloc();
            }
            if (status == Z_DATA_ERROR || status == Z_NEED_DICT || status == Z_STREAM_ERROR) {
                // The last byte read: where the damage showed.
                return failed(unpack_error::damaged, in_pos > 0 ? in_pos - 1 : 0);
            }
            if ((status == Z_BUF_ERROR || status == Z_OK) && in_pos == data.size() &&
                out_pos < result.bytes.size()) {
                // All input taken, room left for output, and still not at the end.
                return failed(unpack_error::cut, in_pos);
            }
        }
        if (out_pos > limit) {
            return failed(unpack_error::too_large, in_pos);
        }
    }
    // Cut back to what was unpacked; the memory stays for the next state.
    result.bytes.resize(out_pos);
    note_trailing_bytes(result, data, in_pos);
    return result;
}
