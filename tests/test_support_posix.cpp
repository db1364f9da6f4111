// Running programs and making folders, the POSIX way.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "test_support.hpp"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

temp_dir::temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kxtest.XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, so it needs a writable
    // string, and path_ can be set only afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

run_result run_program(const std::vector<std::string>& argv, const run_options& options) {
    // An empty file name means that standard output goes to the pipe and is collected.
    return run_program_appending(argv, options, "");
}

// The child sets up its descriptors and folder and then becomes the program, while the parent
// reads both pipes to their end before reaping it. A status of 126 can mean that the setup failed,
// and 127 that the program could not be executed.
run_result run_program_appending(const std::vector<std::string>& argv, const run_options& options,
                                 const std::string& appends_to) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
        // The 16 characters include the equals sign, so a longer name that merely starts the same
        // way is kept.
        if (std::strncmp(*e, "POSIXLY_CORRECT=", 16) != 0) {
            env_strings.emplace_back(*e);
        }
    }
    // Added after the filter, so a test can still set POSIXLY_CORRECT itself.
    env_strings.insert(env_strings.end(), options.env.begin(), options.env.end());

    std::vector<std::string> args = argv;
    if (!options.shell_prefix.empty()) {
        // The shell takes "sh" as $0 and the original arguments as "$@". Because of exec the
        // program replaces the shell in the same process, so limits set by the prefix apply to it
        // and a signal that kills it is seen directly.
        args.insert(args.begin(), {"/bin/sh", "-c", options.shell_prefix + "; exec \"$@\"", "sh"});
    }
    // These pointers lead into the strings of args and env_strings, so neither vector may change
    // from here on. Both lists end in a null pointer, as execve requires.
    std::vector<char*> arg_ptrs, env_ptrs;
    for (auto& a : args)
        arg_ptrs.push_back(a.data());
    arg_ptrs.push_back(nullptr);
    for (auto& e : env_strings)
        env_ptrs.push_back(e.data());
    env_ptrs.push_back(nullptr);

    int out_pipe[2], err_pipe[2];
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out_pipe[1], 1);
        // The file takes the pipe's place on descriptor 1, so the collected output stays empty. It
        // is opened before the change of folder, so a relative name is resolved from the caller's
        // working directory.
        if (!appends_to.empty()) {
            int appended = ::open(appends_to.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
            if (appended < 0 || ::dup2(appended, 1) < 0) {
                ::_exit(126);
            }
            ::close(appended);
        }
        ::dup2(err_pipe[1], 2);
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        ::close(err_pipe[0]);
        ::close(err_pipe[1]);
        // A program that reads its input meets the end at once and does not wait for a terminal.
        int null_in = ::open("/dev/null", O_RDONLY);
        ::dup2(null_in, 0);
        // This precedes execve, so a relative program path is resolved from the new folder.
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) {
            ::_exit(126);
        }
        ::execve(arg_ptrs[0], arg_ptrs.data(), env_ptrs.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);

    run_result result;
    // The parent has already closed its own write ends; with one still open, the reads below would
    // never reach the end of the data.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    char buffer[65536];
    // Both pipes are served in turn. Reading one to its end first could hang, with the program
    // blocked on the other pipe once that was full.
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            // A pipe whose writers are gone may report only a hang-up, and the read that follows
            // then returns 0.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n <= 0) {
                    ::close(fds[i].fd);
                    // poll skips entries with a negative descriptor.
                    fds[i].fd = -1;
                    --open_count;
                } else {
                    sinks[i]->append(buffer, static_cast<size_t>(n));
                }
            }
        }
    }
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    // After a signal only the signal field is set, and status keeps its initial -1.
    if (WIFEXITED(wstatus)) {
        result.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        result.signal = WTERMSIG(wstatus);
    }
    return result;
}

std::optional<std::vector<int>> run_in_child_processes(int count,
                                                       const std::function<int(int)>& body) {
    // Nothing is ever written to this pipe. The children block reading it until the last write end
    // is closed, which serves as the starting shot.
    int start[2];
    if (::pipe(start) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        pid_t pid = ::fork();
        // The child drops its own copy of the write end, or its read would never end. It leaves by
        // _exit, so exit handlers and buffered output inherited from the test program do not run a
        // second time.
        if (pid == 0) {
            ::close(start[1]);
            char go;
            while (::read(start[0], &go, 1) < 0 && errno == EINTR) {
            }
            ::_exit(body(i));
        }
        children.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]);  // every child's read ends now, all at once
    std::vector<int> statuses;
    // Statuses come in the order of the indexes passed to the body, not the order of finishing; a
    // child ended by a signal gives -1.
    for (pid_t pid : children) {
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        statuses.push_back(WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1);
    }
    return statuses;
}

std::optional<std::vector<std::string>> unprivileged_runner(const std::string& folder,
                                                            const std::string& program,
                                                            std::string& why) {
    if (::geteuid() != 0) {
        return std::vector<std::string>{};
    }
    const std::string setpriv = "/usr/bin/setpriv";
    if (::access(setpriv.c_str(), X_OK) != 0) {
        why = "running as root, and setpriv (util-linux) is missing to run as nobody";
        return std::nullopt;
    }
    constexpr uid_t nobody = 65534;
    // Clearing the supplementary groups matters as well, since a group kept from root could still
    // grant access.
    std::vector<std::string> runner = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
    std::error_code ec;
    bool handed = ::chown(folder.c_str(), nobody, nobody) == 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
        // lchown changes a symbolic link itself and leaves its target alone. After one failure no
        // further entry is handed over.
        handed = handed && ::lchown(entry.path().c_str(), nobody, nobody) == 0;
    }
    // The program itself must be reachable by nobody: try, as that user.
    std::vector<std::string> probe = runner;
    // The shell receives the program's path as $0. The test runs as nobody, so it also fails when
    // a folder on the way to the program is closed to that user.
    probe.insert(probe.end(), {"/bin/sh", "-c", "test -x \"$0\"", program});
    if (!handed || ec || run_program(probe).status != 0) {
        why =
            "running as root, and the built program or the test folder cannot be reached "
            "by the user nobody";
        return std::nullopt;
    }
    return runner;
}

bool make_fifo(const std::string& path) {
    return ::mkfifo(path.c_str(), 0644) == 0;
}

standard_output_swap::standard_output_swap(int fd) : saved_(::dup(1)) {
    // Text still buffered belongs to the old output, so it must leave before the descriptor
    // changes. The destructor flushes for the same reason, in the other direction.
    std::fflush(stdout);
    ::dup2(fd, 1);
}

standard_output_swap::~standard_output_swap() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
}
