/*
 * Turns the first bytes of a ROM and its total size into a list of warnings. check_rom joins the
 * steps: the header bytes are decoded once into a plain struct that also holds the complement they
 * ought to have, the header checks then compare fields of that struct, and the size check needs
 * only the number. Nothing is kept between calls.
 */
#include "rom_header.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <utility>

std::optional<cartridge_header> read_cartridge_header(std::span<const uint8_t> start) {
    // The fixed indexes below rely on this test: the highest one read is 0xbd, the last of the
    // 0xbe bytes required.
    if (start.size() < cartridge_header_end) {
        return std::nullopt;
    }
    // A field with no zero byte keeps its full size, because find then gives npos and substr takes
    // everything.
    auto text = [&](size_t from, size_t size) {
        std::string s(reinterpret_cast<const char*>(&start[from]), size);
        return s.substr(0, s.find('\0'));
    };
    cartridge_header header;
    header.title = text(0xa0, 12);
    header.game_code = text(0xac, 4);
    header.maker_code = text(0xb0, 2);
    header.fixed_byte = start[cartridge_fixed_offset];
    header.version = start[0xbc];
    header.complement = start[cartridge_complement_offset];
    // The sum of 0xa0-0xbc plus the complement plus 0x19 is 0 modulo 256.
    unsigned sum = 0x19;
    for (size_t i = 0xa0; i < cartridge_complement_offset; ++i) {
        sum += start[i];
    }
    // If the bytes add up to 0x200, sum is 0x219, its low byte 0x19 and the result 0xe7. A low
    // byte of 0 gives 0x100, which the cast wraps to 0.
    header.expected_complement = static_cast<uint8_t>(0x100 - (sum & 0xff));
    return header;
}

findings cartridge_header_findings(const cartridge_header& header) {
    findings out;
    if (header.fixed_byte != cartridge_fixed_value) {
        out.push_back(
            {finding_kind::rom_fixed_byte, finding_level::warning, cartridge_fixed_offset,
             header.fixed_byte, "",
             format_sentence("cartridge header: the fixed byte at 0xb2 is 0x%02x, not 0x96",
                             header.fixed_byte)});
    }
    if (header.complement != header.expected_complement) {
        out.push_back(
            {finding_kind::rom_complement, finding_level::warning, cartridge_complement_offset,
             header.complement, "",
             format_sentence("cartridge header: the complement check at 0xbd is 0x%02x, not "
                             "0x%02x",
                             header.complement, header.expected_complement)});
    }
    return out;
}

findings rom_size_findings(uint64_t rom_size) {
    findings out;
    if (rom_size % 4 != 0) {
        // The offset is the size itself, one past the last byte, and the value is the remainder:
        // 1026 bytes give 2.
        out.push_back(
            {finding_kind::rom_size, finding_level::warning, rom_size,
             static_cast<uint32_t>(rom_size % 4), "",
             format_sentence("the ROM size %" PRIu64
                             " is not a multiple of 4, so the records are not word-aligned",
                             rom_size)});
    }
    return out;
}

findings check_rom(std::span<const uint8_t> start, uint64_t rom_size) {
    findings out;
    // A short ROM gets one finding in place of the header checks, and its size is still checked
    // below.
    if (std::optional<cartridge_header> header = read_cartridge_header(start)) {
        out = cartridge_header_findings(*header);
    } else {
        out.push_back({finding_kind::rom_short, finding_level::warning, 0,
                       static_cast<uint32_t>(std::min<uint64_t>(rom_size, UINT32_MAX)), "",
                       format_sentence("the ROM is %" PRIu64
                                       " bytes, too short for a cartridge header (%zu bytes)",
                                       rom_size, cartridge_header_end)});
    }
    for (finding& f : rom_size_findings(rom_size)) {
        out.push_back(std::move(f));
    }
    return out;
}
