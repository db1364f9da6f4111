#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "file_io.hpp"
#include "file_io_platform.hpp"
#include "name_patterns.hpp"

// The parts of the file layer that are the same on every platform.

void unique_fd::reset() {
    if (fd_ >= 0) {
        close_descriptor(fd_);
        fd_ = -1;
    }
}

int unique_fd::close() {
    if (fd_ < 0) {
        return 0;
    }
    return close_descriptor(std::exchange(fd_, -1));
}

io_result read_full(int fd, std::span<uint8_t> buffer) {
    io_result total;
    while (total.count < buffer.size()) {
        io_result got = read_some(fd, buffer.subspan(total.count));
        if (got.error != 0) {
            total.error = got.error;
            break;
        }
        if (got.count == 0) {
            break;
        }
        total.count += got.count;
    }
    return total;
}

io_result read_full_at(int fd, std::span<uint8_t> buffer, uint64_t offset) {
    if (offset > static_cast<uint64_t>(INT64_MAX)) {
        return io_result{0, EINVAL};
    }
    if (seek_descriptor(fd, static_cast<int64_t>(offset), SEEK_SET) < 0) {
        return io_result{0, errno};
    }
    return read_full(fd, buffer);
}

io_result read_full_and_rewind(int fd, std::span<uint8_t> buffer) {
    io_result got = read_full(fd, buffer);
    if (got.error == 0) {
        got.error = rewind_to_start(fd);
    }
    return got;
}

std::optional<uint64_t> seek_before_end(int fd, uint64_t back, int& error) {
    int64_t end = seek_descriptor(fd, 0, SEEK_END);
    if (end < 0) {
        error = errno;
        return std::nullopt;
    }
    if (static_cast<uint64_t>(end) < back) {
        error = EINVAL;
        return std::nullopt;
    }
    int64_t at = seek_descriptor(fd, end - static_cast<int64_t>(back), SEEK_SET);
    if (at < 0) {
        error = errno;
        return std::nullopt;
    }
    return static_cast<uint64_t>(at);
}

int skip_forward(int fd, uint64_t count) {
    if (count > static_cast<uint64_t>(INT64_MAX)) {
        return EINVAL;
    }
    return seek_descriptor(fd, static_cast<int64_t>(count), SEEK_CUR) < 0 ? errno : 0;
}

int rewind_to_start(int fd) {
    return seek_descriptor(fd, 0, SEEK_SET) < 0 ? errno : 0;
}

copy_result copy_to_end_seen(int in, int out, const byte_observer& seen) {
    return copy_buffered(in, out, UINT64_MAX, seen);
}

copy_result copy_buffered(int in, int out, uint64_t limit, const byte_observer& observe) {
    // Larger blocks when each is looked at: the look is cheapest while the block is in the
    // cache, and fewer calls pay for a copy through user space.
    size_t block_size = observe ? 256 * 1024 : 64 * 1024;
    std::vector<uint8_t> block(static_cast<size_t>(std::min<uint64_t>(limit, block_size)));
    copy_result result;
    while (result.count < limit) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(limit - result.count, block.size()));
        io_result got = read_some(in, std::span(block).first(want));
        if (got.error != 0) {
            result.read_error = got.error;
            break;
        }
        if (got.count == 0) {
            break;
        }
        if (observe) {
            observe(std::span(block).first(got.count));
        }
        if (int error = write_all(out, std::span(block).first(got.count)); error != 0) {
            result.write_error = error;
            break;
        }
        result.count += got.count;
    }
    return result;
}

size_t last_separator(std::string_view path) {
    return last_folder_separator(path, is_path_separator);
}

std::string folder_of(const std::string& path) {
    size_t slash = last_separator(path);
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == 0) {
        return path.substr(0, 1);
    }
    // "C:\game.ssd" is in "C:\", not in "C:" (which is the drive's current folder).
    if (slash == 2 && path[1] == ':' && is_path_separator('\\')) {
        return path.substr(0, 3);
    }
    return path.substr(0, slash);
}

int create_folders(const std::string& path) {
    // Refuses first what cannot be named at all (on Windows, a name with no UTF-16 form).
    if (path_status status = status_of(path); status.error != 0) {
        return status.error;
    }
    std::error_code ec;
    // The path is UTF-8 on every platform. A drive-relative one ("C:dir") is made absolute
    // first, by the platform's own rules, since the library cannot climb it to a root.
    std::filesystem::path absolute(std::u8string(path.begin(), path.end()));
    if (absolute.has_root_name() && !absolute.has_root_directory()) {
        absolute = std::filesystem::absolute(absolute, ec);
        if (ec) {
            return ec.value();
        }
    }
    std::filesystem::create_directories(absolute, ec);
    if (ec) {
        return ec.value();
    }
    return status_of(path).kind == file_kind::directory ? 0 : ENOTDIR;
}

std::string error_text(int error) {
    if (error == error_is_a_device) {
        return "Is a device, not a file";
    }
    return std::strerror(error);
}

namespace {

// Set once, before the program opens anything; read after.
bool standard_closed_at_start[3] = {false, false, false};

}  // namespace

void remember_closed_at_start(int fd) {
    standard_closed_at_start[fd] = true;
}

bool closed_at_start(int fd) {
    return fd >= 0 && fd <= 2 && standard_closed_at_start[fd];
}

std::optional<file_identity> identity_of(const opened_file& file, const std::string& path) {
    if (file.identity) {
        return file.identity;
    }
    return file.fd.valid() ? identity_of(file.fd.get()) : identity_of(path);
}

bool same_file(const std::optional<file_identity>& a, const std::optional<file_identity>& b) {
    return a && b && *a == *b;
}

opened_file open_regular_file(const std::string& path) {
    opened_file file = open_for_reading(path, true);
    if (file.error == 0 && file.kind != file_kind::regular) {
        file.error = file.kind == file_kind::directory ? EISDIR : EINVAL;
        file.fd.reset();
    }
    return file;
}

bool is_standard_output(int fd) {
    return !closed_at_start(1) && same_file(identity_of(fd), identity_of(1));
}

std::optional<int> own_descriptor(const std::string& path) {
    if (std::optional<int> fd = descriptor_spelled(path)) {
        return fd;
    }
    std::optional<file_identity> identity = identity_of(path);
    // Standard input is left out: nothing is written through it.
    for (int fd : {1, 2}) {
        if (!closed_at_start(fd) && same_file(identity, identity_of(fd))) {
            return fd;
        }
    }
    return std::nullopt;
}

bool is_absolute_path(std::string_view path) {
    if (!path.empty() && is_path_separator(path[0])) {
        return true;
    }
    // A drive letter: only where backslashes separate folders (Windows).
    return is_path_separator('\\') && path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

namespace {

// A folder a name follows with no separator between: one that ends in a separator, or on
// Windows a bare drive ("C:", the drive's current folder).
bool takes_name_directly(const std::string& folder) {
    return is_path_separator(folder.back()) ||
           (is_path_separator('\\') && folder.size() == 2 && folder[1] == ':');
}

}  // namespace

std::string path_in_folder(const std::string& folder, const std::string& name) {
    if (folder.empty() || is_absolute_path(name)) {
        return name;
    }
    if (takes_name_directly(folder)) {
        return folder + name;
    }
    size_t last = last_separator(folder);
    char separator =
        last == std::string::npos ? (is_path_separator('\\') ? '\\' : '/') : folder[last];
    return folder + separator + name;
}

std::string path_in_folder_shown(const std::string& folder, const std::string& name) {
    // Windows' "\\?\..." form takes every "/" for part of a name.
    if (folder.empty() || takes_name_directly(folder) ||
        (is_path_separator('\\') && folder.compare(0, 4, "\\\\?\\") == 0)) {
        return path_in_folder(folder, name);
    }
    return folder + "/" + name;
}
