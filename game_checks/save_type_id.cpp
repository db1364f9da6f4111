#include "save_type_id.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <string_view>

namespace {

// The part before "_V", longest first, so that FLASH512 is not taken for FLASH.
constexpr std::string_view save_type_stems[] = {"FLASH512", "FLASH1M", "SRAM_F",
                                                "EEPROM",   "FLASH",   "SRAM"};

bool is_digit(uint8_t c) {
    return c >= '0' && c <= '9';
}

// Where the next "_V" at or after `pos` begins, its digits' room aside: a position below
// `end`, or `end` when there is none. Sixteen places are tested at once (a "_" in one lane, a
// "V" in the next byte's); only a block that holds a pair is looked at byte by byte. A "_"
// alone is common in a game's bytes, the pair rare.
size_t next_underscore_v(const uint8_t* data, size_t pos, size_t end) {
    using lanes = uint8_t __attribute__((vector_size(16)));
    constexpr size_t block = 4 * sizeof(lanes);
    auto pairs_at = [&](size_t at) {
        lanes here;
        lanes next;
        std::memcpy(&here, data + at, sizeof here);
        std::memcpy(&next, data + at + 1, sizeof next);
        return (here == '_') & (next == 'V');
    };
    while (end - pos >= block) {
        auto pairs = pairs_at(pos) | pairs_at(pos + 16) | pairs_at(pos + 32) | pairs_at(pos + 48);
        uint64_t halves[2];
        std::memcpy(halves, &pairs, sizeof halves);
        if ((halves[0] | halves[1]) != 0) {
            break;
        }
        pos += block;
    }
    for (; pos < end; ++pos) {
        if (data[pos] == '_' && data[pos + 1] == 'V') {
            return pos;
        }
    }
    return end;
}

// Calls `take(start, size)` for each ID string in `bytes` whose "_V" lies at or after `from`,
// in order. Every string is found by the "_V" and three digits it ends in.
template <typename Take>
void find_ids(std::span<const uint8_t> bytes, size_t from, Take take) {
    const uint8_t* data = bytes.data();
    const size_t size = bytes.size();
    if (size < 5) {
        return;
    }
    // The last place a "_V" can stand with its three digits after it.
    const size_t end = size - 4;
    for (size_t pos = from; pos < end;) {
        size_t u = next_underscore_v(data, pos, end);
        if (u == end) {
            return;
        }
        pos = u + 1;
        if (!is_digit(data[u + 2]) || !is_digit(data[u + 3]) || !is_digit(data[u + 4])) {
            continue;
        }
        for (std::string_view stem : save_type_stems) {
            if (stem.size() <= u &&
                std::memcmp(data + u - stem.size(), stem.data(), stem.size()) == 0) {
                take(u - stem.size(), stem.size() + 5);
                break;
            }
        }
    }
}

}  // namespace

void restart_save_type_scan(save_type_scan& scan) {
    scan.first.reset();
    scan.found = 0;
    scan.scanned = 0;
    scan.tail_size = 0;
}

void scan_for_save_type(save_type_scan& scan, std::span<const uint8_t> piece) {
    if (piece.empty()) {
        return;
    }
    auto found = [&](uint64_t start, const uint8_t* bytes, size_t size) {
        if (!scan.first) {
            scan.first =
                save_type_id{std::string(reinterpret_cast<const char*>(bytes), size), start};
        }
        ++scan.found;
    };
    // Strings that begin in the tail and end in this piece: the tail and the piece's first
    // bytes, searched for an "_V" that lies in the piece or whose digits reach into it.
    if (scan.tail_size > 0) {
        std::array<uint8_t, 2 * (longest_save_type_id - 1)> joined{};
        size_t head = std::min(piece.size(), longest_save_type_id - 1);
        std::memcpy(joined.data(), scan.tail.data(), scan.tail_size);
        std::memcpy(joined.data() + scan.tail_size, piece.data(), head);
        std::span<const uint8_t> both(joined.data(), scan.tail_size + head);
        const uint64_t base = scan.scanned - scan.tail_size;
        // An "_V" whose last digit lies in the piece: at or after tail_size - 4.
        find_ids(both, scan.tail_size >= 4 ? scan.tail_size - 4 : 0, [&](size_t start, size_t n) {
            if (start < scan.tail_size) {
                found(base + start, both.data() + start, n);
            }
        });
    }
    find_ids(piece, 0,
             [&](size_t start, size_t n) { found(scan.scanned + start, piece.data() + start, n); });
    // The tail: the last bytes of what was seen, the old tail's and this piece's.
    const size_t keep = scan.tail.size();
    if (piece.size() >= keep) {
        std::memcpy(scan.tail.data(), piece.data() + piece.size() - keep, keep);
        scan.tail_size = keep;
    } else {
        size_t old_kept = std::min(scan.tail_size, keep - piece.size());
        std::memmove(scan.tail.data(), scan.tail.data() + scan.tail_size - old_kept, old_kept);
        std::memcpy(scan.tail.data() + old_kept, piece.data(), piece.size());
        scan.tail_size = old_kept + piece.size();
    }
    scan.scanned += piece.size();
}

std::optional<save_type_id> first_save_type_id(std::span<const uint8_t> bytes) {
    save_type_scan scan;
    scan_for_save_type(scan, bytes);
    return scan.first;
}

finding save_type_finding(const save_type_scan& scan) {
    const save_type_id& id = scan.first.value();
    std::string more =
        scan.found > 1 ? format_sentence(" (and %" PRIu64 " more)", scan.found - 1) : "";
    return {finding_kind::save_type_id,
            finding_level::warning,
            id.offset,
            static_cast<uint32_t>(std::min<uint64_t>(scan.found, UINT32_MAX)),
            id.text,
            format_sentence("its bytes hold the save-type ID string \"%s\" at byte %" PRIu64
                            "%s: a flash cartridge or an emulator that looks for it may pick the "
                            "wrong save type, and the games may lose their saves",
                            id.text.c_str(), id.offset, more.c_str())};
}

std::string save_type_name(const save_type_id& id) {
    std::string_view text = id.text;
    std::string_view stem = text.substr(0, text.size() - 5);
    if (stem == "SRAM_F") {
        return "SRAM";
    }
    if (stem == "FLASH512") {
        return "FLASH";
    }
    return std::string(stem);
}
