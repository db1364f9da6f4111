#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "buffered_writer.hpp"
#include "byte_buffer.hpp"
#include "file_io.hpp"
#include "game_header.hpp"

// A game file opened for reading; holds no descriptor when the open failed. A FIFO does not
// wait for a writer: it is then simply not a regular file.
struct game_file {
    explicit game_file(const std::string& path) : opened(open_for_reading(path, true)) {}
    // The file opened earlier when `earlier` holds it, else `path` opened now.
    game_file(opened_file&& earlier, const std::string& path)
        : opened(earlier.fd.valid() ? std::move(earlier) : open_for_reading(path, true)) {}
    game_file() = default;  // no file
    opened_file opened;
};

// Why a game file gave no data.
enum class data_problem_kind {
    cannot_open,              // `error` says why
    not_regular,              // a folder, a FIFO or a device
    too_large,                // `value`: its size, beyond the 32-bit length field
    out_of_memory,            // `value`: its size
    read_failed,              // `error` says why; 0 when the file came up short (it shrank)
    too_large_for_cartridge,  // `value`: the image it makes alone with the ROM
    not_uef,                  // does not begin with the UEF identifier
    damaged,                  // `value`: the offset of the chunk whose data runs past the end
    no_state_chunks,          // a UEF container holding none of the chunks a save state keeps
    // Finer reasons, for files that are recognised as something else.
    tape,        // a UEF tape image rather than a save state
    compressed,  // a compressed file, which is not unpacked
};

struct data_problem {
    data_problem_kind kind;
    int error = 0;
    uint64_t value = 0;
    // The checks' own words: why a save state yields no data (not_uef, damaged,
    // no_state_chunks, tape), or how a compressed file failed to unpack.
    std::string text = {};
};

// The reason as a person reads it, after the file's name: "not a UEF file".
std::string describe(const data_problem& problem);

// A loader's result: the game's bytes, or the reason there are none. A file of 0 bytes is data
// of length 0.
struct game_data {
    byte_buffer bytes;
    std::optional<data_problem> problem;

    explicit operator bool() const { return !problem; }
};

// Reads the whole file into `into`, made exactly its size; what `into` held is dropped, and its
// memory serves again when it is large enough (nothing is zero-filled first). The reason when
// there is no data, and `into` is then empty: no file, not a regular file, a size that does
// not fit the 32-bit length field, a read that fails or comes up short, or memory run out.
// The caller stores the length.
std::optional<data_problem> load_data(const game_file& file, byte_buffer& into);

// The same into a buffer of its own.
game_data load_data(const game_file& file);

// Why a file cannot be taken whole, as far as its opening tells: no file, not a regular file, or
// too large for the 32-bit length field. Nothing when it can.
std::optional<data_problem> whole_file_problem(const opened_file& file);
