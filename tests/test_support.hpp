#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed with everything in it.
class temp_dir {
  public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Paths are UTF-8 strings, as the programs take them, on every platform.
    std::string operator/(const std::string& name) const;
    // Names of everything in the folder, sorted (to see stray temporary files).
    std::vector<std::string> entries() const;

  private:
    std::filesystem::path path_;
};

// A UTF-8 path as the file system library takes it.
std::filesystem::path utf8_path(const std::string& path);

void write_file(const std::string& path, const bytes& content);
void write_text(const std::string& path, const std::string& content);
bytes read_file(const std::string& path);
bool file_exists(const std::string& path);
bytes concat(std::initializer_list<bytes> parts);
bytes text_bytes(const std::string& text);
// Where each chunk of a save state begins, then where the data ends.
std::vector<size_t> chunk_starts(const bytes& state);
// n bytes first, first + 1, ... (wrapping), so that any misplaced byte shows.
bytes counting_bytes(size_t n, uint8_t first);

struct run_result {
    int status = -1;  // exit status, or -1 when killed by a signal
    int signal = 0;   // the signal that ended it, or 0
    std::string out;
    std::string err;
};

struct run_options {
    std::string cwd;
    std::vector<std::string> env;  // extra NAME=VALUE entries
    std::string shell_prefix;      // shell commands run before exec (such as a ulimit)
};

// Runs a program with the given arguments (argv[0] included) and collects what it wrote.
// POSIXLY_CORRECT is removed from the environment unless `options.env` sets it.
run_result run_program(const std::vector<std::string>& argv, const run_options& options = {});
// The same with standard output appending to the file `appends_to` (as ">> file" does), which
// is then not collected.
run_result run_program_appending(const std::vector<std::string>& argv, const run_options& options,
                                 const std::string& appends_to);

// The lines of `text`, each with its newline (the last may have none).
std::vector<std::string_view> lines_of(const std::string& text);
// `text` without the lines (each with its newline) that `dropped` picks.
std::string without_lines(const std::string& text,
                          const std::function<bool(std::string_view line)>& dropped);
// Standard error without the "PROGRAM: warning: " lines of the input checks, for tests about
// other messages that use stand-in ROMs and games.
std::string without_warnings(const std::string& err);
// Standard error without kxappend's hint that a stored name keeps its extension.
std::string without_name_hint(const std::string& err);
// Runs `program` with `args` in `folder`; its standard error without that hint, for runs whose
// games are named without a folder on purpose.
run_result run_without_name_hint(const std::string& program, std::vector<std::string> args,
                                 const std::string& folder);

// "offset N: expected xx, got yy" for the first difference, or a length mismatch; empty if equal.
std::string first_difference(std::span<const uint8_t> expected, std::span<const uint8_t> actual);

// Runs `body(0)` ... `body(count - 1)` each in a child process of its own, released together so
// that they race; their exit statuses, or nothing where processes cannot be forked (Windows).
std::optional<std::vector<int>> run_in_child_processes(int count,
                                                       const std::function<int(int)>& body);

// What goes before a program's path to run it as a person without special rights over files,
// so that a file's own protection binds it (`program` is checked to be
// reachable): nothing for such a person (and on Windows, where
// the read-only attribute binds everyone); as root, setpriv to the user nobody, with `folder`
// and everything in it handed to that user. Nothing, and the reason in `why`, when that
// cannot be arranged.
std::optional<std::vector<std::string>> unprivileged_runner(const std::string& folder,
                                                            const std::string& program,
                                                            std::string& why);

// A FIFO at `path`; false where there are none (Windows).
bool make_fifo(const std::string& path);

// The permission bits of a file (as chmod takes them).
unsigned mode_of(const std::string& path);

#ifdef _WIN32
constexpr bool on_windows = true;
#else
constexpr bool on_windows = false;
#endif

// A test that needs a facility Windows lacks (signals, FIFOs, file modes, links, ulimit, /dev,
// a POSIX shell) skips there, saying which.
#ifdef _WIN32
#define KX_SKIP_ON_WINDOWS(facility) GTEST_SKIP() << "needs " << facility << ", which Windows lacks"
#else
#define KX_SKIP_ON_WINDOWS(facility) static_cast<void>(0)
#endif

// Puts the open descriptor `fd` on standard output (descriptor 1) for the life of the owner,
// and the old standard output back after.
class standard_output_swap {
  public:
    explicit standard_output_swap(int fd);
    ~standard_output_swap();
    standard_output_swap(const standard_output_swap&) = delete;
    standard_output_swap& operator=(const standard_output_swap&) = delete;

  private:
    int saved_;
};
