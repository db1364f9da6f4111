// The Windows half of folder listing: what an entry is, from what FindFirstFile reports and,
// for a link, what opening its target gives. Wine makes no symbolic links or junctions, so the
// reports are given here as Windows makes them. Built only for Windows.
#include "folder_list_windows.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(FolderListWindows, LinksAreKnownByWhatTheyLeadTo) {
    constexpr DWORD reparse = FILE_ATTRIBUTE_REPARSE_POINT;
    constexpr DWORD folder = FILE_ATTRIBUTE_DIRECTORY;
    constexpr DWORD file = FILE_ATTRIBUTE_ARCHIVE;
    constexpr DWORD symlink = IO_REPARSE_TAG_SYMLINK;
    constexpr DWORD junction = IO_REPARSE_TAG_MOUNT_POINT;
    auto leads_to = [](DWORD attributes, DWORD type) { return link_target{0, attributes, type}; };
    auto fails = [](DWORD error) { return link_target{error, 0, FILE_TYPE_UNKNOWN}; };
    const link_target no_link = fails(ERROR_INVALID_FUNCTION);  // never asked for
    struct entry_case {
        const char* what;
        DWORD attributes;    // as the listing gives them
        DWORD tag;           // of a reparse point
        link_target target;  // what following the entry gives, for a link
        file_kind kind;
        int error;
    };
    const entry_case cases[] = {
        {"a file", file, 0, no_link, file_kind::regular, 0},
        {"a folder", folder, 0, no_link, file_kind::directory, 0},
        {"a link to a file", reparse | file, symlink, leads_to(file, FILE_TYPE_DISK),
         file_kind::regular, 0},
        {"a file link to a folder", reparse, symlink, leads_to(folder, FILE_TYPE_DISK),
         file_kind::directory, 0},
        {"a folder link to a file", reparse | folder, symlink, leads_to(file, FILE_TYPE_DISK),
         file_kind::regular, 0},
        {"a link to a file that does not exist", reparse, symlink, fails(ERROR_FILE_NOT_FOUND),
         file_kind::other, ENOENT},
        {"a junction to a folder that does not exist", reparse | folder, junction,
         fails(ERROR_PATH_NOT_FOUND), file_kind::other, ENOENT},
        {"links that loop", reparse, symlink, fails(ERROR_CANT_RESOLVE_FILENAME), file_kind::other,
         ELOOP},
        {"a link that cannot be followed", reparse, symlink, fails(ERROR_ACCESS_DENIED),
         file_kind::other, EACCES},
        {"a link to a device", reparse, symlink, leads_to(FILE_ATTRIBUTE_NORMAL, FILE_TYPE_CHAR),
         file_kind::other, 0},
        {"a file kept in the cloud", reparse | file, IO_REPARSE_TAG_CLOUD, no_link,
         file_kind::regular, 0},
    };
    for (const entry_case& c : cases) {
        SCOPED_TRACE(c.what);
        int followed = 0;
        folder_entry entry = listed_entry("x.ssd", c.attributes, c.tag, [&] {
            ++followed;
            return c.target;
        });
        EXPECT_EQ(entry.name, "x.ssd");
        EXPECT_EQ(entry.kind, c.kind);
        EXPECT_EQ(entry.error, c.error);
        // Only a link costs an opening.
        EXPECT_EQ(followed, c.tag == symlink || c.tag == junction ? 1 : 0);
    }
}

}  // namespace
