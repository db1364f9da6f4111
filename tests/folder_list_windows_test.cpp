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
    struct entry_case {
        const char* what;
        DWORD attributes;    // as the listing gives them
        link_target target;  // what following the entry gives, for a link
        file_kind kind;
        int error;
    };
    const entry_case cases[] = {
        {"a file", FILE_ATTRIBUTE_ARCHIVE, {}, file_kind::regular, 0},
        {"a folder", folder, {}, file_kind::directory, 0},
        {"a link to a file",
         link | FILE_ATTRIBUTE_ARCHIVE,
         {0, FILE_ATTRIBUTE_ARCHIVE},
         file_kind::regular,
         0},
        {"a file link to a folder", link, {0, folder}, file_kind::directory, 0},
        {"a folder link to a file",
         link | folder,
         {0, FILE_ATTRIBUTE_NORMAL},
         file_kind::regular,
         0},
        {"a link to a file that does not exist",
         link,
         {ERROR_FILE_NOT_FOUND},
         file_kind::other,
         ENOENT},
        {"a junction to a folder that does not exist",
         link | folder,
         {ERROR_PATH_NOT_FOUND},
         file_kind::other,
         ENOENT},
        {"links that loop", link, {ERROR_CANT_RESOLVE_FILENAME}, file_kind::other, ELOOP},
        {"a link that cannot be followed", link, {ERROR_ACCESS_DENIED}, file_kind::other, EACCES},
        {"a link to a device",
         link,
         {0, FILE_ATTRIBUTE_NORMAL, FILE_TYPE_CHAR},
         file_kind::other,
         0},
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
