#pragma once

#include <zlib.h>

#include <optional>
#include <string>
#include <vector>

#include "input_fixtures.hpp"
#include "test_support.hpp"

// Zip archives written from bytes, as archivers write them, with the faults the reader must
// refuse: a wrong CRC, encryption, other methods, members that share their bytes.

struct zip_entry {
    std::string name;
    bytes data;
    uint16_t method = 8;  // 0 stored, 8 deflated; any other is written stored, as that method
    uint16_t flags = 0;
    std::optional<uint32_t> crc = std::nullopt;  // the data's own unless given
    // Sizes and CRC left out of the local header and written after the data (flag 8), as
    // archivers writing to a pipe do.
    bool descriptor = false;
    // Faults: a size other than the data's, compressed bytes other than the data's, another name
    // in the local header than in the directory.
    std::optional<uint32_t> size = std::nullopt;
    std::optional<bytes> packed = std::nullopt;
    std::optional<std::string> local_name = std::nullopt;
};

inline uint32_t crc_of(const bytes& data) {
    return static_cast<uint32_t>(::crc32(0, data.data(), static_cast<uInt>(data.size())));
}

class zip_builder {
  public:
    zip_builder& add(zip_entry entry) {
        entries_.push_back(std::move(entry));
        return *this;
    }
    zip_builder& add(const std::string& name, const bytes& data, uint16_t method = 8) {
        return add(zip_entry{name, data, method});
    }
    zip_builder& folder(const std::string& name) { return add(zip_entry{name + "/", {}, 0}); }
    // A second directory entry for the member at `index`, under another name, with no bytes of
    // its own: the overlap of a zip bomb.
    zip_builder& again(size_t index, const std::string& name) {
        repeats_.push_back({index, name});
        return *this;
    }
    zip_builder& comment(const std::string& text) {
        comment_ = text;
        return *this;
    }

    bytes data() const {
        bytes out;
        bytes central;
        std::vector<size_t> offsets;
        std::vector<bytes> packed_data;
        for (const zip_entry& e : entries_) {
            bytes packed = e.packed        ? *e.packed
                           : e.method == 8 ? deflate_bytes(e.data, -MAX_WBITS)
                                           : e.data;
            const uint32_t size = e.size.value_or(static_cast<uint32_t>(e.data.size()));
            const std::string& local_name = e.local_name.value_or(e.name);
            uint32_t crc = e.crc.value_or(crc_of(e.data));
            offsets.push_back(out.size());
            uint16_t flags = static_cast<uint16_t>(e.flags | (e.descriptor ? 8 : 0));
            put32(out, 0x04034b50);
            put16(out, 20);
            put16(out, flags);
            put16(out, e.method);
            put16(out, 0);
            put16(out, 0x21);
            put32(out, e.descriptor ? 0 : crc);
            put32(out, e.descriptor ? 0 : static_cast<uint32_t>(packed.size()));
            put32(out, e.descriptor ? 0 : size);
            put16(out, static_cast<uint16_t>(local_name.size()));
            put16(out, 0);
            out.insert(out.end(), local_name.begin(), local_name.end());
            out.insert(out.end(), packed.begin(), packed.end());
            if (e.descriptor) {
                put32(out, 0x08074b50);
                put32(out, crc);
                put32(out, static_cast<uint32_t>(packed.size()));
                put32(out, size);
            }
            central_entry(central, e, e.name, flags, crc, packed.size(), offsets.back());
            packed_data.push_back(std::move(packed));
        }
        for (const auto& [index, name] : repeats_) {
            const zip_entry& e = entries_[index];
            central_entry(central, e, name, e.flags, e.crc.value_or(crc_of(e.data)),
                          packed_data[index].size(), offsets[index]);
        }
        const size_t directory_offset = out.size();
        out.insert(out.end(), central.begin(), central.end());
        const uint16_t count = static_cast<uint16_t>(entries_.size() + repeats_.size());
        put32(out, 0x06054b50);
        put16(out, 0);
        put16(out, 0);
        put16(out, count);
        put16(out, count);
        put32(out, static_cast<uint32_t>(central.size()));
        put32(out, static_cast<uint32_t>(directory_offset));
        put16(out, static_cast<uint16_t>(comment_.size()));
        out.insert(out.end(), comment_.begin(), comment_.end());
        return out;
    }

  private:
    static void put16(bytes& out, uint16_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    static void put32(bytes& out, uint32_t v) {
        put16(out, static_cast<uint16_t>(v));
        put16(out, static_cast<uint16_t>(v >> 16));
    }
    static void central_entry(bytes& central, const zip_entry& e, const std::string& name,
                              uint16_t flags, uint32_t crc, size_t packed, size_t offset) {
        put32(central, 0x02014b50);
        put16(central, 0x031e);
        put16(central, 20);
        put16(central, flags);
        put16(central, e.method);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, static_cast<uint32_t>(packed));
        put32(central, e.size.value_or(static_cast<uint32_t>(e.data.size())));
        put16(central, static_cast<uint16_t>(name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, static_cast<uint32_t>(offset));
        central.insert(central.end(), name.begin(), name.end());
    }

    std::vector<zip_entry> entries_;
    std::vector<std::pair<size_t, std::string>> repeats_;
    std::string comment_;
};
