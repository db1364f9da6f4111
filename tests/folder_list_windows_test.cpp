// The Windows half of folder listing: what an entry is, from what FindFirstFile reports and,
// for a link, what opening its target gives. Wine makes no symbolic links or junctions, so the
// reports are given here as Windows makes them. Built only for Windows.
#include "folder_list_windows.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(FolderListWindows, LinksAreKnownByWhatTheyLeadTo) {
    constexpr DWORD link = FILE_ATTRIBUTE_REPARSE_POINT;
    constexpr DWORD folder = FILE_ATTRIBUTE_DIRECTORY;
    constexpr DWORD file = FILE_ATTRIBUTE_ARCHIVE;
    auto leads_to = [](DWORD attributes, DWORD type) { return link_target{0, attributes, type}; };
    auto fails = [](DWORD error) { return link_target{error, 0, FILE_TYPE_UNKNOWN}; };
    const link_target no_link = fails(ERROR_INVALID_FUNCTION);  // never asked for
    struct entry_case {
        const char* what;
        DWORD attributes;    // as the listing gives them
        link_target target;  // what following the entry gives, for a link
        file_kind kind;
        int error;
    };
    const entry_case cases[] = {
        {"a file", file, no_link, file_kind::regular, 0},
        {"a folder", folder, no_link, file_kind::directory, 0},
        {"a link to a file", link | file, leads_to(file, FILE_TYPE_DISK), file_kind::regular, 0},
        {"a file link to a folder", link, leads_to(folder, FILE_TYPE_DISK), file_kind::directory,
         0},
        {"a folder link to a file", link | folder, leads_to(file, FILE_TYPE_DISK),
         file_kind::regular, 0},
        {"a link to a file that does not exist", link, fails(ERROR_FILE_NOT_FOUND),
         file_kind::other, ENOENT},
        {"a junction to a folder that does not exist", link | folder, fails(ERROR_PATH_NOT_FOUND),
         file_kind::other, ENOENT},
        {"links that loop", link, fails(ERROR_CANT_RESOLVE_FILENAME), file_kind::other, ELOOP},
        {"a link that cannot be followed", link, fails(ERROR_ACCESS_DENIED), file_kind::other,
         EACCES},
        {"a link to a device", link, leads_to(FILE_ATTRIBUTE_NORMAL, FILE_TYPE_CHAR),
         file_kind::other, 0},
    };
    for (const entry_case& c : cases) {
        SCOPED_TRACE(c.what);
        int followed = 0;
        folder_entry entry = listed_entry("x.ssd", c.attributes, [&] {
            ++followed;
            return c.target;
        });
        EXPECT_EQ(entry.name, "x.ssd");
        EXPECT_EQ(entry.kind, c.kind);
        EXPECT_EQ(entry.error, c.error);
        // Only a link costs an opening.
        EXPECT_EQ(followed, (c.attributes & link) != 0 ? 1 : 0);
    }
}

}  // namespace
