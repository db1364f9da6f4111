#include "listing.hpp"

#include <cinttypes>
#include <cstdio>

#include "printable.hpp"

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// `value` in decimal, right-aligned in `width` columns (never cut).
void append_number(std::string& out, uint64_t value, size_t width) {
    char digits[20];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (width > n) {
        out.append(width - n, ' ');
    }
    while (n > 0) {
        out.push_back(digits[--n]);
    }
}

void append_padded(std::string& out, std::string_view text, size_t width) {
    out.append(text);
    if (width > text.size()) {
        out.append(width - text.size(), ' ');
    }
}

const char* type_name(uint8_t type) {
    return type == game_type_disc_image ? "ssd" : type == game_type_uef_state ? "uef" : "???";
}

}  // namespace

std::string cartridge_line(const cartridge_header& header) {
    return "cartridge: title \"" + printable(header.title) + "\", game code \"" +
           printable(header.game_code) + "\", maker \"" + printable(header.maker_code) +
           "\", version " + std::to_string(header.version) + "\n";
}

const std::string& listing_header_line() {
    static const std::string line = [] {
        char text[128];
        std::snprintf(text, sizeof text, "%4s %10s  %-4s%10s  %-11s  %-29s  %s\n", "#", "offset",
                      "type", "length", "name", "keys", "settings");
        return std::string(text);
    }();
    return line;
}

void format_record_line(const listed_record& record, std::string& line) {
    const game_header& h = record.header;
    line.clear();
    append_number(line, record.number, 4);
    line.push_back(' ');
    append_number(line, record.offset, 10);
    line.append("  ");
    append_padded(line, type_name(h.type), 4);
    append_number(line, h.length, 10);
    line.append("  ");
    std::string name = trimmed_name(h);
    bool escaped = false;
    size_t shown = 0;
    for (unsigned char c : name) {
        escaped |= !shows_as_itself(c);
        line.push_back(shows_as_itself(c) ? static_cast<char>(c) : '?');
        ++shown;
    }
    if (shown < 11) {
        line.append(11 - shown, ' ');
    }
    line.push_back(' ');
    for (uint8_t key : h.keys) {
        line.push_back(' ');
        line.push_back(hex_digits[key >> 4]);
        line.push_back(hex_digits[key & 0xf]);
    }
    line.push_back(' ');
    for (uint16_t setting : h.settings) {
        line.push_back(' ');
        append_number(line, setting, 0);
    }
    if (escaped) {
        line.append("  name \"");
        line.append(printable(name));
        line.push_back('"');
    }
    line.push_back('\n');
}

std::string summary_lines(const image_report& report) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "counts in the header: %u uef, %u ssd; records found: %zu uef, %zu ssd; image "
                  "size %" PRIu64 " bytes\n",
                  report.uef_count, report.disc_count, report.uef_found, report.disc_found,
                  report.image_size);
    std::string out = text;
    for (const std::string& w : report.warnings) {
        out += "warning: " + w + "\n";
    }
    for (const std::string& p : report.problems) {
        out += "problem: " + p + "\n";
    }
    if (report.more_problems > 0) {
        out += "problem: " + std::to_string(report.more_problems) + " more problems not shown\n";
    }
    return out;
}
