#include "game_argument.hpp"

#include <algorithm>

#include "strip_filename.hpp"

game_argument make_game_argument(std::string path, const std::string& written) {
    game_argument game;
    game.path = std::move(path);
    game.kind = kind_of(written);
    const char* lookup = strip_filename(written.c_str(), game.name);
    game.lookup_name = lookup;
    game.second_lookup_name = second_lookup_name(written.c_str(), lookup);
    // An argument the name pattern does not match is copied into the name field whole.
    game.name_keeps_extension = game.kind != game_kind::unsupported &&
                                !matches_uefstate_kind(written) && name_match_start(written) < 0;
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

uint64_t count_kind(std::span<const game_argument> games, game_kind kind) {
    return static_cast<uint64_t>(std::count_if(
        games.begin(), games.end(), [kind](const game_argument& g) { return g.kind == kind; }));
}
