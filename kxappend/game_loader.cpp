#include "game_loader.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

std::string describe(const data_problem& problem) {
    switch (problem.kind) {
        case data_problem_kind::cannot_open:
            return "cannot be opened: " + error_text(problem.error);
        case data_problem_kind::not_regular:
            return "not a regular file";
        case data_problem_kind::too_large:
            return "too large for a game record (" + std::to_string(problem.value) +
                   " bytes, at most " + std::to_string(std::numeric_limits<uint32_t>::max()) + ")";
        case data_problem_kind::out_of_memory:
            return "not enough memory to read it whole (" + std::to_string(problem.value) +
                   " bytes)";
        case data_problem_kind::read_failed:
            return problem.error != 0 ? "read error: " + error_text(problem.error)
                                      : "it changed while it was read";
        case data_problem_kind::not_uef:
        case data_problem_kind::damaged:
        case data_problem_kind::no_state_chunks:
        case data_problem_kind::tape:
            return problem.text;  // the save-state walk's own words
        case data_problem_kind::compressed:
            return problem.text.empty() ? "compressed (unpack it first)" : problem.text;
    }
    return "problem with the data";
}

std::optional<data_problem> whole_file_problem(const opened_file& f) {
    if (!f.fd.valid()) {
        return data_problem{data_problem_kind::cannot_open, f.error};
    }
    if (f.kind != file_kind::regular) {
        return data_problem{data_problem_kind::not_regular};
    }
    if (f.size > std::numeric_limits<uint32_t>::max()) {
        return data_problem{data_problem_kind::too_large, 0, f.size};
    }
    return std::nullopt;
}

std::optional<data_problem> load_data(const game_file& file, byte_buffer& into) {
    into.clear();
    const opened_file& f = file.opened;
    if (std::optional<data_problem> problem = whole_file_problem(f)) {
        return problem;
    }
    try {
        resize_for_overwrite(into, static_cast<size_t>(f.size));
    } catch (const std::bad_alloc&) {
        return data_problem{data_problem_kind::out_of_memory, 0, f.size};
    }
    io_result got = read_full(f.fd.get(), into);
    if (got.error != 0 || got.count != into.size()) {
        into.clear();
        return data_problem{data_problem_kind::read_failed, got.error};
    }
    return std::nullopt;
}

game_data load_data(const game_file& file) {
    game_data data;
    data.problem = load_data(file, data.bytes);
    return data;
}

std::optional<data_problem> write_whole_file(const game_file& file, game_header& header,
                                             buffered_writer& output,
                                             std::span<uint8_t> first_bytes, save_type_scan* ids) {
    const opened_file& f = file.opened;
    if (std::optional<data_problem> problem = whole_file_problem(f)) {
        return problem;
    }
    header.length = static_cast<uint32_t>(f.size);
    const game_header_bytes head = encode_game_header(header);
    const uint64_t size = f.size;
    const size_t first = static_cast<size_t>(std::min<uint64_t>(first_bytes.size(), size));
    // A small game is read straight into the writer's buffer behind its header, and claimed
    // there only once it is whole.
    if (game_header_size + size <= output.capacity()) {
        if (std::span<char> room = output.room(game_header_size + static_cast<size_t>(size));
            !room.empty()) {
            std::span<uint8_t> record(reinterpret_cast<uint8_t*>(room.data()), room.size());
            std::memcpy(record.data(), head.data(), head.size());
            std::span<uint8_t> data = record.subspan(game_header_size);
            io_result got = read_full(f.fd.get(), data);
            if (got.error != 0 || got.count != data.size()) {
                return data_problem{data_problem_kind::read_failed, got.error};
            }
            if (first > 0) {
                std::memcpy(first_bytes.data(), data.data(), first);
            }
            if (ids != nullptr) {
                scan_for_save_type(*ids, data);
            }
            output.used(record.size());
            return std::nullopt;
        }
    }
    // A larger one is copied file to file, never held (but for the first bytes asked for, read
    // and written with the header); one that comes up short is cut away again, header and all.
    std::vector<uint8_t> start(head.begin(), head.end());
    if (first > 0) {
        io_result got = read_full(f.fd.get(), first_bytes.first(first));
        if (got.error != 0 || got.count != first) {
            return data_problem{data_problem_kind::read_failed, got.error};
        }
        start.insert(start.end(), first_bytes.begin(), first_bytes.begin() + first);
        if (ids != nullptr) {
            scan_for_save_type(*ids, first_bytes.first(first));
        }
    }
    byte_observer observe;
    if (ids != nullptr) {
        observe = [ids](std::span<const uint8_t> piece) { scan_for_save_type(*ids, piece); };
    }
    copy_result copied = output.write_with_copy(start, f.fd.get(), size - first, observe);
    if (output.ok() && (copied.read_error != 0 || copied.count != size - first)) {
        return data_problem{data_problem_kind::read_failed, copied.read_error};
    }
    return std::nullopt;
}
