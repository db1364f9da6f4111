/*
 * Turns an opened game file into bytes in memory, or into a data_problem that describe() puts into
 * words. whole_file_problem() judges from the opening alone, so load_data() refuses such a file
 * before it takes memory or reads a byte. A failed load, running out of memory included, comes
 * back as a value and not as an exception.
 */
#include "game_loader.hpp"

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
        case data_problem_kind::too_large_for_cartridge:
            return "too large for a GBA cartridge even alone with the ROM (an image of " +
                   std::to_string(problem.value) + " bytes, at most " +
                   std::to_string(gba_cartridge_size) + ")";
        case data_problem_kind::not_uef:
        case data_problem_kind::damaged:
        case data_problem_kind::no_state_chunks:
        case data_problem_kind::tape:
            return problem.text;  // the save-state walk's own words
        case data_problem_kind::compressed:
            return problem.text.empty() ? "compressed (unpack it first)" : problem.text;
    }
    // Each enumerator returns above, so only a value outside the enumeration gets here.
    return "problem with the data";
}

std::optional<data_problem> whole_file_problem(const opened_file& f) {
    // The first test that fails names the problem: a folder is reported as not regular, whatever
    // its size.
    if (!f.fd.valid()) {
        return data_problem{data_problem_kind::cannot_open, f.error};
    }
    if (f.kind != file_kind::regular) {
        return data_problem{data_problem_kind::not_regular};
    }
    // 4294967295 bytes pass and 4294967296 are refused, which keeps plan_disc()'s cast of the size
    // to 32 bits lossless.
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
    // A short count with error 0 is still a failure. A file that grew is not: the read stops at
    // the size taken when it was opened.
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
