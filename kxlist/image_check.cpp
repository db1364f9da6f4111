#include "image_check.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "byte_order.hpp"
#include "uef_format.hpp"

namespace {

std::string format(const char* pattern, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// A kept save state: the container header, then kept chunks that fill the data exactly.
void check_uef_data(std::span<const uint8_t> data, size_t number, image_report& report) {
    if (data.size() < uef_header_size ||
        std::memcmp(data.data(), uef_identifier, uef_identifier_size) != 0) {
        report.problems.push_back(
            format("record %zu: save-state data does not begin with \"UEF File!\"", number));
        return;
    }
    size_t pos = uef_header_size;
    while (pos < data.size()) {
        if (data.size() - pos < uef_chunk_header_size) {
            report.problems.push_back(
                format("record %zu: %zu stray bytes after the last save-state chunk", number,
                       data.size() - pos));
            return;
        }
        uint16_t id = get_le16(&data[pos]);
        uint32_t length = get_le32(&data[pos + 2]);
        if (length > data.size() - pos - uef_chunk_header_size) {
            report.problems.push_back(format(
                "record %zu: save-state chunk 0x%04x at data offset %zu runs past the record",
                number, id, pos));
            return;
        }
        if (!is_kept_uef_chunk(id)) {
            report.problems.push_back(format(
                "record %zu: save-state chunk 0x%04x is not one the image keeps", number, id));
        }
        pos += uef_chunk_header_size + length;
    }
}

}  // namespace

std::string trimmed_name(const game_header& header) {
    std::string name = header_name(header);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

std::string printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += format("\\x%02x", c);
        }
    }
    return out;
}

image_report check_image(std::span<const uint8_t> image, uint64_t rom_size) {
    image_report report;
    report.image_size = image.size();
    if (rom_size < 4) {
        report.problems.push_back("the ROM size must be at least 4 bytes");
        return report;
    }
    if (rom_size % 4 != 0) {
        report.warnings.push_back(format("the ROM size %" PRIu64
                                         " is not a multiple of 4, so the records are not "
                                         "word-aligned",
                                         rom_size));
    }
    if (image.size() > gba_cartridge_size) {
        report.problems.push_back(
            format("the image is %zu bytes, too large for a GBA cartridge "
                   "(at most %" PRIu64 " bytes)",
                   image.size(), gba_cartridge_size));
    }
    if (image.size() < rom_size) {
        report.problems.push_back(format("the image is %zu bytes, shorter than the ROM (%" PRIu64
                                         " bytes)",
                                         image.size(), rom_size));
        return report;
    }
    report.uef_count = get_le16(&image[rom_size - 4]);
    report.disc_count = get_le16(&image[rom_size - 2]);

    uint64_t pos = rom_size;
    for (size_t number = 1; pos < image.size(); ++number) {
        uint64_t left = image.size() - pos;
        if (left < game_header_size) {
            report.problems.push_back(format("%" PRIu64 " bytes at offset %" PRIu64
                                             " after the last record do not form a record",
                                             left, pos));
            break;
        }
        game_header header = decode_game_header(
            std::span<const uint8_t, game_header_size>(&image[pos], game_header_size));
        uint64_t data_offset = pos + game_header_size;
        if (header.length > image.size() - data_offset) {
            report.problems.push_back(format("record %zu at offset %" PRIu64
                                             ": its length %u runs past the end of the image",
                                             number, pos, header.length));
            break;
        }
        if (header.name_end != 0 || header.reserved != 0) {
            report.problems.push_back(format(
                "record %zu at offset %" PRIu64 ": reserved bytes are not zero", number, pos));
        }
        std::span<const uint8_t> data = image.subspan(data_offset, header.length);
        if (header.type == game_type_disc_image) {
            ++report.disc_found;
        } else if (header.type == game_type_uef_state) {
            ++report.uef_found;
            check_uef_data(data, number, report);
        } else {
            report.problems.push_back(format("record %zu at offset %" PRIu64 ": unknown type %u",
                                             number, pos, header.type));
        }
        report.records.push_back({number, pos, header, data_offset});

        // Alignment counts from the first record.
        uint64_t end = data_offset + header.length;
        uint32_t padding = alignment_bytes(end - rom_size);
        if (padding > image.size() - end) {
            report.problems.push_back(
                format("record %zu: its alignment bytes run past the end of the image", number));
            break;
        }
        for (uint32_t i = 0; i < padding; ++i) {
            if (image[end + i] != 0) {
                report.problems.push_back(
                    format("record %zu: alignment bytes are not zero", number));
                break;
            }
        }
        pos = end + padding;
    }

    if (report.uef_count != report.uef_found || report.disc_count != report.disc_found) {
        report.problems.push_back(format(
            "the count fields say %u save states and %u disc images, the image holds %zu and %zu",
            report.uef_count, report.disc_count, report.uef_found, report.disc_found));
    }
    return report;
}
