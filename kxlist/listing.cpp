#include "listing.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "printable_text.hpp"

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// `value` in decimal, right-aligned in `width` columns (never cut), written at `out`; the end.
char* put_number(char* out, uint64_t value, size_t width) {
    char digits[20];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (; width > n; --width) {
        *out++ = ' ';
    }
    while (n > 0) {
        *out++ = digits[--n];
    }
    return out;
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

void format_catalogue_line(const dfs_catalogue& catalogue, std::string& line) {
    line.assign("      disc title \"");
    bool plain = true;
    for (unsigned char c : catalogue.title) {
        plain &= shows_as_itself(c);
    }
    if (plain) {
        line.append(catalogue.title);
    } else {
        line.append(printable(catalogue.title));
    }
    // The rest has a bound: built in place, appended once.
    char text[96];
    char* out = text;
    auto put = [&out](const char* words) {
        while (*words != '\0') {
            *out++ = *words++;
        }
    };
    put("\", boot option ");
    out = put_number(out, catalogue.boot_option, 0);
    put(" (");
    put(boot_option_name(catalogue.boot_option));
    put("), ");
    out = put_number(out, catalogue.file_count, 0);
    put(catalogue.file_count == 1 ? " file, " : " files, ");
    out = put_number(out, catalogue.sector_count, 0);
    put(" sectors\n");
    line.append(text, static_cast<size_t>(out - text));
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
    const std::string_view name = trimmed_name_view(h);
    // All but the quoted form of an escaped name has a bound, so it is built in place and
    // copied once: 65,535 lines are most of a listing's time.
    char text[192];
    char* out = put_number(text, record.number, 4);
    *out++ = ' ';
    out = put_number(out, record.offset, 10);
    const char* type = type_name(h.type);
    *out++ = ' ';
    *out++ = ' ';
    for (size_t i = 0; i < 3; ++i) {
        *out++ = type[i];
    }
    *out++ = ' ';
    out = put_number(out, h.length, 10);
    *out++ = ' ';
    *out++ = ' ';
    bool escaped = false;
    for (unsigned char c : name) {
        escaped |= !shows_as_itself(c);
        *out++ = shows_as_itself(c) ? static_cast<char>(c) : '?';
    }
    for (size_t shown = name.size(); shown < 11; ++shown) {
        *out++ = ' ';
    }
    *out++ = ' ';
    for (uint8_t key : h.keys) {
        *out++ = ' ';
        *out++ = hex_digits[key >> 4];
        *out++ = hex_digits[key & 0xf];
    }
    *out++ = ' ';
    for (uint16_t setting : h.settings) {
        *out++ = ' ';
        out = put_number(out, setting, 0);
    }
    line.assign(text, static_cast<size_t>(out - text));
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
