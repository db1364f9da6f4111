/*
 * Reads key records one after another through a window, pos_ to end_, that refill() replaces once
 * it is used up, from a descriptor or a memory block alike. next() takes the fixed bytes, then
 * calls read_string() twice, first to pass over the title and then to take the name. Input that
 * runs out before a record's first byte is the end; anywhere later the record is truncated.
 */
#include "key_record.hpp"

#include <algorithm>
#include <cstring>

#include "file_io.hpp"

bool record_reader::refill() {
    if (fd_ < 0) {
        // The memory is one block, handed over once.
        pos_ = memory_.data();
        end_ = memory_.data() + memory_.size();
        // Emptied so that the next call sets an empty window and reports the end instead of
        // serving the same bytes again.
        memory_ = {};
        return pos_ != end_;
    }
    io_result got = read_some(fd_, buffer_);
    error_ = got.error;
    pos_ = buffer_.data();
    end_ = buffer_.data() + got.count;
    return got.count > 0;
}

record_status record_reader::read_string(key_record* record, uint64_t& size) {
    size = 0;
    bool gathering = false;  // the name spans reads: it is gathered in the record's storage
    for (;;) {
        if (pos_ == end_ && !refill()) {
            return error_ != 0 ? record_status::read_error : record_status::truncated;
        }
        const auto* nul = static_cast<const uint8_t*>(std::memchr(pos_, 0, end_ - pos_));
        const uint8_t* stop = nul != nullptr ? nul : end_;
        std::string_view piece(reinterpret_cast<const char*>(pos_),
                               static_cast<size_t>(stop - pos_));
        size += piece.size();
        if (record != nullptr) {
            if (!gathering && nul != nullptr) {
                record->name = piece;  // the common case: the whole name in the buffer
            } else {
                if (!gathering) {
                    record->name_storage.clear();
                    gathering = true;
                }
                record->name_storage.append(piece);
                // The view is set again after each append, because appending may move the storage.
                record->name = record->name_storage;
            }
        }
        if (nul != nullptr) {
            pos_ = nul + 1;
            return record_status::complete;
        }
        // No NUL in this window: marking it used up makes the next pass refill it.
        pos_ = end_;
    }
}

record_status record_reader::next(key_record& record) {
    uint8_t buffered[key_record_fixed_size];
    const uint8_t* fixed = pos_;
    size_t got = 0;
    if (static_cast<size_t>(end_ - pos_) >= key_record_fixed_size) {
        pos_ += key_record_fixed_size;  // the common case: read in place
        got = key_record_fixed_size;
    } else {
        fixed = buffered;
    }
    // Has work only when the window held less than the fixed part. With 10 bytes left, the first
    // pass copies 10 and, after a refill that brings enough, the second copies the other 18.
    while (got < key_record_fixed_size) {
        if (pos_ == end_ && !refill()) {
            if (error_ != 0) {
                return record_status::read_error;
            }
            return got == 0 ? record_status::end : record_status::truncated;
        }
        size_t n = std::min(key_record_fixed_size - got, static_cast<size_t>(end_ - pos_));
        std::memcpy(buffered + got, pos_, n);
        got += n;
        pos_ += n;
    }
    for (size_t i = 0; i < keycfg_key_count; ++i) {
        // Low byte first: the bytes 0x34 0x12 give 0x1234.
        record.keys[i] = static_cast<uint16_t>(fixed[2 * i] | fixed[2 * i + 1] << 8);
    }
    // Cleared before the title is read, so a record cut short there does not show the previous
    // record's name.
    record.name = {};
    if (record_status s = read_string(nullptr, record.title_size); s != record_status::complete) {
        return s;
    }
    uint64_t name_size = 0;
    return read_string(&record, name_size);
}
