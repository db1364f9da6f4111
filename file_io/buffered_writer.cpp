/*
 * Small writes gather in a buffer and go to the descriptor together. A piece too large for the
 * buffer goes straight out, after the bytes waiting ahead of it, so output keeps its order. Once
 * an error is kept, flushing only empties the buffer.
 */
#include "buffered_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "file_io.hpp"
#include "file_io_platform.hpp"

buffered_writer::buffered_writer(int fd, size_t buffer_size) : fd_(fd), buffer_(buffer_size) {}

void buffered_writer::write_through(std::span<const uint8_t> bytes) {
    if (error_ == 0) {
        error_ = write_all(fd_, bytes);
    }
}

void buffered_writer::write(std::span<const uint8_t> bytes) {
    if (error_ != 0 || bytes.empty()) {
        return;
    }
    if (bytes.size() > buffer_.size() - used_) {
        flush();
        if (bytes.size() >= buffer_.size()) {
            write_through(bytes);
            return;
        }
    }
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
}

void buffered_writer::write_zeros(size_t count) {
    static constexpr uint8_t zeros[64] = {};
    while (count > 0) {
        size_t n = std::min(count, sizeof zeros);
        write(std::span(zeros, n));
        count -= n;
    }
}

std::span<char> buffered_writer::room_after_flush(size_t count) {
    if (error_ != 0 || count > buffer_.size()) {
        return {};
    }
    if (count > buffer_.size() - used_ && !flush()) {
        return {};
    }
    return {reinterpret_cast<char*>(buffer_.data() + used_), count};
}

copy_result buffered_writer::write_with_copy(std::span<const uint8_t> head, int in, uint64_t size,
                                             const byte_observer& observe) {
    write(head);
    // The copy below writes to the descriptor itself, so the head must be out first and counted in
    // the position read next.
    if (!flush()) {
        return {};
    }
    int64_t end = seek_descriptor(fd_, 0, SEEK_CUR);
    if (end < 0) {
        error_ = errno;
        return {};
    }
    // With 100 bytes already out and a head of 30, the position is 130 and the piece starts at
    // 100.
    const uint64_t start = static_cast<uint64_t>(end) - head.size();
    copy_result copied =
        observe ? copy_buffered(in, fd_, size, observe) : copy_range(in, fd_, size);
    if (copied.write_error != 0) {
        error_ = copied.write_error;
    } else if (copied.read_error != 0 || copied.count < size) {
        error_ = truncate_at(fd_, start);
    }
    return copied;
}

bool buffered_writer::flush() {
    if (used_ > 0) {
        write_through(std::span(buffer_).first(used_));
        // Cleared even after a failed write, so that write() can still copy into the buffer
        // without overrunning it.
        used_ = 0;
    }
    return error_ == 0;
}
