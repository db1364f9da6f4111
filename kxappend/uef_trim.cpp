#include "uef_trim.hpp"

#include <cstring>

#include "byte_order.hpp"

namespace {

// The walk itself: nothing when trimmed, else the reason.
std::optional<data_problem> trim_in_place(std::vector<uint8_t>& data) {
    const size_t size = data.size();
    if (size < uef_header_size ||
        std::memcmp(data.data(), uef_identifier, uef_identifier_size) != 0) {
        return data_problem{data_problem_kind::not_uef};
    }
    // Kept chunks only ever move towards the front, so the result is built over the input.
    size_t pos = uef_header_size;
    size_t end = uef_header_size;
    size_t kept = 0;
    std::optional<size_t> damaged;
    // A chunk header that ends exactly at the end of the file is not taken, even when its
    // length is 0: the walk needs more than six bytes left.
    while (size - pos > uef_chunk_header_size) {
        uint16_t id = get_le16(&data[pos]);
        uint32_t length = get_le32(&data[pos + 2]);
        if (length > size - pos - uef_chunk_header_size) {
            damaged = pos;  // its data would run past the end
            break;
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
        if (damaged) {
            return data_problem{data_problem_kind::damaged, 0, *damaged};
        }
        return data_problem{data_problem_kind::no_state_chunks};
    }
    data.resize(end);
    return std::nullopt;
}

}  // namespace

bool trim_uef_bytes(std::vector<uint8_t>& data, data_problem* problem) {
    std::optional<data_problem> failed = trim_in_place(data);
    if (failed && problem != nullptr) {
        *problem = *failed;
    }
    return !failed;
}

game_data trim_uef_data(const game_file& file) {
    game_data data = load_data(file);
    if (data) {
        data.problem = trim_in_place(data.bytes);
        if (data.problem) {
            data.bytes = {};
        }
    }
    return data;
}
