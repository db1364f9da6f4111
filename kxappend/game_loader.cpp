#include "game_loader.hpp"

#include <limits>
#include <new>

game_data load_data(const game_file& file, uint32_t& length) {
    const opened_file& f = file.opened;
    if (!f.fd.valid() || f.kind != file_kind::regular ||
        f.size > std::numeric_limits<uint32_t>::max()) {
        return std::nullopt;
    }
    std::vector<uint8_t> data;
    try {
        data.resize(static_cast<size_t>(f.size));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    io_result got = read_full(f.fd.get(), data);
    if (got.error != 0 || got.count != data.size()) {
        return std::nullopt;  // a read error, or the file shrank while being read
    }
    length = static_cast<uint32_t>(data.size());
    return data;
}
