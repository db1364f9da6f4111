#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "file_io.hpp"
#include "file_io_platform.hpp"
#include "windows_text.hpp"

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) {
        return {};
    }
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string narrow(const std::wstring& wide) {
    if (wide.empty()) {
        return {};
    }
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                        nullptr, nullptr);
    return utf8;
}

int errno_from_windows(unsigned long error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        default:
            return EIO;
    }
}

bool is_path_separator(char c) {
    return c == '/' || c == '\\';
}

bool ensure_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::_get_osfhandle(fd) != -1) {
            continue;
        }
        remember_closed_at_start(fd);
        // Read only: a write to it fails, as a write to the closed descriptor would have.
        int opened = ::_open("NUL", _O_RDONLY);
        if (opened < 0) {
            return false;
        }
        if (opened != fd) {
            bool moved = ::_dup2(opened, fd) == 0;
            ::_close(opened);
            if (!moved) {
                return false;
            }
        }
    }
    return true;
}

namespace {

file_kind kind_of(unsigned short mode) {
    return (mode & _S_IFMT) == _S_IFREG   ? file_kind::regular
           : (mode & _S_IFMT) == _S_IFDIR ? file_kind::directory
                                          : file_kind::other;
}

}  // namespace

opened_file open_for_reading(const std::string& path, bool /*nonblocking*/) {
    opened_file result;
    int fd = ::_wopen(widen(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        // A folder cannot be opened as a file here; say what it is.
        result.error = status_of(path).kind == file_kind::directory ? EISDIR : errno;
        return result;
    }
    result.fd = unique_fd(fd);
    struct _stat64 st {};
    if (::_fstat64(fd, &st) != 0) {
        result.error = errno;
        result.fd.reset();
        return result;
    }
    if ((st.st_mode & _S_IFMT) == _S_IFCHR) {  // NUL, CON, a serial port
        result.error = error_is_a_device;
        result.fd.reset();
        return result;
    }
    result.kind = kind_of(st.st_mode);
    if (result.kind == file_kind::regular && st.st_size > 0) {
        result.size = static_cast<uint64_t>(st.st_size);
    }
    return result;
}

opened_file open_for_writing_in_place(const std::string& path) {
    opened_file result;
    int fd = ::_wopen(widen(path).c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    result.fd = unique_fd(fd);
    return result;
}

io_result read_some(int fd, std::span<uint8_t> buffer) {
    unsigned n = static_cast<unsigned>(std::min<size_t>(buffer.size(), INT_MAX));
    int got = ::_read(fd, buffer.data(), n);
    if (got < 0) {
        return {0, errno};
    }
    return {static_cast<size_t>(got), 0};
}

int write_all(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        unsigned n = static_cast<unsigned>(std::min<size_t>(bytes.size(), INT_MAX));
        int written = ::_write(fd, bytes.data(), n);
        if (written < 0) {
            return errno;
        }
        if (written == 0) {
            return EIO;
        }
        bytes = bytes.subspan(static_cast<size_t>(written));
    }
    return 0;
}

int write_all_at(int fd, std::span<const uint8_t> bytes, uint64_t offset) {
    // No positioned write here: go there, write, and come back.
    __int64 was = ::_lseeki64(fd, 0, SEEK_CUR);
    if (was < 0 || ::_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) {
        return errno;
    }
    int error = write_all(fd, bytes);
    if (::_lseeki64(fd, was, SEEK_SET) < 0 && error == 0) {
        error = errno;
    }
    return error;
}

int64_t seek_descriptor(int fd, int64_t offset, int whence) {
    return ::_lseeki64(fd, offset, whence);
}

copy_result copy_to_end(int in, int out) {
    return copy_buffered(in, out);
}

copy_result copy_range(int in, int out, uint64_t size) {
    return copy_buffered(in, out, size);
}

int truncate_at(int fd, uint64_t size) {
    if (errno_t error = ::_chsize_s(fd, static_cast<__int64>(size)); error != 0) {
        return error;
    }
    return ::_lseeki64(fd, static_cast<__int64>(size), SEEK_SET) < 0 ? errno : 0;
}

namespace {

// Volume serial number and file index: what tells two names of one file apart from two files.
std::optional<file_identity> identity_of_handle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) {
        return std::nullopt;
    }
    return file_identity{info.dwVolumeSerialNumber,
                         (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

}  // namespace

std::optional<file_identity> identity_of(const std::string& path) {
    HANDLE handle =
        CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    std::optional<file_identity> identity = identity_of_handle(handle);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    }
    return identity;
}

std::optional<file_identity> identity_of(int fd) {
    return identity_of_handle(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)));
}

std::string follow_symlinks(std::string path) {
    return path;  // the outputs are replaced by name; links are the file system's business here
}

std::optional<int> descriptor_spelled(const std::string&) {
    return std::nullopt;  // no path names a descriptor here
}

path_status status_of(const std::string& path) {
    path_status result;
    struct _stat64 st {};
    if (::_wstat64(widen(path).c_str(), &st) != 0) {
        // The C library's stat refuses a folder written with a final separator ("games\\");
        // the folder's attributes do not.
        DWORD attributes = GetFileAttributesW(widen(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            result.exists = true;
            result.kind = file_kind::directory;
            return result;
        }
        if (errno != ENOENT) {
            result.error = errno;
        }
        return result;
    }
    result.exists = true;
    result.kind = kind_of(st.st_mode);
    return result;
}
