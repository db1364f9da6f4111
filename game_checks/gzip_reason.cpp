/*
 * Holds the parts of gzip handling that do no unpacking: recognising the two opening bytes,
 * recording what follows the last member, and wording the outcome. An unpacker fills an
 * unpack_result, which unpack_reason turns into text on failure; leftover bytes on success are
 * worded by gzip_trailing_finding.
 */
#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "gzip_unpack.hpp"

bool is_gzip(std::span<const uint8_t> data) {
    // The size test comes first so that short or empty data is never indexed. own_gunzip also uses
    // this to tell a further member from trailing bytes.
    return data.size() >= 2 && data[0] == 0x1f && data[1] == 0x8b;
}

void note_trailing_bytes(unpack_result& result, std::span<const uint8_t> data, size_t end) {
    // `end` must not exceed the data's size, or the unsigned subtraction wraps.
    result.trailing = data.size() - end;
    // With nothing left over this is true, so it means something only when `trailing` is above
    // zero.
    result.trailing_zeros = std::all_of(data.begin() + static_cast<std::ptrdiff_t>(end), data.end(),
                                        [](uint8_t b) { return b == 0; });
}

finding gzip_trailing_finding(uint64_t size, uint64_t count, bool all_zeros) {
    return {finding_kind::gzip_trailing,
            finding_level::warning,
            size - count,
            static_cast<uint32_t>(std::min<uint64_t>(count, UINT32_MAX)),
            "",
            format_sentence("gzip-compressed, and %" PRIu64 " %sbyte%s after the compressed data "
                            "(from byte %" PRIu64 ") are ignored",
                            count, all_zeros ? "zero " : "", count == 1 ? "" : "s", size - count)};
}

// `limit` appears only in the too-large message, and should be the one given to the unpacker.
std::string unpack_reason(const unpack_result& result, size_t limit) {
    char text[256];
    switch (result.error) {
        case unpack_error::none:
            return "";
        case unpack_error::damaged:
            std::snprintf(text, sizeof text,
                          "gzip-compressed, and damaged at byte %" PRIu64 " of the compressed data",
                          result.offset);
            return text;
        case unpack_error::cut:
            std::snprintf(
                text, sizeof text,
                "gzip-compressed, and cut short: the compressed data ends at byte %" PRIu64
                " before its end",
                result.offset);
            return text;
        case unpack_error::too_large:
            std::snprintf(text, sizeof text,
                          "gzip-compressed, and it unpacks to more than %zu bytes, far more than "
                          "any save state",
                          limit);
            return text;
    }
    return "";
}
