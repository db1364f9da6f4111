#include "output_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Follows a chain of symlinks to the path it ends at. `through_proc` tells whether the chain
// passes through /proc (as /dev/stdout does): such a path stands for an open descriptor, which
// must be written, not replaced.
std::string follow_links(std::string path, bool& through_proc) {
    through_proc = false;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        std::vector<char> target(PATH_MAX + 1);
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size() - 1);
        if (n <= 0)
            break;
        std::string next(target.data(), static_cast<size_t>(n));
        if (next[0] != '/')
            next = folder_of(path) + "/" + next;
        if (next.rfind("/proc/", 0) == 0)
            through_proc = true;
        path = next;
    }
    return path;
}

mode_t current_umask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

output_file::~output_file() {
    abandon();
}

void output_file::abandon() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temp_path_.empty()) {
        ::unlink(temp_path_.c_str());
        temp_path_.clear();
    }
}

int output_file::open(const std::string& path) {
    bool through_proc = false;
    final_path_ = follow_links(path, through_proc);
    struct stat st {};
    bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        return EISDIR;
    }
    if (exists && (!S_ISREG(st.st_mode) || through_proc)) {
        // A descriptor reached through /proc (such as /dev/stdout redirected to a file) is added
        // to, as writing to the descriptor itself would be, so "{ ...; kxconvert db /dev/stdout; }
        // > file" keeps what came before.
        stream_ = std::fopen(path.c_str(), through_proc ? "ab" : "wb");
        return stream_ != nullptr ? 0 : errno;
    }
    if (!exists && errno != ENOENT) {
        return errno;
    }
    std::string temp = folder_of(final_path_) + "/.kxconvert.XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    temp_path_ = name.data();
    if (exists && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
        errno = 0;  // not allowed: the file is then ours
    }
    mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~current_umask());
    if (::fchmod(fd, mode) != 0 || (stream_ = ::fdopen(fd, "wb")) == nullptr) {
        int error = errno;
        ::close(fd);
        abandon();
        return error;
    }
    return 0;
}

int output_file::finish() {
    int error = 0;
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) {
        error = errno != 0 ? errno : EIO;
    }
    if (std::fclose(stream_) != 0 && error == 0) {
        error = errno;
    }
    stream_ = nullptr;
    if (error == 0 && !temp_path_.empty()) {
        if (::rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
            error = errno;
        } else {
            temp_path_.clear();
        }
    }
    if (error != 0) {
        abandon();
    }
    return error;
}
