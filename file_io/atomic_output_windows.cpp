// The Windows primitives under the atomic output: temporary files, replacing and never-replacing
// moves, and the console handler that removes live temporary files.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cwchar>
#include <string>

#include "atomic_output.hpp"
#include "file_io.hpp"
#include "file_io_platform.hpp"
#include "windows_text.hpp"

namespace {

// The console handler runs on a thread of its own, so the list of live temporary files is
// guarded by a lock rather than by holding signals back.
SRWLOCK cleanup_lock = SRWLOCK_INIT;
std::atomic<bool> handler_installed{false};

BOOL WINAPI remove_temps(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            remove_live_temporary_files();
            return FALSE;  // and then the default action ends the process
        default:
            return FALSE;
    }
}

}  // namespace

int close_descriptor(int fd) {
    return ::_close(fd) == 0 ? 0 : errno;
}

void with_cleanup_held(void (*step)(void*), void* context) {
    AcquireSRWLockExclusive(&cleanup_lock);
    step(context);
    ReleaseSRWLockExclusive(&cleanup_lock);
}

void install_cleanup_handler() {
    if (!handler_installed.exchange(true)) {
        SetConsoleCtrlHandler(remove_temps, TRUE);
    }
}

temporary_file create_temporary(const std::string& folder, const char* prefix) {
    static unsigned counter = 0;
    temporary_file made;
    std::optional<std::wstring> name = widen(path_in_folder(folder, prefix));
    if (!name) {
        made.error = EILSEQ;
        return made;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t suffix[32];
        std::swprintf(suffix, 32, L".%lx%x", GetCurrentProcessId(), counter++ ^ GetTickCount());
        std::wstring path = *name + suffix;
        // FILE_SHARE_DELETE lets the cleanup remove it while it is still open.
        HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
                continue;
            }
            made.error = errno_from_windows(error);
            return made;
        }
        made.fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
        if (made.fd < 0) {
            CloseHandle(handle);
            DeleteFileW(path.c_str());
            made.error = EMFILE;
            return made;
        }
        made.path = narrow(path);
        return made;
    }
    made.error = EEXIST;
    return made;
}

int check_writable(const std::string& path) {
    std::optional<std::wstring> wide = widen(path);
    if (!wide) {
        return EILSEQ;
    }
    DWORD attributes = GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return errno_from_windows(GetLastError());
    }
    return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? EACCES : 0;
}

int copy_mode(int, const std::string&) {
    return 0;  // no Unix modes here: a new file takes its folder's permissions
}

int set_new_file_mode(int) {
    return 0;
}

int replace_file(const std::string& from, const std::string& to) {
    std::optional<std::wstring> wide_from = widen(from);
    std::optional<std::wstring> wide_to = widen(to);
    if (!wide_from || !wide_to) {
        return EILSEQ;
    }
    if (!MoveFileExW(wide_from->c_str(), wide_to->c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return errno_from_windows(GetLastError());
    }
    return 0;
}

int move_without_replacing(const std::string& from, const std::string& to) {
    if (!device_named(to).empty()) {
        return EEXIST;  // a device's name is never a file's: the caller takes another
    }
    std::optional<std::wstring> wide_from = widen(from);
    std::optional<std::wstring> wide_to = widen(to);
    if (!wide_from || !wide_to) {
        return EILSEQ;
    }
    // The name is claimed by creating it exclusively, and the file then moved over that claim.
    // A move without MOVEFILE_REPLACE_EXISTING would pass over an entry Windows cannot open
    // (a dangling link, under wine) as if the name were free; an exclusive create never does.
    HANDLE claim = CreateFileW(wide_to->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (claim == INVALID_HANDLE_VALUE) {
        return errno_from_windows(GetLastError());
    }
    CloseHandle(claim);
    if (!MoveFileExW(wide_from->c_str(), wide_to->c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        int error = errno_from_windows(GetLastError());
        DeleteFileW(wide_to->c_str());
        return error;
    }
    return 0;
}

int remove_file(const char* path) {
    // On the console handler's own thread: allocating here is safe.
    std::optional<std::wstring> wide = widen(path);
    if (!wide) {
        return EILSEQ;
    }
    return DeleteFileW(wide->c_str()) ? 0 : errno_from_windows(GetLastError());
}

void commit_as_new_without_links(bool) {
    // Nothing to change: Windows always names a new file by claiming the name.
}
