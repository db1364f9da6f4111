#include "game_argument.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <utility>

#include "file_io.hpp"
#include "folder_games.hpp"
#include "response_file.hpp"

namespace {

constexpr char response_mark = '@';

// Adds the games one written argument stands for: a folder's or an archive's, or itself. `path` is
// where it is opened from.
// Opening a game's file tells a folder from a file at no extra cost; only a name of no game
// kind, or an opening that fails (no such file, no permission, too many open files, a device),
// has the path examined apart.
void add_games(const std::string& path, const std::string& written, game_list& list,
               uint64_t& can_hold) {
    if (path.find('\0') != std::string::npos) {
        list.games.push_back(make_game_argument(path, written));  // opened nowhere
        list.opened.emplace_back();
        return;
    }
    if (has_archive_extension(written) && add_archive_games(path, written, list, can_hold)) {
        return;
    }
    opened_file opened;
    if (can_hold > 0 && kind_of(written) != game_kind::unsupported) {
        opened = open_for_reading(path, true);
    }
    bool folder = opened.fd.valid() && opened.kind == file_kind::directory;
    bool missing = false;
    if (!opened.fd.valid()) {
        path_status status = status_of(path);
        folder = status.exists && status.kind == file_kind::directory;
        missing = !status.exists && status.error == 0;
        opened = opened_file{};
    }
    if (!folder) {
        list.games.push_back(make_game_argument(path, written));
        if (missing && list.games.back().unusable.empty()) {
            list.games.back().unusable = path_names_nothing;
        }
        if (opened.fd.valid()) {
            --can_hold;
        }
        list.opened.push_back(std::move(opened));
        return;
    }
    opened.fd.reset();
    add_folder_games(path, written, list, can_hold);
}

// Reads what `fd` holds to its end.
int read_to_end(int fd, std::string& text) {
    for (;;) {
        char block[65536];
        io_result got = read_some(fd, std::span(reinterpret_cast<uint8_t*>(block), sizeof block));
        if (got.error != 0 || got.count == 0) {
            return got.error;
        }
        text.append(block, got.count);
    }
}

// The lines of a response file ("-": standard input), each a game path.
void add_response_file(const std::string& file, game_list& list, uint64_t& can_hold) {
    const bool from_input = file == "-";
    std::string text;
    int error = 0;
    if (from_input) {
        error = read_to_end(standard_input_as_bytes(), text);
    } else {
        list.response_files.push_back(file);
        opened_file opened = open_for_reading(file);
        error = opened.fd.valid() ? 0 : opened.error;
        if (error == 0 && opened.kind == file_kind::directory) {
            error = EISDIR;
        }
        if (error == 0) {
            error = read_to_end(opened.fd.get(), text);
        }
    }
    if (error != 0) {
        list.failure = argument_failure{file, "cannot read the list of games", error, {}};
        return;
    }
    response_text lines = response_lines(text);
    if (!lines.refusal.empty()) {
        list.failure =
            argument_failure{file, "cannot read the list of games", 0,
                             "line " + std::to_string(lines.refused_line) + ": " + lines.refusal};
        return;
    }
    const std::string folder = folder_of(file);
    const bool here = from_input || last_separator(file) == std::string::npos;
    for (const response_line& line : lines.lines) {
        const size_t before = list.games.size();
        add_games(here ? line.path : path_in_folder(folder, line.path), line.path, list, can_hold);
        if (list.failure) {
            return;
        }
        if (line.quoted && list.games.size() == before + 1) {
            game_argument& game = list.games.back();
            game.extension_kept_on_purpose = game.name_keeps_extension;
        }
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
    // The system would open the path up to its NUL, which is not the file the name stands for.
    if (game.path.find('\0') != std::string::npos || written.find('\0') != std::string::npos) {
        game.kind = game_kind::unsupported;
        game.unusable = path_holds_nul;
    }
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
    return too_many_of_a_kind(count_kind(games, game_kind::uef_state),
                              count_kind(games, game_kind::disc_image));
}

bool too_many_of_a_kind(uint64_t uef_states, uint64_t disc_images) {
    return uef_states > max_games_of_a_kind || disc_images > max_games_of_a_kind;
}

namespace {

// Whether two of `keys` are equal, found in one pass over an open-addressed table of them.
bool any_equal_keys(const std::vector<grouping_key>& keys) {
    const size_t size = std::bit_ceil(2 * keys.size() + 1);
    std::vector<size_t> slots(size, 0);  // a key's place + 1, or 0 for none
    for (size_t i = 0; i < keys.size(); ++i) {
        const grouping_key& key = keys[i];
        uint64_t hash = (key.first * 0x9e3779b97f4a7c15u ^ key.second) * 0xff51afd7ed558ccdu;
        hash ^= hash >> 29;
        for (size_t slot = hash & (size - 1);; slot = (slot + 1) & (size - 1)) {
            if (slots[slot] == 0) {
                slots[slot] = i + 1;
                break;
            }
            const grouping_key& other = keys[slots[slot] - 1];
            if (other.first == key.first && other.second == key.second) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

std::vector<std::vector<size_t>> equal_key_groups(std::vector<grouping_key> keys, size_t least) {
    // Mostly no two keys are equal: then no group has two, and nothing need be sorted.
    if (least >= 2 && !any_equal_keys(keys)) {
        return {};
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
                group.push_back(keys[k].number);
            }
        }
    }
    return groups;
}

namespace {

// The games among `chosen` grouped by their name fields, as same_name_groups says, leaving out
// the groups of fewer than `least`. A name field is sorted as two integers whose order is its
// own, and with its place in `chosen`, so that a group keeps the order of `chosen`.
std::vector<std::vector<size_t>> name_groups(std::span<const game_argument> games,
                                             std::span<const size_t> chosen, size_t least) {
    static_assert(game_name_size > 8 && game_name_size <= 16);
    std::vector<grouping_key> keys(chosen.size());
    for (size_t place = 0; place < chosen.size(); ++place) {
        const std::array<uint8_t, game_name_size>& name = games[chosen[place]].name;
        grouping_key& key = keys[place];
        key = {0, 0, place};
        for (size_t i = 0; i < game_name_size; ++i) {
            uint64_t& word = i < 8 ? key.first : key.second;  // the first byte the most significant
            word = word << 8 | name[i];
        }
    }
    std::vector<std::vector<size_t>> groups = equal_key_groups(std::move(keys), least);
    for (std::vector<size_t>& group : groups) {
        for (size_t& member : group) {
            member = chosen[member];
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
