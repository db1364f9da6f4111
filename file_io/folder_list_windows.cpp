/*
 * Lists a folder through the Windows find calls, giving links the kind of what they lead to. The
 * search supplies each name with its attributes and tag; listed_entry decides from these and calls
 * back to open_target only for a link, so other entries need no open of their own. A link that
 * cannot be followed puts its error in its entry, while a failure of the search itself is the
 * return value.
 */
#include "folder_list_windows.hpp"

#include <cerrno>
#include <utility>

#include "windows_text.hpp"

namespace {

// Opens what `path` leads to, links followed, for its attributes alone.
link_target open_target(const std::wstring& path) {
    // A folder can be opened only with FILE_FLAG_BACKUP_SEMANTICS, and a link may lead to one.
    HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {GetLastError(), 0, FILE_TYPE_UNKNOWN};
    }
    link_target target;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(file, &info)) {
        target.attributes = info.dwFileAttributes;
        target.type = GetFileType(file);
    } else {
        target.error = GetLastError();
    }
    CloseHandle(file);
    return target;
}

}  // namespace

folder_entry listed_entry(std::string name, DWORD attributes, DWORD reparse_tag,
                          const std::function<link_target()>& follow) {
    folder_entry entry{std::move(name), file_kind::regular};
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        IsReparseTagNameSurrogate(reparse_tag)) {
        link_target target = follow();
        if (target.error != 0) {
            entry.kind = file_kind::other;
            entry.error = errno_from_windows(target.error);
            return entry;
        }
        // From here the target's attributes count, so a link to a folder reaches the directory
        // test below.
        attributes = target.attributes;
        if (target.type != FILE_TYPE_DISK) {
            entry.kind = file_kind::other;
            return entry;
        }
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        entry.kind = file_kind::directory;
    }
    return entry;
}

int list_folder(const std::string& path, std::vector<folder_entry>& entries) {
    std::optional<std::wstring> wide = widen(path);
    if (!wide) {
        return EILSEQ;
    }
    std::wstring folder = std::move(*wide);
    // The separator serves both the pattern and the entry paths: "games" gives "games\*" and
    // "games\name".
    if (folder.empty() || (folder.back() != L'\\' && folder.back() != L'/')) {
        folder += L'\\';
    }
    std::wstring pattern = folder + L'*';
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // A folder with nothing in it, not even "." (a drive's root).
        return error == ERROR_FILE_NOT_FOUND ? 0 : errno_from_windows(error);
    }
    int error = 0;
    do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        // dwReserved0 holds a tag only for a reparse point, which listed_entry checks before using
        // it.
        entries.push_back(listed_entry(narrow(name), found.dwFileAttributes, found.dwReserved0,
                                       [&] { return open_target(folder + name); }));
    } while (FindNextFileW(search, &found));
    // FindNextFileW returns false at the end and on failure alike. The error is read before
    // FindClose, which could change it.
    if (DWORD last = GetLastError(); last != ERROR_NO_MORE_FILES) {
        error = errno_from_windows(last);
    }
    FindClose(search);
    return error;
}
