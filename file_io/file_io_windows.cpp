#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

#include "file_io.hpp"
#include "file_io_platform.hpp"
#include "windows_names.hpp"
#include "windows_text.hpp"

std::optional<std::wstring> widen(const std::string& utf8) {
    if (utf8.empty()) {
        return std::wstring();
    }
    // Strict: bytes that are no UTF-8, and the encoded lone surrogates narrow() makes, have no
    // UTF-16 form, and a path holding them must not open some other name.
    int size = static_cast<int>(utf8.size());
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (n <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), n);
    return wide;
}

std::string narrow(const std::wstring& wide) {
    // UTF-8, except that a lone surrogate (which a Windows name may hold) is written as its
    // three-byte form rather than as U+FFFD, so that widen() refuses it instead of naming
    // another file.
    std::string utf8;
    utf8.reserve(wide.size());
    auto put = [&](uint32_t c, int continuation_bytes, uint8_t lead) {
        utf8.push_back(static_cast<char>(lead | (c >> (6 * continuation_bytes))));
        for (int i = continuation_bytes - 1; i >= 0; --i) {
            utf8.push_back(static_cast<char>(0x80 | ((c >> (6 * i)) & 0x3f)));
        }
    };
    for (size_t i = 0; i < wide.size(); ++i) {
        uint32_t c = static_cast<uint16_t>(wide[i]);
        bool high = c >= 0xd800 && c <= 0xdbff;
        if (high && i + 1 < wide.size() && wide[i + 1] >= 0xdc00 && wide[i + 1] <= 0xdfff) {
            c = 0x10000 + ((c - 0xd800) << 10) + (static_cast<uint16_t>(wide[++i]) - 0xdc00);
        }
        if (c < 0x80) {
            utf8.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            put(c, 1, 0xc0);
        } else if (c < 0x10000) {
            put(c, 2, 0xe0);
        } else {
            put(c, 3, 0xf0);
        }
    }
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
        case ERROR_CANT_RESOLVE_FILENAME:  // symbolic links that loop
            return ELOOP;
        default:
            return EIO;
    }
}

bool is_path_separator(char c) {
    return c == '/' || c == '\\';
}

bool host_is_windows() {
    return true;
}

std::string device_named(std::string_view path) {
    size_t slash = last_separator(path);
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (slash == std::string_view::npos && name.size() >= 2 && name[1] == ':') {
        name.remove_prefix(2);  // "C:NUL"
    }
    return windows_device_name(name);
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
    std::optional<std::wstring> wide = widen(path);
    if (!wide) {
        result.error = EILSEQ;
        return result;
    }
    int fd = ::_wopen(wide->c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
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

int standard_input_as_bytes() {
    ::_setmode(0, _O_BINARY);
    return 0;
}

uint64_t open_descriptor_limit() {
    return static_cast<uint64_t>(::_getmaxstdio());
}

opened_file open_for_writing_in_place(const std::string& path) {
    opened_file result;
    std::optional<std::wstring> wide = widen(path);
    if (!wide) {
        result.error = EILSEQ;
        return result;
    }
    int fd = ::_wopen(wide->c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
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
    std::optional<std::wstring> wide = widen(path);
    if (!wide) {
        return std::nullopt;
    }
    HANDLE handle =
        CreateFileW(wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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

console_shell console_shell_here() {
    return console_shell::cmd;
}

bool is_device_name(std::string_view path) {
    return !device_named(path).empty();
}

std::optional<int> descriptor_spelled(const std::string& path) {
    // The console, as an output, is what standard output is on Linux's /dev/stdout.
    std::string device = device_named(path);
    if (device == "CON" && ::_get_osfhandle(1) != -1) {
        return 1;
    }
    return std::nullopt;
}

path_status status_of(const std::string& path) {
    path_status result;
    if (!device_named(path).empty()) {
        result.exists = true;  // NUL, a printer, a port: a device wherever it is named
        return result;
    }
    std::optional<std::wstring> wide = widen(path);
    if (!wide) {
        result.error = EILSEQ;
        return result;
    }
    struct _stat64 st {};
    if (::_wstat64(wide->c_str(), &st) != 0) {
        // The C library's stat refuses a folder written with a final separator ("games\\");
        // the folder's attributes do not.
        DWORD attributes = GetFileAttributesW(wide->c_str());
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
