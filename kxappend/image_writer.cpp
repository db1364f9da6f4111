/*
 * Gathers small writes in a fixed buffer and passes large ones straight to the descriptor. Nothing
 * is flushed on destruction, so callers must end with flush() and check its result.
 */
#include "image_writer.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

int write_all(int fd, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        ssize_t written = ::write(fd, bytes, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // No progress and no errno: going on could loop forever.
        if (written == 0) {
            return EIO;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return 0;
}

image_writer::image_writer(int fd, size_t buffer_size) : fd_(fd), buffer_(buffer_size) {}

void image_writer::write_through(const uint8_t* bytes, size_t count) {
    if (error_ == 0) {
        error_ = write_all(fd_, bytes, count);
    }
}

void image_writer::write(std::span<const uint8_t> bytes) {
    if (error_ != 0 || bytes.empty()) {
        return;
    }
    if (bytes.size() > buffer_.size() - used_) {
        // Earlier bytes must go out first to keep the order. With 10 bytes in a 65536-byte buffer,
        // a write of 65530 flushes those 10 and is then buffered itself; one of 65536 bypasses the
        // buffer.
        flush();
        if (bytes.size() >= buffer_.size()) {
            write_through(bytes.data(), bytes.size());
            return;
        }
    }
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
}

void image_writer::write_zeros(size_t count) {
    static constexpr uint8_t zeros[4] = {};
    while (count > 0) {
        size_t n = std::min(count, sizeof zeros);
        write({zeros, n});
        count -= n;
    }
}

bool image_writer::flush() {
    if (used_ > 0) {
        write_through(buffer_.data(), used_);
        used_ = 0;
    }
    return error_ == 0;
}
