#include "game_argument.hpp"

#include <algorithm>
#include <cerrno>

#include "file_io.hpp"

namespace {

constexpr char response_mark = '@';

// Adds the games one written argument stands for: a folder's games, or itself. `path` is
// where it is opened from.
// Opening a game's file tells a folder from a file at no extra cost; only a name of no game
// kind, or an opening that fails (no such file, no permission, too many open files, a device),
// has the path examined apart.
void add_games(const std::string& path, const std::string& written, game_list& list,
               uint64_t& can_hold) {
    opened_file opened;
    if (can_hold > 0 && kind_of(written) != game_kind::unsupported) {
        opened = open_for_reading(path, true);
    }
    bool folder = opened.fd.valid() && opened.kind == file_kind::directory;
    if (!opened.fd.valid()) {
        path_status status = status_of(path);
        folder = status.exists && status.kind == file_kind::directory;
        opened = opened_file{};
    }
    if (!folder) {
        list.games.push_back(make_game_argument(path, written));
        if (opened.fd.valid()) {
            --can_hold;
        }
        list.opened.push_back(std::move(opened));
        return;
    }
    opened.fd.reset();
    std::vector<folder_entry> entries;
    if (int error = list_folder(path, entries); error != 0) {
        list.failure = argument_failure{path, "cannot list the folder", error};
        return;
    }
    std::vector<std::string> names;
    for (folder_entry& entry : entries) {
        if (entry.kind == file_kind::regular && has_game_extension(entry.name)) {
            names.push_back(std::move(entry.name));
        }
    }
    std::sort(names.begin(), names.end());  // byte order: char_traits<char> compares unsigned
    for (const std::string& name : names) {
        list.games.push_back(
            make_game_argument(path_in_folder(path, name), path_in_folder(written, name)));
        list.opened.emplace_back();
    }
}

// The lines of a response file, each a game path.
void add_response_file(const std::string& file, game_list& list, uint64_t& can_hold) {
    list.response_files.push_back(file);
    opened_file opened = open_for_reading(file);
    std::string text;
    int error = opened.fd.valid() ? 0 : opened.error;
    if (error == 0 && opened.kind == file_kind::directory) {
        error = EISDIR;
    }
    while (error == 0) {
        char block[65536];
        io_result got =
            read_some(opened.fd.get(), std::span(reinterpret_cast<uint8_t*>(block), sizeof block));
        if (got.error != 0) {
            error = got.error;
        } else if (got.count == 0) {
            break;
        }
        text.append(block, got.count);
    }
    if (error != 0) {
        list.failure = argument_failure{file, "cannot read the list of games", error};
        return;
    }
    // A byte order mark, as some editors begin UTF-8 with, is no part of the first path.
    std::string_view rest(text);
    if (rest.starts_with("\xef\xbb\xbf")) {
        rest.remove_prefix(3);
    }
    const std::string folder = folder_of(file);
    const bool here = last_separator(file) == std::string::npos;
    while (!rest.empty() && !list.failure) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.find_first_not_of(" \t") == std::string_view::npos) {
            continue;
        }
        std::string written(line);
        add_games(here ? written : path_in_folder(folder, written), written, list, can_hold);
    }
}

}  // namespace

game_argument make_game_argument(std::string path, const std::string& written) {
    game_argument game;
    game.path = std::move(path);
    argument_names names = names_of(written);
    game.kind = names.kind;
    game.name = names.name;
    game.lookup_name = std::move(names.lookup_name);
    game.second_lookup_name = std::move(names.second_lookup_name);
    game.name_keeps_extension = names.name_keeps_extension;
    game.stem_size = names.stem_size;
    return game;
}

std::vector<game_argument> game_arguments(std::span<char* const> file_arguments) {
    std::vector<game_argument> games;
    games.reserve(file_arguments.size());
    for (const char* argument : file_arguments) {
        games.push_back(make_game_argument(argument));
    }
    return games;
}

game_list expand_file_arguments(std::span<char* const> file_arguments) {
    game_list list;
    list.games.reserve(file_arguments.size());
    list.opened.reserve(file_arguments.size());
    // Games held open until they are appended use up at most half the descriptors the process
    // may have, leaving the rest for the program's own files.
    uint64_t can_hold = open_descriptor_limit() / 2;
    for (const char* argument : file_arguments) {
        if (argument[0] == response_mark) {
            add_response_file(argument + 1, list, can_hold);
        } else {
            add_games(argument, argument, list, can_hold);
        }
        if (list.failure) {
            break;
        }
    }
    return list;
}

uint64_t count_kind(std::span<const game_argument> games, game_kind kind) {
    return static_cast<uint64_t>(std::count_if(
        games.begin(), games.end(), [kind](const game_argument& g) { return g.kind == kind; }));
}

bool too_many_games(std::span<const game_argument> games) {
    return count_kind(games, game_kind::uef_state) > max_games_of_a_kind ||
           count_kind(games, game_kind::disc_image) > max_games_of_a_kind;
}

namespace {

// The games among `chosen` grouped by their name fields, as same_name_groups says, leaving out
// the groups of fewer than `least`. The name fields are sorted as two integers each whose order
// is theirs, with their place in `chosen` last, so that a group keeps the order of `chosen`.
std::vector<std::vector<size_t>> name_groups(std::span<const game_argument> games,
                                             std::span<const size_t> chosen, size_t least) {
    static_assert(game_name_size > 8 && game_name_size <= 16);
    struct sort_key {
        uint64_t first;   // the first 8 bytes, the first the most significant
        uint64_t second;  // the rest, so
        size_t place;
        auto operator<=>(const sort_key&) const = default;
    };
    std::vector<sort_key> keys(chosen.size());
    for (size_t place = 0; place < chosen.size(); ++place) {
        const std::array<uint8_t, game_name_size>& name = games[chosen[place]].name;
        sort_key& key = keys[place];
        key = {0, 0, place};
        for (size_t i = 0; i < game_name_size; ++i) {
            uint64_t& word = i < 8 ? key.first : key.second;
            word = word << 8 | name[i];
        }
    }
    std::sort(keys.begin(), keys.end());
    std::vector<std::vector<size_t>> groups;
    for (size_t start = 0, end = 0; start < keys.size(); start = end) {
        end = start + 1;
        while (end < keys.size() && keys[end].first == keys[start].first &&
               keys[end].second == keys[start].second) {
            ++end;
        }
        if (end - start >= least) {
            std::vector<size_t>& group = groups.emplace_back();
            group.reserve(end - start);
            for (size_t k = start; k < end; ++k) {
                group.push_back(chosen[keys[k].place]);
            }
        }
    }
    return groups;
}

}  // namespace

std::vector<std::vector<size_t>> same_name_groups(std::span<const game_argument> games,
                                                  std::span<const size_t> chosen) {
    return name_groups(games, chosen, 1);
}

std::vector<std::vector<size_t>> shared_name_groups(std::span<const game_argument> games,
                                                    std::span<const size_t> chosen) {
    return name_groups(games, chosen, 2);
}
