#include <windows.h>

#include <cerrno>
#include <utility>

#include "file_io.hpp"
#include "windows_text.hpp"

int list_folder(const std::string& path, std::vector<folder_entry>& entries) {
    std::optional<std::wstring> wide = widen(path);
    if (!wide) {
        return EILSEQ;
    }
    std::wstring pattern = std::move(*wide);
    if (pattern.empty() || (pattern.back() != L'\\' && pattern.back() != L'/')) {
        pattern += L'\\';
    }
    pattern += L'*';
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
        // A link to a file is a file; the attributes of a link to a folder say folder.
        file_kind kind = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                             ? file_kind::directory
                             : file_kind::regular;
        entries.push_back(folder_entry{narrow(name), kind});
    } while (FindNextFileW(search, &found));
    if (DWORD last = GetLastError(); last != ERROR_NO_MORE_FILES) {
        error = errno_from_windows(last);
    }
    FindClose(search);
    return error;
}
