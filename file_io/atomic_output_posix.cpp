#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <vector>

#include "atomic_output.hpp"
#include "file_io.hpp"

namespace {

// The live temporary files, which a fatal signal removes before it ends the process. Plain
// storage, so that the handler only reads memory and calls async-signal-safe functions.
constexpr int temp_slot_count = 8;
struct temp_slot {
    char path[PATH_MAX];
    volatile sig_atomic_t used;
};
temp_slot temp_slots[temp_slot_count];

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXFSZ};
bool handlers_installed = false;

void remove_temps_and_die(int sig) {
    remove_live_temporary_files();
    ::signal(sig, SIG_DFL);
    ::raise(sig);  // delivered, with the default action, once this handler returns
}

sigset_t cleanup_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : cleanup_signals) {
        sigaddset(&set, sig);
    }
    return set;
}

// Runs `step` with the cleanup signals held back, so the handler never sees a half-made list.
template <typename Step>
auto with_signals_blocked(Step step) {
    sigset_t set = cleanup_signal_set();
    sigset_t old;
    sigprocmask(SIG_BLOCK, &set, &old);
    auto result = step();
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return result;
}

void install_handlers() {
    if (handlers_installed) {
        return;
    }
    handlers_installed = true;
    struct sigaction action {};
    action.sa_handler = remove_temps_and_die;
    action.sa_mask = cleanup_signal_set();
    for (int sig : cleanup_signals) {
        struct sigaction previous {};
        sigaction(sig, nullptr, &previous);
        // A signal the caller chose to ignore stays ignored.
        if (previous.sa_handler != SIG_IGN) {
            sigaction(sig, &action, nullptr);
        }
    }
}

// Called with the signals blocked.
int take_slot(const char* path) {
    for (int i = 0; i < temp_slot_count; ++i) {
        if (!temp_slots[i].used) {
            std::strncpy(temp_slots[i].path, path, PATH_MAX - 1);
            temp_slots[i].path[PATH_MAX - 1] = '\0';
            temp_slots[i].used = 1;
            install_handlers();
            return i;
        }
    }
    return -1;
}

mode_t current_umask() {
#if defined(__EMSCRIPTEN__)
    // The browser's in-memory file system has no users, and its C library starts with a umask
    // of 0777, which would leave every new file unreadable.
    return 022;
#else
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
#endif
}

}  // namespace

void remove_live_temporary_files() {
    for (temp_slot& slot : temp_slots) {
        if (slot.used) {
            ::unlink(slot.path);
        }
    }
}

atomic_output::~atomic_output() {
    discard();
}

int atomic_output::open_temp(const std::string& folder, const char* prefix) {
    std::string pattern = folder + "/" + prefix + ".XXXXXX";
    if (pattern.size() >= PATH_MAX) {
        return ENAMETOOLONG;
    }
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int error = 0;
    with_signals_blocked([&] {
        int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            error = errno;
            return 0;
        }
        slot_ = take_slot(name.data());
        if (slot_ < 0) {
            ::close(fd);
            ::unlink(name.data());
            error = EMFILE;
            return 0;
        }
        fd_ = fd;
        closed_ = false;
        temp_path_ = name.data();
        return 0;
    });
    return error;
}

int atomic_output::open_beside(const std::string& destination, const char* prefix) {
    discard();
    final_path_ = follow_symlinks(destination);
    struct stat st {};
    bool exists = ::lstat(final_path_.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    }
    if (!exists && errno != ENOENT) {
        return errno;
    }
    if (int error = open_temp(folder_of(final_path_), prefix); error != 0) {
        return error;
    }
    if (exists && ::fchown(fd_, st.st_uid, st.st_gid) != 0) {
        errno = 0;  // not allowed: the file is then ours
    }
    mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~current_umask());
    if (::fchmod(fd_, mode) != 0) {
        int error = errno;
        discard();
        return error;
    }
    return 0;
}

int atomic_output::open_in(const std::string& folder, const char* prefix) {
    discard();
    final_path_.clear();
    if (int error = open_temp(folder, prefix); error != 0) {
        return error;
    }
    if (::fchmod(fd_, 0666 & ~current_umask()) != 0) {
        int error = errno;
        discard();
        return error;
    }
    return 0;
}

int atomic_output::close_once() {
    if (closed_) {
        return 0;
    }
    closed_ = true;
    int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 ? 0 : errno;
}

void atomic_output::discard() {
    if (temp_path_.empty()) {
        return;
    }
    if (!closed_) {
        close_once();
    }
    with_signals_blocked([&] {
        ::unlink(temp_path_.c_str());
        temp_slots[slot_].used = 0;
        return 0;
    });
    slot_ = -1;
    temp_path_.clear();
}

int atomic_output::commit() {
    if (temp_path_.empty()) {
        return EBADF;
    }
    int error = close_once();
    if (error == 0) {
        error = with_signals_blocked([&] {
            if (::rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
                return errno;
            }
            temp_slots[slot_].used = 0;
            slot_ = -1;
            temp_path_.clear();
            return 0;
        });
    }
    if (error != 0) {
        discard();
    }
    return error;
}

int atomic_output::commit_as_new(const std::string& path) {
    if (temp_path_.empty()) {
        return EBADF;
    }
    if (int error = close_once(); error != 0) {
        discard();
        return error;
    }
    int error = with_signals_blocked([&] {
#if defined(RENAME_NOREPLACE)
        if (::renameat2(AT_FDCWD, temp_path_.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) ==
            0) {
            temp_slots[slot_].used = 0;
            return 0;
        }
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
            return errno;
        }
#endif
        // A link never replaces what is there; the temporary name then goes.
        if (::link(temp_path_.c_str(), path.c_str()) == 0) {
            ::unlink(temp_path_.c_str());
            temp_slots[slot_].used = 0;
            return 0;
        }
        if (errno != EPERM && errno != EMLINK && errno != ENOSYS && errno != ENOTSUP &&
            errno != EOPNOTSUPP) {
            return errno;
        }
        // A file system without hard links (FAT, the browser's): a rename to a name that is
        // free. Only a writer racing for the same name in the same moment could be replaced.
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            return EEXIST;
        }
        if (errno != ENOENT) {
            return errno;
        }
        if (::rename(temp_path_.c_str(), path.c_str()) != 0) {
            return errno;
        }
        temp_slots[slot_].used = 0;
        return 0;
    });
    if (error == 0) {
        slot_ = -1;
        temp_path_.clear();
        final_path_ = path;
    } else if (error != EEXIST) {
        discard();
    }
    return error;
}
