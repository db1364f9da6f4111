#include <cerrno>
#include <cstring>
#include <filesystem>

#include "file_io.hpp"

// The parts of the file layer that are the same on every platform.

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

size_t last_separator(std::string_view path) {
    for (size_t i = path.size(); i > 0; --i) {
        if (is_path_separator(path[i - 1])) {
            return i - 1;
        }
    }
    return std::string_view::npos;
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
    std::error_code ec;
    // The path is UTF-8 on every platform.
    std::filesystem::create_directories(std::u8string(path.begin(), path.end()), ec);
    if (ec) {
        return ec.value();
    }
    return status_of(path).kind == file_kind::directory ? 0 : ENOTDIR;
}

std::string error_text(int error) {
    return std::strerror(error);
}
