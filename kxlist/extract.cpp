#include "extract.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool allowed(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != 0 && std::strchr("-_+.,=()!#&@~", c) != nullptr);
}

int write_all(int fd, std::span<const uint8_t> data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data = data.subspan(static_cast<size_t>(n));
    }
    return 0;
}

}  // namespace

std::string safe_file_name(const std::string& game_name, size_t record_number) {
    std::string name;
    for (unsigned char c : game_name) {
        char kept = allowed(c) ? static_cast<char>(c) : '_';
        // A dot at the start, or after another dot, becomes "_": no hidden files, no "..".
        if (kept == '.' && (name.empty() || name.back() == '.'))
            kept = '_';
        name += kept;
    }
    if (!name.empty() && name.back() == '.') {
        name.back() = '_';  // or the extension's dot would make ".."
    }
    if (name.empty()) {
        name = "game-" + std::to_string(record_number);
    }
    return name;
}

extract_result extract_game(const std::string& dir, const std::string& base, const char* extension,
                            std::span<const uint8_t> data) {
    extract_result result;
    for (int attempt = 1;; ++attempt) {
        std::string path =
            dir + "/" + base + (attempt > 1 ? "-" + std::to_string(attempt) : "") + "." + extension;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        result.path = path;
        if (fd < 0) {
            result.error = errno;
            return result;
        }
        result.error = write_all(fd, data);
        if (::close(fd) != 0 && result.error == 0) {
            result.error = errno;
        }
        if (result.error != 0) {
            ::unlink(path.c_str());
        }
        return result;
    }
}
