/*
 * Writes a file through a temporary one beside it, so the destination changes only when commit
 * renames the finished file over it. create makes the temporary and registers it for removal by
 * the signal handler; commit or discard ends that, and the destructor discards whatever was not
 * committed. The handler's state is one set of globals, so it covers one pending output at a time.
 * Changes to the temporary's existence and to those globals happen together with the signals
 * blocked.
 */
#include "safe_output.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// SIGPIPE too: "kxappend ... | head" ends the run through it once the reader has gone.
constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr size_t cleanup_signal_count = std::size(cleanup_signals);

// The temporary file a fatal signal must remove. Plain storage, so that the handler only reads
// memory and calls async-signal-safe functions.
char signal_temp_path[PATH_MAX];
volatile sig_atomic_t signal_temp_set = 0;
struct sigaction previous_actions[cleanup_signal_count];

// After the cleanup the signal is raised again with its default action, so the parent process sees
// a death by that signal.
void remove_temp_and_die(int sig) {
    if (signal_temp_set) {
        ::unlink(signal_temp_path);
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

sigset_t cleanup_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : cleanup_signals) {
        sigaddset(&set, sig);
    }
    return set;
}

// Runs `step` with the cleanup signals held back, so the handler never sees a half-made state.
template <typename Step>
auto with_signals_blocked(Step step) {
    sigset_t set = cleanup_signal_set();
    sigset_t old;
    sigprocmask(SIG_BLOCK, &set, &old);
    auto result = step();
    // A signal that came in during the step is delivered here, when the state is whole again.
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return result;
}

void watch_temp(const std::string& path) {
    // create refuses paths of PATH_MAX or more, so nothing is cut off and the last byte stays
    // zero.
    std::strncpy(signal_temp_path, path.c_str(), sizeof signal_temp_path - 1);
    signal_temp_set = 1;
    struct sigaction action {};
    action.sa_handler = remove_temp_and_die;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < cleanup_signal_count; ++i) {
        sigaction(cleanup_signals[i], nullptr, &previous_actions[i]);
        // A signal the caller chose to ignore stays ignored.
        if (previous_actions[i].sa_handler != SIG_IGN) {
            sigaction(cleanup_signals[i], &action, nullptr);
        }
    }
}

void unwatch_temp() {
    signal_temp_set = 0;
    for (size_t i = 0; i < cleanup_signal_count; ++i) {
        sigaction(cleanup_signals[i], &previous_actions[i], nullptr);
    }
}

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

// The mask can be read only by setting it, so the old value is put straight back.
mode_t current_umask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

std::string follow_symlinks(std::string path) {
    // Bounded like the kernel's own limit; a longer chain stays a link and is refused as not a
    // regular file.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return path;
        }
        std::vector<char> target(PATH_MAX + 1);
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size() - 1);
        if (n < 0) {
            return path;
        }
        std::string next(target.data(), static_cast<size_t>(n));
        if (next.empty() || next[0] != '/') {
            // A relative target counts from the link's own folder: /a/b pointing to c becomes
            // /a/c.
            next = folder_of(path) + "/" + next;
        }
        path = next;
    }
    return path;
}

std::optional<pending_output> pending_output::create(const std::string& destination) {
    std::string final_path = follow_symlinks(destination);
    struct stat st {};
    bool exists = ::lstat(final_path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    if (!exists && errno != ENOENT) {
        return std::nullopt;
    }
    // A replaced file keeps its permission bits; a new one gets the usual ones, 0644 under a umask
    // of 022.
    mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~current_umask());

    // In the destination's folder, because rename cannot cross file systems.
    std::string temp = folder_of(final_path) + "/.kxappend.XXXXXX";
    if (temp.size() >= PATH_MAX) {
        return std::nullopt;
    }
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    // Creation and registration are one step; a signal between them would leave the temporary
    // behind.
    int fd = with_signals_blocked([&] {
        int made = ::mkostemp(name.data(), O_CLOEXEC);
        if (made >= 0) {
            watch_temp(name.data());
        }
        return made;
    });
    if (fd < 0) {
        return std::nullopt;
    }
    pending_output out(fd, name.data(), final_path);
    if (exists) {
        // Keep the owner too where the caller may (as root); a failure just leaves it ours.
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
            errno = 0;
        }
    }
    // Comes after fchown, which can clear the set-user-ID and set-group-ID bits.
    if (::fchmod(fd, mode) != 0) {
        return std::nullopt;  // `out` removes the temporary
    }
    return out;
}

pending_output::pending_output(int fd, std::string temp_path, std::string final_path)
    : fd_(fd), temp_path_(std::move(temp_path)), final_path_(std::move(final_path)) {}

pending_output::pending_output(pending_output&& other) noexcept
    : fd_(other.fd_),
      temp_path_(std::move(other.temp_path_)),
      final_path_(std::move(other.final_path_)) {
    // The emptied source has nothing to discard, so its destructor leaves the file to the new
    // owner.
    other.fd_ = -1;
    other.temp_path_.clear();
}

pending_output::~pending_output() {
    discard();
}

// An empty temp_path_ means there is nothing left to remove, which makes a second call harmless.
void pending_output::discard() {
    if (temp_path_.empty()) {
        return;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    with_signals_blocked([&] {
        ::unlink(temp_path_.c_str());
        unwatch_temp();
        return 0;
    });
    temp_path_.clear();
}

int pending_output::commit() {
    int error = 0;
    int fd = fd_;
    // Cleared before the close, so that discard does not close the same descriptor again after a
    // failure.
    fd_ = -1;
    // Closing can report a late write error, so it is checked before the destination is touched.
    if (::close(fd) != 0) {
        error = errno;
    }
    if (error == 0) {
        error = with_signals_blocked([&] {
            if (::rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
                return errno;
            }
            // The temporary's name is gone after the rename; clearing the path keeps the
            // destructor from acting on it.
            temp_path_.clear();
            unwatch_temp();
            return 0;
        });
    }
    if (error != 0) {
        discard();
    }
    return error;
}
