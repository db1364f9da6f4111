/*
 * Shared helpers for the tests: they clean up temporary folders, move bytes and text to and from
 * files, cut messages and save states into pieces, and say where two byte sequences first differ.
 * Paths travel as UTF-8 strings; temp_dir's operator/ produces them, and the file helpers turn
 * them back through utf8_path just before touching the disk. The filters for standard error share
 * one route, from lines_of through without_lines to a predicate that picks what goes.
 */
#include "test_support.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>

// Owner rights on the folder are added back first, because remove_all cannot empty a folder that a
// test has made unwritable. Both calls report through an error code, since an exception leaving a
// destructor would end the whole test program.
temp_dir::~temp_dir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> temp_dir::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    // The directory iterator gives names in no specified order, so tests could not compare the
    // list without this.
    std::sort(names.begin(), names.end());
    return names;
}

std::filesystem::path utf8_path(const std::string& path) {
    // A char8_t string tells the path class that the bytes are UTF-8. A plain std::string would be
    // read in the platform's narrow encoding, which on Windows need not be UTF-8.
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string temp_dir::operator/(const std::string& name) const {
    std::u8string joined = (path_ / utf8_path(name)).u8string();
    return std::string(joined.begin(), joined.end());
}

void write_file(const std::string& path, const bytes& content) {
    std::ofstream out(utf8_path(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()),
              static_cast<std::streamsize>(content.size()));
    // One check covers a failed open too, as writing to a stream that never opened also sets its
    // failure state.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

void write_text(const std::string& path, const std::string& content) {
    write_file(path, text_bytes(content));
}

bytes read_file(const std::string& path) {
    std::ifstream in(utf8_path(path), std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    // Stream buffer iterators hand over raw characters without skipping white space; an empty file
    // gives an empty vector.
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path) {
    std::error_code ignored;
    // The link itself is examined and not its target, so a dangling symbolic link counts as
    // existing.
    return std::filesystem::symlink_status(utf8_path(path), ignored).type() !=
           std::filesystem::file_type::not_found;
}

std::vector<size_t> chunk_starts(const bytes& state) {
    std::vector<size_t> starts;
    // The first chunk follows the 12-byte container header, and each step covers a 6-byte chunk
    // header plus the data. With length bytes 04 00 00 at a chunk starting at 12, the next starts
    // at 12 + 6 + 4 = 22.
    for (size_t pos = 12; pos < state.size();) {
        starts.push_back(pos);
        pos += 6 + (state[pos + 2] | state[pos + 3] << 8 | state[pos + 4] << 16);
    }
    // The closing entry lets the size of the last chunk be found like the others, as the
    // difference of two neighbours.
    starts.push_back(state.size());
    return starts;
}

bytes concat(std::initializer_list<bytes> parts) {
    bytes all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

bytes text_bytes(const std::string& text) {
    return bytes(text.begin(), text.end());
}

// The cast keeps the low eight bits, so counting_bytes(3, 0xff) gives ff, 00, 01.
bytes counting_bytes(size_t n, uint8_t first) {
    bytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(first + i);
    return out;
}

// The views point into the text, which must outlive them. A final newline adds no empty line, and
// empty text gives no lines.
std::vector<std::string_view> lines_of(const std::string& text) {
    std::vector<std::string_view> lines;
    for (size_t begin = 0; begin < text.size();) {
        size_t end = text.find('\n', begin);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.emplace_back(text.data() + begin, end - begin);
        begin = end;
    }
    return lines;
}

std::string without_lines(const std::string& text,
                          const std::function<bool(std::string_view line)>& dropped) {
    std::string out;
    for (std::string_view line : lines_of(text)) {
        if (!dropped(line)) {
            out.append(line);
        }
    }
    return out;
}

std::string without_warnings(const std::string& err) {
    return without_lines(err, [](std::string_view line) {
        // Only a bare program name may stand before the marker. "prog: warning: x" is dropped, but
        // "prog: a.uef: warning: x" stays, because the part before the marker holds a colon and a
        // space.
        size_t colon = line.find(": warning: ");
        return colon != std::string::npos &&
               line.substr(0, colon).find_first_of(" :") == std::string::npos;
    });
}

std::string first_difference(std::span<const uint8_t> expected, std::span<const uint8_t> actual) {
    // The common part is compared before the lengths, so a wrong byte is reported even when the
    // sizes differ too: 01 02 against 01 03 04 gives offset 1.
    size_t n = std::min(expected.size(), actual.size());
    for (size_t i = 0; i < n; ++i) {
        if (expected[i] != actual[i]) {
            char text[80];
            std::snprintf(text, sizeof text, "offset %zu: expected %02x, got %02x", i, expected[i],
                          actual[i]);
            return text;
        }
    }
    if (expected.size() != actual.size()) {
        std::ostringstream text;
        text << "length: expected " << expected.size() << ", got " << actual.size();
        return text.str();
    }
    return "";
}

unsigned mode_of(const std::string& path) {
    std::error_code ignored;
    // The mask keeps the nine read, write and execute bits and the set-user, set-group and sticky
    // bits.
    return static_cast<unsigned>(std::filesystem::status(path, ignored).permissions()) & 07777;
}

std::string without_name_hint(const std::string& err) {
    return without_lines(err, [](std::string_view line) {
        return line.find("\", extension and all, as a game named without a folder is") !=
               std::string_view::npos;
    });
}

run_result run_without_name_hint(const std::string& program, std::vector<std::string> args,
                                 const std::string& folder) {
    args.insert(args.begin(), program);
    // The folder becomes the working directory, with no extra environment and no shell prefix.
    // Status, signal and standard output pass through untouched.
    run_result r = run_program(args, {folder, {}, ""});
    r.err = without_name_hint(r.err);
    return r;
}
