/*
 * Adds the games of a folder to the run's list and words the note about what was left out. The
 * folder is listed once and sorted, then gone through twice: first to note the entries that are
 * neither game nor archive, then to add the games, with archives expanded in their place among
 * them. The sentence is built later from the noted reasons, grouped by a table that holds the
 * wording.
 */
#include "folder_games.hpp"

#include <algorithm>
#include <cerrno>

#include "name_patterns.hpp"
#include "printable_text.hpp"

namespace {

// The order of the tests matters: errors come before the kind, so that a link that leads nowhere
// gets its own reason instead of passing for an irregular file. Only a regular file reaches the
// test of its extension.
left_out_reason reason_for(const folder_entry& entry) {
    if (entry.kind == file_kind::directory) {
        return left_out_reason::folder;
    }
    if (entry.error == ENOENT) {
        return left_out_reason::dangling_link;
    }
    if (entry.error == ELOOP) {
        return left_out_reason::link_loop;
    }
    if (entry.error != 0) {
        return left_out_reason::cannot_examine;
    }
    if (entry.kind != file_kind::regular) {
        return left_out_reason::not_regular;
    }
    return has_double_sided_extension(entry.name) ? left_out_reason::double_sided
                                                  : left_out_reason::other_kind;
}

// How each reason is said, for one entry and for several.
struct reason_words {
    left_out_reason reason;
    const char* one;
    const char* several;
    bool always_named;  // entries a person did not mean to leave out are named however many
};
// The groups appear in the sentence in the order of these rows. The total counts every entry, so a
// reason without a row would be counted but not described.
constexpr reason_words words[] = {
    {left_out_reason::double_sided, "double-sided disc image (.dsd), which the emulator cannot use",
     "double-sided disc images (.dsd), which the emulator cannot use", false},
    {left_out_reason::dangling_link, "symbolic link to a file that does not exist",
     "symbolic links to files that do not exist", true},
    {left_out_reason::link_loop, "symbolic link that loops", "symbolic links that loop", true},
    {left_out_reason::cannot_examine, "entry that cannot be examined",
     "entries that cannot be examined", true},
    {left_out_reason::not_regular, "entry that is not a regular file",
     "entries that are not regular files", true},
    {left_out_reason::nested_archive, "zip archive inside the archive, which is not opened",
     "zip archives inside the archive, which are not opened", false},
    {left_out_reason::folder, "folder, which is not looked into",
     "folders, which are not looked into", false},
    {left_out_reason::other_kind, "file of another kind", "files of other kinds", false},
};

// A few names are enough to show what was meant; the rest are counted.
constexpr size_t names_shown = 3;

}  // namespace

std::string left_out_sentence(const left_out_files& left_out) {
    const size_t total = left_out.entries.size();
    std::string text = "left out " + std::to_string(total) + (total == 1 ? " file: " : " files: ");
    bool first_group = true;
    // Each row gathers its own entries, so the names within a group keep the order in which they
    // were noted, whatever other reasons lie between them.
    for (const reason_words& w : words) {
        std::vector<const left_out_entry*> group;
        for (const left_out_entry& entry : left_out.entries) {
            if (entry.reason == w.reason) {
                group.push_back(&entry);
            }
        }
        if (group.empty()) {
            continue;
        }
        text += first_group ? "" : "; ";
        first_group = false;
        text += std::to_string(group.size()) + " " + (group.size() == 1 ? w.one : w.several);
        // Above the limit such a group gives its count alone: 25 double-sided images are not
        // named, but 3 are. Groups that are always named go on and are cut short below.
        if (!w.always_named && group.size() > names_shown) {
            continue;
        }
        text += " (";
        for (size_t i = 0; i < group.size() && i < names_shown; ++i) {
            text += (i == 0 ? "" : ", ") + printable_path(group[i]->name);
            if (group[i]->reason == left_out_reason::cannot_examine) {
                text += ": " + error_text(group[i]->error);
            }
        }
        // Five dangling links show three names and then "and 2 more".
        if (group.size() > names_shown) {
            text += " and " + std::to_string(group.size() - names_shown) + " more";
        }
        text += ")";
    }
    return text;
}

void add_folder_games(const std::string& path, const std::string& written, game_list& list,
                      uint64_t& can_hold) {
    std::vector<folder_entry> entries;
    if (int error = list_folder(path, entries); error != 0) {
        // A folder that cannot be listed sets the failure of the whole list, unlike an unreadable
        // archive, which only stands as a skipped game. The callers in the argument expansion stop
        // on it.
        list.failure = argument_failure{path, "cannot list the folder", error, {}};
        return;
    }
    // Byte order: char_traits<char> compares unsigned.
    std::sort(entries.begin(), entries.end(),
              [](const folder_entry& a, const folder_entry& b) { return a.name < b.name; });
    // Both tests ask for a regular file, so a subfolder named like a game or an archive is noted
    // as left out.
    auto is_game = [](const folder_entry& e) {
        return e.kind == file_kind::regular && has_game_extension(e.name);
    };
    auto is_archive = [](const folder_entry& e) {
        return e.kind == file_kind::regular && has_archive_extension(e.name);
    };
    // The folder's own note comes before those of the archives in it.
    left_out_files left_out{path, {}};
    for (const folder_entry& entry : entries) {
        if (!is_game(entry) && !is_archive(entry)) {
            left_out.entries.push_back(left_out_entry{reason_for(entry), entry.name, entry.error});
        }
    }
    if (!left_out.entries.empty()) {
        list.left_out.push_back(std::move(left_out));
    }
    for (const folder_entry& entry : entries) {
        if (is_game(entry)) {
            list.games.push_back(make_game_argument(path_in_folder(path, entry.name),
                                                    path_in_folder(written, entry.name)));
            // An empty place keeps this list in step with the games. The game is then opened by
            // its path when its turn comes, and takes nothing from the descriptor allowance.
            list.opened.emplace_back();
        } else if (is_archive(entry)) {
            // The games of the archive are added right here, so they stand between the folder's
            // files that sort before and after it. The result is not needed: false means that
            // nothing was added.
            add_archive_games(path_in_folder(path, entry.name), path_in_folder(written, entry.name),
                              list, can_hold);
        }
    }
}
