// Trimming any bytes must stay in bounds and give a well-formed container of kept chunks.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "byte_order.hpp"
#include "uef_trim.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> state(data, data + size);
    data_problem problem{};
    if (!trim_uef_bytes(state, &problem)) {
        // A damaged chunk is reported where it begins, inside the file.
        if (problem.kind == data_problem_kind::damaged && problem.value >= size) {
            std::abort();
        }
        return 0;
    }
    if (state.size() > size || state.size() < uef_header_size + uef_chunk_header_size ||
        std::memcmp(state.data(), data, uef_header_size) != 0) {
        std::abort();
    }
    size_t pos = uef_header_size;
    while (pos < state.size()) {
        if (state.size() - pos < uef_chunk_header_size ||
            !is_kept_uef_chunk(get_le16(&state[pos]))) {
            std::abort();
        }
        uint32_t length = get_le32(&state[pos + 2]);
        if (length > state.size() - pos - uef_chunk_header_size) {
            std::abort();
        }
        pos += uef_chunk_header_size + length;
    }
    return 0;
}
