#pragma once

// Only for the builds that have zlib.
#include <zlib.h>

// One zlib inflate stream, ended whatever way the unpacking ends. `window_bits` as
// inflateInit2 takes them: 16 + MAX_WBITS for gzip, -MAX_WBITS for raw deflate (zip members).
class zlib_inflater {
  public:
    explicit zlib_inflater(int window_bits) { ok_ = inflateInit2(&stream_, window_bits) == Z_OK; }
    ~zlib_inflater() {
        if (ok_) {
            inflateEnd(&stream_);
        }
    }
    zlib_inflater(const zlib_inflater&) = delete;
    zlib_inflater& operator=(const zlib_inflater&) = delete;
    bool ok() const { return ok_; }
    z_stream& stream() { return stream_; }

  private:
    z_stream stream_{};
    bool ok_ = false;
};
