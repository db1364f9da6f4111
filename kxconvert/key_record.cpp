#include "key_record.hpp"

#include <algorithm>
#include <cstring>

namespace {

// Blank, tab, line feed, vertical tab, form feed, carriage return.
bool is_white(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

bool record_reader::refill() {
    pos_ = 0;
    end_ = std::fread(buffer_, 1, sizeof buffer_, in_);
    return end_ > 0;
}

record_status record_reader::read_string(std::string& out) {
    out.clear();
    for (;;) {
        if (pos_ == end_ && !refill()) {
            return std::ferror(in_) ? record_status::read_error : record_status::truncated;
        }
        const void* nul = std::memchr(buffer_ + pos_, 0, end_ - pos_);
        size_t stop = nul != nullptr
                          ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - buffer_)
                          : end_;
        out.append(reinterpret_cast<const char*>(buffer_ + pos_), stop - pos_);
        if (nul != nullptr) {
            pos_ = stop + 1;
            return record_status::complete;
        }
        pos_ = end_;
    }
}

record_status record_reader::next(key_record& record) {
    unsigned char fixed[key_record_fixed_size];
    size_t got = 0;
    while (got < sizeof fixed) {
        if (pos_ == end_ && !refill()) {
            if (std::ferror(in_)) {
                return record_status::read_error;
            }
            return got == 0 ? record_status::end : record_status::truncated;
        }
        size_t n = std::min(sizeof fixed - got, end_ - pos_);
        std::memcpy(fixed + got, buffer_ + pos_, n);
        got += n;
        pos_ += n;
    }
    for (size_t i = 0; i < key_record_key_count; ++i) {
        record.keys[i] = static_cast<uint16_t>(fixed[2 * i] | fixed[2 * i + 1] << 8);
    }
    if (record_status s = read_string(record.title); s != record_status::complete) {
        return s;
    }
    return read_string(record.name);
}

namespace {

// " 0x" and two lower-case hex digits for every byte value: the common key field.
struct short_fields {
    char text[256][5];
    constexpr short_fields() : text{} {
        const char hex[] = "0123456789abcdef";
        for (int v = 0; v < 256; ++v) {
            text[v][0] = ' ';
            text[v][1] = '0';
            text[v][2] = 'x';
            text[v][3] = hex[v >> 4];
            text[v][4] = hex[v & 0xf];
        }
    }
};
constexpr short_fields key_fields;

}  // namespace

void format_key_line(const key_record& record, std::string& line) {
    static constexpr char hex[] = "0123456789abcdef";
    char fields[key_record_key_count * 7 + 1];  // " 0x" and up to four digits each, line feed
    char* p = fields;
    for (uint16_t key : record.keys) {
        if (key < 0x100) {
            std::memcpy(p, key_fields.text[key], 5);
            p += 5;
            continue;
        }
        p[0] = ' ';
        p[1] = '0';
        p[2] = 'x';
        p += 3;
        for (int d = key >= 0x1000 ? 3 : 2; d >= 0; --d) {
            *p++ = hex[(key >> (4 * d)) & 0xf];
        }
    }
    *p++ = '\n';
    const size_t name_size = record.name.size();
    const size_t column = std::max<size_t>(name_size, 32);  // padded, never cut
    const size_t fields_size = static_cast<size_t>(p - fields);
    line.resize(column + fields_size);
    char* out = line.data();
    std::memcpy(out, record.name.data(), name_size);
    std::memset(out + name_size, ' ', column - name_size);
    std::memcpy(out + column, fields, fields_size);
}

bool name_is_empty(const std::string& name) {
    return name.empty();
}

bool name_is_misread(const std::string& name) {
    if (!name.empty() && name[0] == '#') {
        return true;
    }
    bool white = false;
    for (char c : name) {
        white |= is_white(c);  // no early exit: the loop stays branch-free and vectorises
    }
    return white;
}
