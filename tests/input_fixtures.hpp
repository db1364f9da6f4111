#pragma once

#include <zlib.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "uef_builder.hpp"

// Inputs shaped like the real ones, made from bytes: a Model B save state, a DFS disc image, a
// ROM with a cartridge header, and gzip-compressed data.

// Chunks as the desktop emulator writes them for a Model B: machine, CPU, memory, both VIAs,
// video, and chunks the image drops. `machine` and `second_processor` go into chunk 0x046a.
inline bytes model_b_state(uint8_t machine = 0, uint8_t second_processor = 0) {
    return uef_builder()
        .chunk(0x046c, counting_bytes(16, 0))
        .chunk(0x046a, {machine, 0, second_processor, 0, 0, 0, 0, 0})
        .chunk(0x0460, counting_bytes(16, 0x50))
        .chunk(0x0461, counting_bytes(4, 0))
        .chunk(0x0462, counting_bytes(32768, 0x70))
        .chunk(0x0464, counting_bytes(300, 0))
        .chunk(0x0467, counting_bytes(22, 0x10))
        .chunk(0x0467, counting_bytes(22, 0x30))
        .chunk(0x0468, counting_bytes(47, 0x90))
        .chunk(0x046b, counting_bytes(30, 0))
        .data();
}

struct disc_file_fixture {
    std::string name;  // up to 7 characters, in directory $
    uint32_t length;
    uint32_t start_sector;
};

// A single-sided DFS image of `size` bytes: its catalogue in the first two sectors, the rest
// counting bytes. `title` may be up to 12 characters.
inline bytes dfs_image(const std::string& title, unsigned boot_option, unsigned sectors,
                       const std::vector<disc_file_fixture>& files, size_t size) {
    bytes image = counting_bytes(size < 512 ? 512 : size, 0x40);
    std::fill(image.begin(), image.begin() + 512, 0);
    for (size_t i = 0; i < 12; ++i) {
        uint8_t c = i < title.size() ? static_cast<uint8_t>(title[i]) : 0;
        image[i < 8 ? i : 0x100 + i - 8] = c;
    }
    image[0x105] = static_cast<uint8_t>(files.size() * 8);
    image[0x106] = static_cast<uint8_t>(boot_option << 4 | (sectors >> 8 & 3));
    image[0x107] = static_cast<uint8_t>(sectors);
    for (size_t f = 0; f < files.size(); ++f) {
        uint8_t* name = &image[8 + 8 * f];
        for (size_t i = 0; i < 7; ++i) {
            name[i] = i < files[f].name.size() ? static_cast<uint8_t>(files[f].name[i]) : ' ';
        }
        name[7] = '$';
        uint8_t* entry = &image[0x108 + 8 * f];
        entry[0] = 0x00;  // load address 0x1900
        entry[1] = 0x19;
        entry[2] = 0x23;  // exec address 0x8023
        entry[3] = 0x80;
        entry[4] = static_cast<uint8_t>(files[f].length);
        entry[5] = static_cast<uint8_t>(files[f].length >> 8);
        entry[6] = static_cast<uint8_t>((files[f].length >> 16 & 3) << 4 |
                                        (files[f].start_sector >> 8 & 3));
        entry[7] = static_cast<uint8_t>(files[f].start_sector);
    }
    image.resize(size);
    return image;
}

// A ROM of `size` bytes whose cartridge header is valid, then changed as asked.
inline bytes rom_with_header(size_t size, bool good_fixed_byte = true,
                             bool good_complement = true) {
    bytes rom = counting_bytes(size, 0);
    if (size < 0xbe) {
        return rom;
    }
    const char title[] = "KESTRIXTEST\0AKXE01";
    for (size_t i = 0; i < 18; ++i) {
        rom[0xa0 + i] = static_cast<uint8_t>(title[i]);
    }
    rom[0xb2] = good_fixed_byte ? 0x96 : 0x97;
    unsigned sum = 0x19;
    for (size_t i = 0xa0; i < 0xbd; ++i) {
        sum += rom[i];
    }
    rom[0xbd] = static_cast<uint8_t>(0x100 - (sum & 0xff) + (good_complement ? 0 : 1));
    return rom;
}

// The data deflated by zlib with the given level and strategy: gzip-wrapped (16 + MAX_WBITS),
// with the optional header fields when `fields` is set, or raw as zip archives hold it
// (-MAX_WBITS).
inline bytes deflate_bytes(const bytes& data, int window_bits, int level = 9,
                           int strategy = Z_DEFAULT_STRATEGY, bool fields = false) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, window_bits, 9, strategy) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    gz_header header{};
    std::string name = "maze.uef";
    std::string comment = "a comment";
    bytes extra = {'K', 'X', 2, 0, 7, 9};
    if (fields) {
        header.name = reinterpret_cast<Bytef*>(name.data());
        header.comment = reinterpret_cast<Bytef*>(comment.data());
        header.extra = extra.data();
        header.extra_len = static_cast<uInt>(extra.size());
        header.hcrc = 1;
        deflateSetHeader(&z, &header);
    }
    bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 128);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int status = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (status != Z_STREAM_END) {
        throw std::runtime_error("deflate");
    }
    return out;
}

// The data as one gzip member written by zlib with the given level and strategy.
inline bytes gzip_member(const bytes& data, int level, int strategy, bool fields) {
    return deflate_bytes(data, 16 + MAX_WBITS, level, strategy, fields);
}

// The data gzip-compressed, as one member.
inline bytes gzip_bytes(const bytes& data) {
    return deflate_bytes(data, 16 + MAX_WBITS);
}
