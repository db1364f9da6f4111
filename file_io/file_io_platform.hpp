#pragma once

// What each platform's half of the file layer gives the common half.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include "file_io.hpp"

// Moves a descriptor's position (whence as for fseek); the new offset, or -1 with errno set.
int64_t seek_descriptor(int fd, int64_t offset, int whence);

// Copies `in` to `out` through a bounded buffer, telling a read error from a write error; at
// most `limit` bytes. `observe`, when given, sees each block as it passes.
copy_result copy_buffered(int in, int out, uint64_t limit = UINT64_MAX,
                          const byte_observer& observe = {});

// Closes a descriptor; 0 or errno.
int close_descriptor(int fd);

// The primitives the atomic output is built on. Each reports 0 or errno.

// A new file in `folder`, made by this call and by no one else, named from `prefix` and a
// suffix the platform picks; open for writing.
struct temporary_file {
    int fd = -1;
    std::string path;
    int error = 0;
};
temporary_file create_temporary(const std::string& folder, const char* prefix);

// 0 when this process may write the existing file at `path`; EACCES when it is read-only to it
// (a mode without write permission, or the read-only attribute on Windows).
int check_writable(const std::string& path);
// Gives the file open on `fd` the mode of the file at `model` (and its owner, where allowed).
int copy_mode(int fd, const std::string& model);
// Gives the file open on `fd` the mode a newly made file gets: 0666 less the umask.
int set_new_file_mode(int fd);

// Puts the file `from` at `to`, replacing what is there, in one step.
int replace_file(const std::string& from, const std::string& to);
// Gives the file `from` the name `to` unless that name is taken: EEXIST then, and `from` stays.
int move_without_replacing(const std::string& from, const std::string& to);
// Removes a file by name. Safe to call from the cleanup: allocates nothing where that matters.
int remove_file(const char* path);

// Runs `step` while the cleanup of live temporary files cannot run (the fatal signals held
// back; on Windows, the console handler's lock taken), so it never sees the list half changed.
void with_cleanup_held(void (*step)(void*), void* context);
template <typename Step>
void with_cleanup_held(Step&& step) {
    using step_type = std::remove_reference_t<Step>;
    with_cleanup_held([](void* context) { (*static_cast<step_type*>(context))(); }, &step);
}
// Makes the fatal signals (on Windows, the console's close and break events) run
// remove_live_temporary_files before the process ends. Only the first call does anything.
void install_cleanup_handler();

// The open descriptor a path spells out (/dev/fd/N, directly or through links), where the
// platform has such names.
std::optional<int> descriptor_spelled(const std::string& path);

// Notes that ensure_standard_descriptors found `fd` closed.
void remember_closed_at_start(int fd);
