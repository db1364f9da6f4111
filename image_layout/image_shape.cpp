#include "image_shape.hpp"

#include <algorithm>
#include <cstring>

#include "byte_order.hpp"
#include "game_header.hpp"
#include "uef_format.hpp"

namespace {

// The bytes of the record whose header stands at `at`, alignment included, when its header is
// plausible and the whole record lies inside `file`; 0 otherwise. Alignment is counted as if the
// records before it came to a multiple of 4, as they do in every image.
uint64_t plausible_record_size(std::span<const uint8_t> file, uint64_t at) {
    uint64_t left = file.size() - at;
    if (left < game_header_size) {
        return 0;
    }
    const uint8_t* header = file.data() + at;
    uint8_t type = header[header_offset::type];
    if ((type != game_type_disc_image && type != game_type_uef_state) ||
        header[header_offset::name_end] != 0 || header[header_offset::reserved] != 0) {
        return 0;
    }
    uint64_t length = get_le32(header + header_offset::length);
    uint64_t padding = alignment_bytes(length);
    if (length + padding > left - game_header_size) {
        return 0;
    }
    const uint8_t* data = header + game_header_size;
    if (type == game_type_uef_state &&
        (length < uef_header_size || std::memcmp(data, uef_identifier, uef_identifier_size) != 0)) {
        return 0;
    }
    for (uint64_t i = 0; i < padding; ++i) {
        if (data[length + i] != 0) {
            return 0;
        }
    }
    return game_header_size + length + padding;
}

// A place from which records run exactly to the end of the file, with how many of each kind.
struct chain_start {
    uint64_t steps;  // its distance from the end, in 4-byte steps
    uint32_t uef_states;
    uint32_t disc_images;
};

// Past every 16-bit count field, so that counting stops there.
constexpr uint32_t count_ceiling = 0x10000;

// Whether any of the eight bytes of `word` is 1 or 2 (a record's type), tested all at once.
bool holds_a_type_byte(uint64_t word) {
    constexpr uint64_t ones = 0x0101010101010101;
    constexpr uint64_t highs = 0x8080808080808080;
    auto has_zero = [&](uint64_t w) { return ((w - ones) & ~w & highs) != 0; };
    return has_zero(word ^ ones) || has_zero(word ^ (2 * ones));
}

// The offsets, in descending order, at which a record's header may stand: `size` less a multiple
// of 4, at least 4, with a room for a header and its type byte 1 or 2. Most files hold few such
// bytes, so the scan passes over eight bytes at a time.
std::vector<uint64_t> header_places(std::span<const uint8_t> file) {
    std::vector<uint64_t> places;
    uint64_t size = file.size();
    uint64_t first_type = 4 + header_offset::type;
    uint64_t last_type = size - game_header_size + header_offset::type;
    auto take = [&](uint64_t i) {
        uint64_t at = i - header_offset::type;
        uint8_t type = file[i];
        if ((size - at) % 4 == 0 && (type == game_type_disc_image || type == game_type_uef_state)) {
            places.push_back(at);
        }
    };
    uint64_t i = first_type;
    for (; last_type - i >= 8 && i <= last_type; i += 8) {
        uint64_t word;  // in the host's order: the test looks at every byte alike
        std::memcpy(&word, file.data() + i, sizeof word);
        if (holds_a_type_byte(word)) {
            for (uint64_t b = i; b < i + 8; ++b) {
                take(b);
            }
        }
    }
    for (; i <= last_type; ++i) {
        take(i);
    }
    std::reverse(places.begin(), places.end());
    return places;
}

}  // namespace

std::vector<uint64_t> image_rom_sizes(std::span<const uint8_t> file) {
    std::vector<uint64_t> sizes;
    uint64_t size = file.size();
    if (size < 4 + game_header_size) {
        return sizes;
    }
    // Records begin a multiple of 4 bytes before the end, and at least 4 bytes into the file
    // (the count fields). Walked from the end, each record's successor is known already.
    std::vector<chain_start> chains{{0, 0, 0}};
    for (uint64_t at : header_places(file)) {
        uint64_t record = plausible_record_size(file, at);
        if (record == 0) {
            continue;
        }
        uint64_t steps = (size - at) / 4;
        uint64_t after = steps - record / 4;
        auto next = std::lower_bound(chains.begin(), chains.end(), after,
                                     [](const chain_start& c, uint64_t s) { return c.steps < s; });
        if (next == chains.end() || next->steps != after) {
            continue;
        }
        chain_start start = *next;
        start.steps = steps;
        uint32_t& kind = file[at + header_offset::type] == game_type_uef_state ? start.uef_states
                                                                               : start.disc_images;
        kind = std::min(kind + 1, count_ceiling);
        chains.push_back(start);
    }
    // From the largest distance to the end down: the ROM sizes in ascending order.
    for (auto chain = chains.rbegin(); chain != chains.rend() && chain->steps > 0; ++chain) {
        uint64_t rom_size = size - 4 * chain->steps;
        const uint8_t* counts = file.data() + rom_size - 4;
        if (get_le16(counts) == chain->uef_states && get_le16(counts + 2) == chain->disc_images) {
            sizes.push_back(rom_size);
        }
    }
    return sizes;
}
