/*
 * Lists a folder's entries by name and kind, appending to the caller's vector; what was read
 * before a failure stays there.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "file_io.hpp"

int list_folder(const std::string& path, std::vector<folder_entry>& entries) {
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) {
        return errno;
    }
    int error = 0;
    for (;;) {
        // readdir returns null at the end and on failure alike; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (entry == nullptr) {
            error = errno;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        folder_entry found{entry->d_name, file_kind::other};
        struct stat st {};
        // Flag 0 follows links, so a link to nothing is listed as other, with its error.
        if (::fstatat(::dirfd(folder), entry->d_name, &st, 0) == 0) {
            found.kind = S_ISREG(st.st_mode)   ? file_kind::regular
                         : S_ISDIR(st.st_mode) ? file_kind::directory
                                               : file_kind::other;
        } else {
            found.error = errno;
        }
        entries.push_back(std::move(found));
    }
    ::closedir(folder);
    return error;
}
