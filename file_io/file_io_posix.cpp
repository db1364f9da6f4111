/*
 * Implements the common file layer's primitives on POSIX system calls: opening, reading, writing,
 * copying, truncating, and telling what a path is. Failures come back as errno values, in a result
 * or as the return code, and reads and writes cut short by a signal are taken up again. A file
 * opened here is handed out in a unique_fd, while the read, write and copy calls take plain
 * numbers and leave closing to the caller. Questions about a path go through stat for what it
 * leads to, and through lstat and readlink for the link itself.
 */
#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "file_io.hpp"
#include "file_io_platform.hpp"

#if defined(__linux__)
#include <sys/syscall.h>
#endif

bool is_path_separator(char c) {
    return c == '/';
}

bool host_is_windows() {
    return false;
}

bool ensure_standard_descriptors() {
    // Upward order matters: once 0 is known to be open, a closed 1 is the lowest free number, and
    // open() lands on it.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        remember_closed_at_start(fd);
        // The lowest free descriptor is the closed one. Opened for reading only, a write to it
        // fails (EBADF), as a write to the closed descriptor would have.
        int opened = ::open("/dev/null", O_RDONLY);
        if (opened != fd) {
            if (opened >= 0) {
                ::close(opened);
            }
            return false;
        }
    }
    return true;
}

namespace {

file_kind kind_of(mode_t mode) {
    return S_ISREG(mode) ? file_kind::regular
                         : (S_ISDIR(mode) ? file_kind::directory : file_kind::other);
}

}  // namespace

opened_file open_for_reading(const std::string& path, bool nonblocking) {
    opened_file result;
    // With O_NONBLOCK, opening a FIFO that has no writer returns at once instead of waiting for
    // one.
    int flags = O_RDONLY | O_CLOEXEC | (nonblocking ? O_NONBLOCK : 0);
    int fd;
    do {
        fd = ::open(path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    result.fd = unique_fd(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        result.error = errno;
        result.fd.reset();
        return result;
    }
    // Judged by the open descriptor and not by the name, so a link to a device is refused too. A
    // FIFO passes and is reported as other.
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        result.error = error_is_a_device;
        result.fd.reset();
        return result;
    }
    result.kind = kind_of(st.st_mode);
    if (result.kind == file_kind::regular && st.st_size > 0) {
        result.size = static_cast<uint64_t>(st.st_size);
    }
    result.identity =
        file_identity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return result;
}

int standard_input_as_bytes() {
    return STDIN_FILENO;
}

uint64_t open_descriptor_limit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 1024;
    }
    return static_cast<uint64_t>(limit.rlim_cur);
}

opened_file open_for_writing_in_place(const std::string& path) {
    opened_file result;
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    result.fd = unique_fd(fd);
    return result;
}

io_result read_some(int fd, std::span<uint8_t> buffer) {
    for (;;) {
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        // A short count is passed on as it is; 0 with no error is the end of the input.
        if (got >= 0) {
            return {static_cast<size_t>(got), 0};
        }
        if (errno != EINTR) {
            return {0, errno};
        }
    }
}

int write_all(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // No progress and no errno to report: going round again could loop forever.
        if (written == 0) {
            return EIO;
        }
        bytes = bytes.subspan(static_cast<size_t>(written));
    }
    return 0;
}

// pwrite leaves the descriptor's own position alone, so the offset has to advance with the span:
// of 10 bytes for offset 100, if 4 are taken, the next call writes 6 at 104.
int write_all_at(int fd, std::span<const uint8_t> bytes, uint64_t offset) {
    while (!bytes.empty()) {
        ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (written == 0) {
            return EIO;
        }
        bytes = bytes.subspan(static_cast<size_t>(written));
        offset += static_cast<uint64_t>(written);
    }
    return 0;
}

int64_t seek_descriptor(int fd, int64_t offset, int whence) {
    return ::lseek(fd, static_cast<off_t>(offset), whence);
}

copy_result copy_range(int in, int out, uint64_t size) {
    copy_result result;
#if defined(__linux__) && defined(SYS_copy_file_range)
    constexpr uint64_t most = 4 << 20;  // per call, so that a signal is never held off long
    // With null offsets each call moves both descriptors' positions, which is what lets the
    // buffered copy carry on from the same place. A size of 10 MiB is asked for as 4, 4 and 2 MiB.
    while (result.count < size) {
        ssize_t copied = ::copy_file_range(
            in, nullptr, out, nullptr, static_cast<size_t>(std::min(size - result.count, most)), 0);
        if (copied > 0) {
            result.count += static_cast<uint64_t>(copied);
            continue;
        }
        if (copied < 0 && errno == EINTR) {
            continue;
        }
        // The end of the input, a copy not possible between these two files, or a failure: the
        // buffered copy goes on from where this one stopped, finds which, and tells a read error
        // from a write error.
        break;
    }
#endif
    // Asks only for what is left: after 8 of 10 MiB, at most 2 more, and the 8 are then added to
    // its count. After a complete kernel copy the limit is 0.
    copy_result rest = copy_buffered(in, out, size - result.count);
    rest.count += result.count;
    return rest;
}

copy_result copy_to_end(int in, int out) {
    return copy_range(in, out, UINT64_MAX);
}

int truncate_at(int fd, uint64_t size) {
    int result;
    do {
        result = ::ftruncate(fd, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        return errno;
    }
    // ftruncate does not move the position. Left beyond the new end, the next write would leave a
    // gap of zeros before it.
    return seek_descriptor(fd, static_cast<int64_t>(size), SEEK_SET) < 0 ? errno : 0;
}

// stat follows links, so a link and the file it leads to have the same identity.
std::optional<file_identity> identity_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return file_identity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::optional<file_identity> identity_of(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return std::nullopt;
    }
    return file_identity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

namespace {

// The target of a link, made absolute against the link's folder when it is relative.
std::optional<std::string> link_target(const std::string& path) {
    std::vector<char> target(PATH_MAX + 1);
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size() - 1);
    if (n <= 0) {
        return std::nullopt;
    }
    // readlink writes no terminator; the length comes from its count.
    std::string next(target.data(), static_cast<size_t>(n));
    if (next[0] != '/') {
        next = folder_of(path) + "/" + next;
    }
    return next;
}

bool is_link(const std::string& path) {
    struct stat st {};
    // lstat looks at the name itself, so a link to nothing is still a link, while a missing path
    // is not.
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// "N" in full as a descriptor number.
std::optional<int> descriptor_number(std::string_view text) {
    // Nine digits reach at most 999999999, which fits an int, so the sum below cannot overflow.
    if (text.empty() || text.size() > 9) {
        return std::nullopt;
    }
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        n = n * 10 + (c - '0');
    }
    return n;
}

// The descriptor a path spells out by name, before any link is followed.
std::optional<int> descriptor_named(const std::string& path) {
    if (path == "/dev/stdin") {
        return 0;
    }
    if (path == "/dev/stdout") {
        return 1;
    }
    if (path == "/dev/stderr") {
        return 2;
    }
    const std::string own_proc = "/proc/" + std::to_string(::getpid()) + "/fd/";
    for (const std::string& prefix :
         {std::string("/dev/fd/"), std::string("/proc/self/fd/"), own_proc}) {
        // The first prefix that matches decides: "/dev/fd/3" gives 3, and "/dev/fd/3/x" gives
        // nothing.
        if (path.compare(0, prefix.size(), prefix) == 0) {
            return descriptor_number(std::string_view(path).substr(prefix.size()));
        }
    }
    return std::nullopt;
}

}  // namespace

// The result need not exist: a link to a missing file gives that file's name. When a link cannot
// be read, the path reached so far is returned.
std::string follow_symlinks(std::string path) {
    // Bounded like the kernel's own limit; a longer chain stays a link.
    for (int hops = 0; hops < 40 && is_link(path); ++hops) {
        std::optional<std::string> next = link_target(path);
        if (!next) {
            break;
        }
        path = std::move(*next);
    }
    return path;
}

console_shell console_shell_here() {
    return console_shell::posix_sh;
}

bool is_device_name(std::string_view) {
    return false;  // a device has its own folder here; any name in another is a file's
}

std::optional<int> descriptor_spelled(const std::string& path) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        // The name is tested before each link is followed. /dev/stdout is commonly a link into
        // /proc/self/fd, and following that to its end would give the open file's name and lose
        // the descriptor.
        if (std::optional<int> fd = descriptor_named(at)) {
            if (::fcntl(*fd, F_GETFD) >= 0) {
                return fd;
            }
            return std::nullopt;
        }
        if (!is_link(at)) {
            return std::nullopt;
        }
        std::optional<std::string> next = link_target(at);
        if (!next) {
            return std::nullopt;
        }
        at = std::move(*next);
    }
    return std::nullopt;
}

path_status status_of(const std::string& path) {
    path_status result;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // A missing file is an answer, not an error: exists stays false and error stays 0. Other
        // failures, such as a folder that may not be searched, are reported.
        if (errno != ENOENT) {
            result.error = errno;
        }
        return result;
    }
    result.exists = true;
    result.kind = kind_of(st.st_mode);
    return result;
}
