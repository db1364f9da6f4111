/*
 * Translates the record header and the two image counts between structs and stored bytes, field by
 * field at named offsets, so that struct padding and host byte order never reach the image.
 * Encoder and decoder mirror each other, so a layout change must be made in both. Values pass
 * through unchecked, whatever type or length they hold.
 */
#include "game_header.hpp"

#include <algorithm>

#include "byte_order.hpp"

game_header_bytes encode_game_header(const game_header& header) {
    game_header_bytes out{};
    put_le32(&out[header_offset::length], header.length);
    std::copy(header.name.begin(), header.name.end(), &out[header_offset::name]);
    out[header_offset::name_end] = header.name_end;
    std::copy(header.keys.begin(), header.keys.end(), &out[header_offset::keys]);
    out[header_offset::reserved] = header.reserved;
    out[header_offset::type] = header.type;
    for (size_t i = 0; i < game_setting_count; ++i) {
        // Each setting takes two bytes: index 3 lands at 28 + 6 = 34 and fills the header's last
        // two.
        put_le16(&out[header_offset::settings + 2 * i], header.settings[i]);
    }
    return out;
}

game_header decode_game_header(std::span<const uint8_t, game_header_size> bytes) {
    game_header header{};
    header.length = get_le32(&bytes[header_offset::length]);
    std::copy_n(&bytes[header_offset::name], game_name_size, header.name.begin());
    header.name_end = bytes[header_offset::name_end];
    std::copy_n(&bytes[header_offset::keys], game_key_count, header.keys.begin());
    header.reserved = bytes[header_offset::reserved];
    header.type = bytes[header_offset::type];
    for (size_t i = 0; i < game_setting_count; ++i) {
        header.settings[i] = get_le16(&bytes[header_offset::settings + 2 * i]);
    }
    return header;
}

std::string header_name(const game_header& header) {
    // A name that fills all 11 bytes has no zero, so the search stops at the field's end without
    // relying on name_end. Padding spaces are kept.
    auto end = std::find(header.name.begin(), header.name.end(), uint8_t{0});
    return std::string(header.name.begin(), end);
}

image_counts_bytes encode_image_counts(const image_counts& counts) {
    image_counts_bytes out{};
    put_le16(&out[counts_offset::uef_states], counts.uef_states);
    put_le16(&out[counts_offset::disc_images], counts.disc_images);
    return out;
}

image_counts decode_image_counts(std::span<const uint8_t, image_counts_size> bytes) {
    return {get_le16(&bytes[counts_offset::uef_states]),
            get_le16(&bytes[counts_offset::disc_images])};
}
