#pragma once

// Files, descriptors and paths: the only code that makes operating-system calls about files.
// Every function here reports failure as an errno value (0 for success); nothing prints.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// An open descriptor, closed when its owner goes.
class unique_fd {
  public:
    unique_fd() = default;
    explicit unique_fd(int fd) : fd_(fd) {}
    ~unique_fd() { reset(); }
    unique_fd(unique_fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    unique_fd& operator=(unique_fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset();
    // Closes now and tells whether the close succeeded: 0 or errno.
    int close();

  private:
    int fd_ = -1;
};

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that no file the program
// opens later can become its standard input, output or error. Call before opening anything.
// False when one cannot be opened. Output and error, when closed, get a descriptor that cannot
// be written: what a program writes there is lost, and the write fails as it would on a full
// disc, so the run does not count as a success.
bool ensure_standard_descriptors();
// Whether descriptor 0, 1 or 2 was closed before ensure_standard_descriptors opened it.
bool closed_at_start(int fd);

enum class file_kind { regular, directory, other };

// Device and file number: two paths with the same identity name the same file.
struct file_identity {
    uint64_t device = 0;
    uint64_t file = 0;
    bool operator==(const file_identity&) const = default;
};

struct opened_file {
    unique_fd fd;
    int error = 0;
    file_kind kind = file_kind::other;
    uint64_t size = 0;  // of a regular file, when it was opened
    // Known from the opening where the system tells it there (POSIX), so that no second look
    // is needed; identity_of(file, path) gives it either way.
    std::optional<file_identity> identity;
};

// The error of opening a character or block device for reading: a device (/dev/zero, a
// terminal, a disc) is no file to read to its end.
constexpr int error_is_a_device = 0x4b5801;

// Opens an existing file for reading, as bytes: a regular file, a FIFO or a pipe; a device is
// refused with error_is_a_device. With `nonblocking`, a FIFO does not wait for a writer (it is
// then of kind other, and reading it finds nothing).
opened_file open_for_reading(const std::string& path, bool nonblocking = false);

// Standard input, readable as bytes (Windows would otherwise translate line ends and stop at
// Ctrl-Z): descriptor 0.
int standard_input_as_bytes();

// How many descriptors the process may hold open at once (the system's limit for it).
uint64_t open_descriptor_limit();

// Opens an existing regular file for reading; EISDIR for a folder, error_is_a_device for a
// device, EINVAL for anything else (a FIFO, which is never waited for).
opened_file open_regular_file(const std::string& path);

struct io_result {
    size_t count = 0;
    int error = 0;
};

// Opens an existing file that is not a regular file (a FIFO, a terminal, a device) for
// writing, as it stands: nothing is truncated or renamed.
opened_file open_for_writing_in_place(const std::string& path);

// Reads until `buffer` is full or the file ends; retries interrupted and short reads.
io_result read_full(int fd, std::span<uint8_t> buffer);
// The same from `offset` in the file, which the descriptor's position is moved to (a regular
// file only: a pipe cannot be positioned).
io_result read_full_at(int fd, std::span<uint8_t> buffer, uint64_t offset);
// Reads as read_full does, then goes back to the start of the file (which must be one that can
// be positioned): the first bytes looked at before the whole file is copied.
io_result read_full_and_rewind(int fd, std::span<uint8_t> buffer);
// Reads what one call gives (at least one byte unless the file has ended).
io_result read_some(int fd, std::span<uint8_t> buffer);
// Writes all of `bytes` at the descriptor's position, retrying short writes.
int write_all(int fd, std::span<const uint8_t> bytes);
// Writes all of `bytes` at `offset`, leaving the descriptor's position alone.
int write_all_at(int fd, std::span<const uint8_t> bytes, uint64_t offset);

// Moves the position to `back` bytes before the end; the new offset, or nothing (errno set in
// `error`) when the file is shorter or cannot be positioned.
std::optional<uint64_t> seek_before_end(int fd, uint64_t back, int& error);
// Moves the position `count` bytes on, without reading them; 0 or errno (ESPIPE for a pipe).
int skip_forward(int fd, uint64_t count);
// Moves the position back to the first byte, to read the file again; 0 or errno.
int rewind_to_start(int fd);

// Shown the bytes of a copy as they pass, for a check that reads what is copied.
using byte_observer = std::function<void(std::span<const uint8_t>)>;

struct copy_result {
    int read_error = 0;
    int write_error = 0;
    uint64_t count = 0;  // bytes copied
};

// Copies everything from `in` to `out`, in the kernel where it can, else through a bounded
// buffer: never holds the whole input.
copy_result copy_to_end(int in, int out);

// Copies everything from `in` to `out` through a bounded buffer, handing each block to `seen`
// on its way, for a look at the bytes that costs no second read.
copy_result copy_to_end_seen(int in, int out, const byte_observer& seen);

// Copies `size` bytes from `in` to `out` the same way, each from its position; fewer when `in`
// ends first (`count` says how many).
copy_result copy_range(int in, int out, uint64_t size);

// Sets the size of the file open on `fd` to `size` and its position there: a file written too
// far is cut back.
int truncate_at(int fd, uint64_t size);

std::optional<file_identity> identity_of(const std::string& path);
std::optional<file_identity> identity_of(int fd);
// The identity of the file opened as `file`, or of `path` when it could not be opened.
std::optional<file_identity> identity_of(const opened_file& file, const std::string& path);
// Whether both identities are known and equal: a file whose identity cannot be found is never
// taken for another.
bool same_file(const std::optional<file_identity>& a, const std::optional<file_identity>& b);

// Whether `c` separates folders in a path: "/" everywhere, and "\\" on Windows too.
bool is_path_separator(char c);
// Whether the programs run on Windows, for the messages that tell its users what to do there.
bool host_is_windows();
// Where the last separator of a path stands, or npos.
size_t last_separator(std::string_view path);

// Whether the last component of `path` names a device rather than a file wherever it stands:
// on Windows every name it reserves (game_names' windows_device_name: CON, CONIN$, COM1, COM¹
// ..., in any case and with any extension, so "com3.txt.ssd" too); never elsewhere.
bool is_device_name(std::string_view path);

// The shell a person at this system's console types commands into: Windows' cmd, or a POSIX sh.
enum class console_shell { posix_sh, cmd };
console_shell console_shell_here();

// The folder part of a path: "." when it has none, "/" for a file at the root.
std::string folder_of(const std::string& path);

// Whether a path does not depend on the working folder: "/..." everywhere; on Windows also
// "\\...", "\\..." and a drive letter ("C:\\...", and "C:dir", which is the drive's own).
bool is_absolute_path(std::string_view path);
// `name` in `folder`: the two joined by one separator (none added when the folder ends in
// one; on Windows the folder's own kind of separator). An absolute `name` is itself.
std::string path_in_folder(const std::string& folder, const std::string& name);
// `name` (a file name, no folder in it) in `folder` as messages and listings show it: after a
// "/" on every system, which Windows takes too; by path_in_folder where the folder's own form
// takes no "/" after it (none, one ending in a separator, a bare drive "C:", Windows'
// "\\?\..." form).
std::string path_in_folder_shown(const std::string& folder, const std::string& name);

struct folder_entry {
    std::string name;
    file_kind kind = file_kind::other;  // links followed; other when that fails
    // Why following it failed, where the system tells (ENOENT: a link to nothing, ELOOP: links
    // that loop); 0 otherwise.
    int error = 0;
};
// The entries of a folder ("." and ".." left out), in no particular order; 0 or errno.
int list_folder(const std::string& path, std::vector<folder_entry>& entries);

// The path a chain of symbolic links ends at (the path itself when it is no link).
std::string follow_symlinks(std::string path);

// When `path` names one of the process's own open descriptors, that descriptor: spelled as one
// (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N, directly or through links), or the
// same file as standard output or error, however spelled. A standard descriptor that was
// closed at start names no file (its stand-in is matched by spelling only).
std::optional<int> own_descriptor(const std::string& path);
// Whether `fd` is the same file as standard output (and that was open at start).
bool is_standard_output(int fd);

struct path_status {
    bool exists = false;
    file_kind kind = file_kind::other;
    int error = 0;  // why it could not be examined, when that was not its absence
};
// What a path names, its links followed.
path_status status_of(const std::string& path);

// Creates a folder and its parents; an existing folder is fine.
int create_folders(const std::string& path);

// The error text for an errno value.
std::string error_text(int error);
