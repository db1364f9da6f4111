#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cwchar>
#include <string>

#include "atomic_output.hpp"
#include "file_io.hpp"
#include "windows_text.hpp"

namespace {

// The live temporary files, which Ctrl-C, Ctrl-Break and closing the console window remove
// before the process ends. The console handler runs on a thread of its own, so the list is
// guarded.
constexpr int temp_slot_count = 8;
constexpr size_t temp_path_size = 32768;  // the longest path Windows takes
struct temp_slot {
    wchar_t path[temp_path_size];
    bool used;
};
temp_slot temp_slots[temp_slot_count];
CRITICAL_SECTION temp_lock;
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

void install_handler() {
    if (!handler_installed.exchange(true)) {
        InitializeCriticalSection(&temp_lock);
        SetConsoleCtrlHandler(remove_temps, TRUE);
    }
}

int take_slot(const std::wstring& path) {
    install_handler();
    if (path.size() >= temp_path_size) {
        return -1;
    }
    EnterCriticalSection(&temp_lock);
    int taken = -1;
    for (int i = 0; i < temp_slot_count && taken < 0; ++i) {
        if (!temp_slots[i].used) {
            std::wmemcpy(temp_slots[i].path, path.c_str(), path.size() + 1);
            temp_slots[i].used = true;
            taken = i;
        }
    }
    LeaveCriticalSection(&temp_lock);
    return taken;
}

void free_slot(int slot) {
    if (slot < 0) {
        return;
    }
    EnterCriticalSection(&temp_lock);
    temp_slots[slot].used = false;
    LeaveCriticalSection(&temp_lock);
}

}  // namespace

void remove_live_temporary_files() {
    if (!handler_installed) {
        return;  // nothing was ever registered
    }
    EnterCriticalSection(&temp_lock);
    for (temp_slot& slot : temp_slots) {
        if (slot.used) {
            // Opened with FILE_SHARE_DELETE: gone once the process has ended.
            DeleteFileW(slot.path);
        }
    }
    LeaveCriticalSection(&temp_lock);
}

atomic_output::~atomic_output() {
    discard();
}

int atomic_output::open_temp(const std::string& folder, const char* prefix) {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t suffix[32];
        std::swprintf(suffix, 32, L".%lx%x", GetCurrentProcessId(), counter++ ^ GetTickCount());
        std::string name = folder + "\\" + prefix;
        std::wstring path = widen(name) + suffix;
        HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
                continue;
            }
            return errno_from_windows(error);
        }
        slot_ = take_slot(path);
        if (slot_ < 0) {
            CloseHandle(handle);
            DeleteFileW(path.c_str());
            return EMFILE;
        }
        fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
        if (fd_ < 0) {
            CloseHandle(handle);
            DeleteFileW(path.c_str());
            free_slot(slot_);
            slot_ = -1;
            return EMFILE;
        }
        closed_ = false;
        temp_path_ = narrow(path);
        return 0;
    }
    return EEXIST;
}

int atomic_output::open_beside(const std::string& destination, const char* prefix) {
    discard();
    final_path_ = destination;
    path_status status = status_of(final_path_);
    if (status.exists && status.kind != file_kind::regular) {
        return status.kind == file_kind::directory ? EISDIR : EINVAL;
    }
    if (status.error != 0) {
        return status.error;
    }
    return open_temp(folder_of(final_path_), prefix);
}

int atomic_output::open_in(const std::string& folder, const char* prefix) {
    discard();
    final_path_.clear();
    return open_temp(folder, prefix);
}

int atomic_output::close_once() {
    if (closed_) {
        return 0;
    }
    closed_ = true;
    int fd = std::exchange(fd_, -1);
    return ::_close(fd) == 0 ? 0 : errno;
}

void atomic_output::discard() {
    if (temp_path_.empty()) {
        return;
    }
    if (!closed_) {
        close_once();
    }
    DeleteFileW(widen(temp_path_).c_str());
    free_slot(slot_);
    slot_ = -1;
    temp_path_.clear();
}

int atomic_output::commit() {
    if (temp_path_.empty()) {
        return EBADF;
    }
    int error = close_once();
    if (error == 0 && !MoveFileExW(widen(temp_path_).c_str(), widen(final_path_).c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = errno_from_windows(GetLastError());
    }
    if (error != 0) {
        discard();
        return error;
    }
    free_slot(slot_);
    slot_ = -1;
    temp_path_.clear();
    return 0;
}

int atomic_output::commit_as_new(const std::string& path) {
    if (temp_path_.empty()) {
        return EBADF;
    }
    if (int error = close_once(); error != 0) {
        discard();
        return error;
    }
    // Without MOVEFILE_REPLACE_EXISTING the move never replaces what is there.
    if (!MoveFileExW(widen(temp_path_).c_str(), widen(path).c_str(), 0)) {
        int error = errno_from_windows(GetLastError());
        if (error != EEXIST) {
            discard();
        }
        return error;
    }
    free_slot(slot_);
    slot_ = -1;
    temp_path_.clear();
    final_path_ = path;
    return 0;
}
