#include "game_loader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <new>

game_file::game_file(const char* path) {
    // O_NONBLOCK so that a FIFO given as a game does not wait for a writer; it is then
    // refused as not a regular file.
    fd_ = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

game_file::~game_file() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

game_data load_data(const game_file& file, uint32_t& length) {
    if (!file.is_open()) {
        return std::nullopt;
    }
    struct stat st {};
    if (fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<uint64_t>(st.st_size) > std::numeric_limits<uint32_t>::max()) {
        return std::nullopt;
    }
    size_t size = static_cast<size_t>(st.st_size);
    std::vector<uint8_t> data;
    try {
        data.resize(size);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    size_t done = 0;
    while (done < size) {
        ssize_t got = ::pread(file.fd(), data.data() + done, size - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return std::nullopt;  // a read error, or the file shrank while being read
        }
        done += static_cast<size_t>(got);
    }
    length = static_cast<uint32_t>(size);
    return data;
}
