#include "uef_trim.hpp"

#include <cstring>

#include "byte_order.hpp"

bool trim_uef_bytes(std::vector<uint8_t>& data) {
    const size_t size = data.size();
    if (size < uef_header_size ||
        std::memcmp(data.data(), uef_identifier, uef_identifier_size) != 0) {
        return false;
    }
    // Kept chunks only ever move towards the front, so the result is built over the input.
    size_t pos = uef_header_size;
    size_t end = uef_header_size;
    size_t kept = 0;
    // A chunk header that ends exactly at the end of the file is not taken, even when its
    // length is 0: the walk needs more than six bytes left.
    while (size - pos > uef_chunk_header_size) {
        uint16_t id = get_le16(&data[pos]);
        uint32_t length = get_le32(&data[pos + 2]);
        if (length > size - pos - uef_chunk_header_size) {
            break;  // damaged chunk: its data would run past the end
        }
        size_t chunk_size = uef_chunk_header_size + length;
        if (is_kept_uef_chunk(id)) {
            std::memmove(&data[end], &data[pos], chunk_size);
            end += chunk_size;
            ++kept;
        }
        pos += chunk_size;
    }
    if (kept == 0) {
        return false;
    }
    data.resize(end);
    return true;
}

game_data trim_uef_data(const game_file& file, uint32_t& length) {
    uint32_t loaded_length = 0;
    game_data data = load_data(file, loaded_length);
    if (!data || !trim_uef_bytes(*data)) {
        return std::nullopt;
    }
    length = static_cast<uint32_t>(data->size());
    return data;
}
