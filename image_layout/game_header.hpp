#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The 36-byte header in front of every game's data in the image.
constexpr size_t game_header_size = 36;
constexpr size_t game_name_size = 11;
constexpr size_t game_key_count = 10;
constexpr size_t game_setting_count = 4;

namespace header_offset {
constexpr size_t length = 0;
constexpr size_t name = 4;
constexpr size_t name_end = 15;  // reserved zero byte that ends the name
constexpr size_t keys = 16;
constexpr size_t reserved = 26;
constexpr size_t type = 27;
constexpr size_t settings = 28;
}  // namespace header_offset

static_assert(header_offset::name + game_name_size == header_offset::name_end);
static_assert(header_offset::keys + game_key_count == header_offset::reserved);
static_assert(header_offset::settings + 2 * game_setting_count == game_header_size);

// The largest image a GBA cartridge can address.
constexpr uint64_t gba_cartridge_size = 32ull * 1024 * 1024;

constexpr uint8_t game_type_disc_image = 1;
constexpr uint8_t game_type_uef_state = 2;

struct game_header {
    uint32_t length;
    std::array<uint8_t, game_name_size> name;
    uint8_t name_end;
    std::array<uint8_t, game_key_count> keys;
    uint8_t reserved;
    uint8_t type;
    std::array<uint16_t, game_setting_count> settings;
};

inline constexpr game_header default_header{
    0,
    {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '},
    0,
    {0x0c, 0x2e, 0x20, 0x0d, 0x5a, 0x58, 0x3a, 0x2f, 0x04, 0x03},
    0,
    0,
    {128, 256, 0, 0},
};

using game_header_bytes = std::array<uint8_t, game_header_size>;

game_header_bytes encode_game_header(const game_header& header);
game_header decode_game_header(std::span<const uint8_t, game_header_size> bytes);

// The name field read as a zero-terminated string: at most 11 characters.
std::string header_name(const game_header& header);

// A name field as listings show it: to its first zero byte, trailing spaces trimmed, viewed in
// the field itself.
inline std::string_view trimmed_name_view(const std::array<uint8_t, game_name_size>& field) {
    size_t size = 0;
    while (size < game_name_size && field[size] != 0) {
        ++size;
    }
    while (size > 0 && field[size - 1] == ' ') {
        --size;
    }
    return {reinterpret_cast<const char*>(field.data()), size};
}
inline std::string_view trimmed_name_view(const game_header& header) {
    return trimmed_name_view(header.name);
}

// The same, as its own string.
inline std::string trimmed_name(const game_header& header) {
    return std::string(trimmed_name_view(header));
}

// Whether a header holds the keys and settings a game gets when the key file has none for it.
inline bool has_default_keys(const game_header& header) {
    return header.keys == default_header.keys && header.settings == default_header.settings;
}

// Zero bytes that follow a record so that the running total of record bytes, counted from the
// first record, stays a multiple of 4.
constexpr uint32_t alignment_bytes(uint64_t total) {
    return static_cast<uint32_t>((4 - total % 4) % 4);
}

// The bytes a record takes, header, `length` data bytes and alignment bytes, when `total` record
// bytes stand before it.
constexpr uint64_t record_bytes(uint64_t total, uint32_t length) {
    uint64_t unaligned = game_header_size + uint64_t{length};
    return unaligned + alignment_bytes(total + unaligned);
}

// The two count fields take the place of the ROM's last four bytes, just before the first
// record: how many save states and how many disc images the image holds, 16 bits each.
constexpr size_t image_counts_size = 4;

namespace counts_offset {
constexpr size_t uef_states = 0;
constexpr size_t disc_images = 2;
}  // namespace counts_offset

static_assert(counts_offset::disc_images + 2 == image_counts_size);

struct image_counts {
    uint16_t uef_states = 0;
    uint16_t disc_images = 0;
};

using image_counts_bytes = std::array<uint8_t, image_counts_size>;

image_counts_bytes encode_image_counts(const image_counts& counts);
image_counts decode_image_counts(std::span<const uint8_t, image_counts_size> bytes);
