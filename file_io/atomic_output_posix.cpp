// The POSIX primitives under the atomic output: temporary files, replacing and never-replacing
// renames, and the fatal-signal handler that removes live temporary files.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "atomic_output.hpp"
#include "file_io.hpp"
#include "file_io_platform.hpp"

namespace {

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXFSZ};
bool handlers_installed = false;
bool links_unavailable = false;  // a test's stand-in for a file system without them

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

// Where neither a no-replace rename nor a hard link exists (FAT, the browser's file system): the
// name is claimed by creating it exclusively, and the finished file is then renamed over that
// claim. A writer racing for the same name finds it taken at once; only our own claim is
// ever replaced.
int move_by_claim(const std::string& from, const std::string& to) {
    int claim = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (claim < 0) {
        return errno;  // EEXIST when the name is taken, a dangling link included
    }
    ::close(claim);
    if (::rename(from.c_str(), to.c_str()) != 0) {
        int error = errno;
        ::unlink(to.c_str());
        return error;
    }
    return 0;
}

}  // namespace

int close_descriptor(int fd) {
    return ::close(fd) == 0 ? 0 : errno;
}

void with_cleanup_held(void (*step)(void*), void* context) {
    sigset_t set = cleanup_signal_set();
    sigset_t old;
    sigprocmask(SIG_BLOCK, &set, &old);
    step(context);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void install_cleanup_handler() {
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

temporary_file create_temporary(const std::string& folder, const char* prefix) {
    std::string pattern = folder + "/" + prefix + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    temporary_file made;
    made.fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (made.fd < 0) {
        made.error = errno;
        return made;
    }
    made.path = name.data();
    return made;
}

int check_writable(const std::string& path) {
    return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
}

int copy_mode(int fd, const std::string& model) {
    struct stat st {};
    if (::stat(model.c_str(), &st) != 0) {
        return errno;
    }
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
        errno = 0;  // not allowed: the file is then ours
    }
    return ::fchmod(fd, st.st_mode & 07777) == 0 ? 0 : errno;
}

int set_new_file_mode(int fd) {
    return ::fchmod(fd, 0666 & ~current_umask()) == 0 ? 0 : errno;
}

int replace_file(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void commit_as_new_without_links(bool on) {
    links_unavailable = on;
}

int move_without_replacing(const std::string& from, const std::string& to) {
    if (links_unavailable) {
        return move_by_claim(from, to);
    }
#if defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return errno;
    }
#endif
    // A link never replaces what is there; the temporary name then goes.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno != EPERM && errno != EMLINK && errno != ENOSYS && errno != ENOTSUP &&
        errno != EOPNOTSUPP) {
        return errno;
    }
    return move_by_claim(from, to);
}

int remove_file(const char* path) {
    return ::unlink(path) == 0 ? 0 : errno;
}
