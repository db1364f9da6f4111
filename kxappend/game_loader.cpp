#include "game_loader.hpp"

#include <limits>
#include <new>

namespace {

game_data no_data(data_problem_kind kind, int error = 0, uint64_t value = 0) {
    return game_data{{}, data_problem{kind, error, value}};
}

}  // namespace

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
            return "not a UEF file (it does not begin with \"UEF File!\")";
        case data_problem_kind::damaged:
            return "damaged at byte " + std::to_string(problem.value) +
                   ": a chunk runs past the end of the file";
        case data_problem_kind::no_state_chunks:
            return "a UEF file without the chunks of a save state";
        case data_problem_kind::tape:
            return "a tape rather than a save state";
        case data_problem_kind::compressed:
            return "compressed (unpack it first)";
    }
    return "problem with the data";
}

game_data load_data(const game_file& file) {
    const opened_file& f = file.opened;
    if (!f.fd.valid()) {
        return no_data(data_problem_kind::cannot_open, f.error);
    }
    if (f.kind != file_kind::regular) {
        return no_data(data_problem_kind::not_regular);
    }
    if (f.size > std::numeric_limits<uint32_t>::max()) {
        return no_data(data_problem_kind::too_large, 0, f.size);
    }
    game_data data;
    try {
        data.bytes.resize(static_cast<size_t>(f.size));
    } catch (const std::bad_alloc&) {
        return no_data(data_problem_kind::out_of_memory, 0, f.size);
    }
    io_result got = read_full(f.fd.get(), data.bytes);
    if (got.error != 0 || got.count != data.bytes.size()) {
        return no_data(data_problem_kind::read_failed, got.error);
    }
    return data;
}
