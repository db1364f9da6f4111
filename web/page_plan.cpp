// What kxappend would make of the game list, asked by the page before Build.
#include <emscripten/emscripten.h>

#include <array>
#include <cstdlib>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cartridge_parts.hpp"
#include "disc_catalogue.hpp"
#include "file_io.hpp"
#include "finding.hpp"
#include "game_argument.hpp"
#include "game_header.hpp"
#include "game_plan.hpp"
#include "image_check.hpp"
#include "key_table.hpp"
#include "keycfg_format.hpp"
#include "name_patterns.hpp"
#include "page_answer.hpp"
#include "printable_text.hpp"
#include "rom_header.hpp"

using namespace page;

namespace {

// The fewest bytes a ROM can have: its last four hold the image's game counts.
constexpr uint64_t least_rom_size = image_counts_size;

// The ROM's own checks, from its first bytes (at `path`) and its whole size: what kxappend needs
// of it, and its cartridge header and size.
findings rom_findings(const std::string& path, uint64_t size, bool& usable) {
    findings found;
    usable = false;
    opened_file rom = open_regular_file(path);
    if (rom.error != 0) {
        found.push_back(
            {finding_kind::rom_short, finding_level::problem, 0, 0, {}, "it cannot be read"});
        return found;
    }
    if (size < least_rom_size) {
        found.push_back({finding_kind::rom_short,
                         finding_level::problem,
                         0,
                         0,
                         {},
                         format_sentence("it is only %llu bytes long: a ROM holds at least %llu",
                                         static_cast<unsigned long long>(size),
                                         static_cast<unsigned long long>(least_rom_size))});
        return found;
    }
    usable = true;
    std::array<uint8_t, cartridge_header_end> start{};
    io_result got = read_full(rom.fd.get(), start);
    return check_rom(std::span<const uint8_t>(start.data(), got.count), size);
}

void put_findings(json& out, const findings& found) {
    out.open('[');
    for (const finding& f : found) {
        out.open('{');
        out.key("kind").string(finding_kind_name(f.kind));
        out.key("problem").boolean(f.level == finding_level::problem);
        out.key("text").string(f.text);
        out.close('}');
    }
    out.close(']');
}

struct planned_game {
    game_header header = default_header;
    std::string key_name;  // the entry found, empty for the defaults
    std::string skipped;   // why, when it is
    uint64_t record_bytes = 0;
    findings found;     // what the input checks found in its file
    std::string title;  // a disc's catalogue title, which can tell games of one name apart
};

// What plan_game made of one game, kept between plans by the file's path: everything but the
// bytes (which lie in the planning room only until the next game) and the key entry (whose keys
// are looked up again at each plan). The page writes a file only through kx_forget_plan's
// caller, which forgets the plan kept for its path first; a renamed file has a new path.
struct kept_plan {
    game_kind kind = game_kind::unsupported;
    std::array<uint8_t, game_name_size> name{};
    game_header header = default_header;
    game_refusal refusal = game_refusal::none;
    std::string reason;  // with game_refusal::data
    findings found;
    std::string title;  // a disc's catalogue title
};
using kept_plans = std::unordered_map<std::string, kept_plan>;

// The module's one list, planned again at each change: kept for the module's life, so that a
// change costs the games it brings and not the whole list.
kept_plans& plans_kept() {
    static kept_plans kept;
    return kept;
}

// The plan of `argument`: the one kept from an earlier plan when its file is unchanged, else
// plan_game's (counted in `planned_afresh`); either way kept in `seen` for the next plan.
const kept_plan& plan_of(const game_argument& argument, const key_table& keys, kept_plans& kept,
                         kept_plans& seen, planning_room& room, uint64_t& planned_afresh) {
    if (auto done = seen.find(argument.path); done != seen.end()) {
        return done->second;
    }
    if (auto earlier = kept.find(argument.path); earlier != kept.end() &&
                                                 earlier->second.kind == argument.kind &&
                                                 earlier->second.name == argument.name) {
        // Taken out, so that a plan cut short by running out of memory keeps nothing half moved.
        return seen.insert(kept.extract(earlier)).position->second;
    }
    game_plan plan = plan_game(argument, {}, keys, room);
    ++planned_afresh;
    kept_plan made{
        argument.kind, argument.name, plan.header, plan.refusal, {}, std::move(plan.found), {}};
    if (plan.refusal == game_refusal::data) {
        made.reason = refusal_reason(argument, plan);
    }
    if (plan && argument.kind == game_kind::disc_image && plan.bytes.size() >= dfs_catalogue_size) {
        if (disc_check disc = check_disc_image(plan.bytes, plan.header.length); disc.catalogue) {
            made.title = disc.catalogue->title;
        }
    }
    return seen.emplace(argument.path, std::move(made)).first->second;
}

void plan_answer(json& out, int argc, char** argv) {
    std::string rom_path = argv[0];
    uint64_t rom_size = size_argument(argv[1]);
    std::string key_path = argv[2];
    std::span<char* const> arguments(argv + 3, static_cast<size_t>(argc - 3));

    bool rom_usable = false;
    out.key("rom").open('{');
    if (!rom_path.empty()) {
        findings found = rom_findings(rom_path, rom_size, rom_usable);
        out.key("size").number(rom_size).key("usable").boolean(rom_usable);
        out.key("findings");
        put_findings(out, found);
    }
    out.close('}');

    // Each file argument worked out as kxappend works it out.
    std::vector<game_argument> arguments_made = game_arguments(arguments);
    std::vector<std::string_view> names;
    for (const game_argument& argument : arguments_made) {
        names.push_back(argument.lookup_name);
        if (!argument.second_lookup_name.empty()) {
            names.push_back(argument.second_lookup_name);
        }
    }
    key_table keys;
    bool keys_fit = true;
    try {
        keys = initialise_keycfg(key_path, names);
    } catch (const std::bad_alloc&) {
        keys_fit = false;
    }

    // Each game planned by kxappend's own planning, in one room for the whole list as a run
    // has; a game whose file the last plans saw already is taken from what they kept.
    uint64_t total = 0;  // record bytes, counted from the first record
    kept_plans& kept = plans_kept();
    kept_plans seen;
    planning_room room;
    uint64_t planned_afresh = 0;
    std::vector<planned_game> games(arguments_made.size());
    for (size_t i = 0; i < games.size(); ++i) {
        planned_game& game = games[i];
        const game_argument& argument = arguments_made[i];
        const kept_plan& plan = plan_of(argument, keys, kept, seen, room, planned_afresh);
        game.header = plan.header;
        // The keys are looked up afresh: the key file may have changed since.
        game.header.keys = default_header.keys;
        game.header.settings = default_header.settings;
        if (const keycfg_entry* entry = configure_keys(keys, argument.lookup_name, game.header,
                                                       argument.second_lookup_name)) {
            game.key_name = entry->name;
        }
        switch (plan.refusal) {
            case game_refusal::none:
                game.found = plan.found;
                game.title = plan.title;
                game.record_bytes = record_bytes(total, plan.header.length);
                total += game.record_bytes;
                break;
            case game_refusal::unsupported:
            case game_refusal::double_sided:
                game.skipped = "unsupported file type";
                break;
            case game_refusal::data:
                game.skipped = "problem with the data: " + plan.reason;
                break;
        }
    }
    // What no game of this list names is let go.
    kept = std::move(seen);

    // Games stored under one name, as kxappend groups the games it appends.
    std::vector<size_t> appended;
    for (size_t i = 0; i < games.size(); ++i) {
        if (games[i].skipped.empty()) {
            appended.push_back(i);
        }
    }
    std::vector<std::vector<size_t>> groups = same_name_groups(arguments_made, appended);
    std::vector<const std::vector<size_t>*> group_of(games.size(), nullptr);
    for (const std::vector<size_t>& group : groups) {
        for (size_t i : group) {
            group_of[i] = &group;
        }
    }

    out.key("games").open('[');
    for (size_t index = 0; index < games.size(); ++index) {
        const planned_game& game = games[index];
        const game_argument& argument = arguments_made[index];
        const std::string& lookup = argument.lookup_name;
        // What the name field is cut from, and what stays out of it (".ssd", ".uefstate"):
        // renaming a game keeps that and changes what comes before.
        size_t stem_size = argument.stem_size;
        out.open('{');
        out.key("name").string(printable(trimmed_name(game.header)));
        out.key("cut").boolean(stem_size > game_name_size);
        out.key("suffix").string(std::string_view(lookup).substr(stem_size));
        out.key("lookup").string(lookup);
        out.key("lookup_writable").boolean(name_can_be_written(lookup));
        out.key("key_line_name").string(entry_name_text(lookup));
        out.key("kind").string(!game.skipped.empty()                   ? "skipped"
                               : argument.kind == game_kind::uef_state ? "uef"
                                                                       : "ssd");
        out.key("skipped").string(game.skipped);
        out.key("bytes").number(game.skipped.empty() ? game.header.length : 0);
        out.key("record_bytes").number(game.record_bytes);
        out.key("key_name").string(game.key_name);
        out.key("title").string(printable(game.title));
        out.key("keys").string(key_fields_text(game.header));
        out.key("findings");
        put_findings(out, game.found);
        out.key("same_name").open('[');
        if (group_of[index] != nullptr) {
            for (size_t other : *group_of[index]) {
                out.number(other + 1);
            }
        }
        out.close(']');
        out.close('}');
    }
    out.close(']');

    std::vector<std::string> problems;
    if (!keys_fit) {
        problems.push_back("the keyboard configuration is too large for the page's memory");
    }
    // Counted from the file arguments, loaded or not, as kxappend refuses a run.
    if (too_many_games(arguments_made)) {
        problems.push_back(
            format_sentence("too many games: at most %llu of each kind fit in an image",
                            static_cast<unsigned long long>(max_games_of_a_kind)));
    }
    out.key("problems").strings(problems);
    out.key("records_bytes").number(total);
    // The cartridges kxappend --split would fill, by its own rule, and the games too large for
    // any of them even alone with the ROM.
    cartridge_filling filling = start_filling(rom_usable ? rom_size : 0);
    for (const planned_game& game : games) {
        if (game.skipped.empty()) {
            place_record(filling, game.record_bytes);
        }
    }
    out.key("cartridges").number(filling.cartridges);
    out.key("left_out").number(filling.left_out);
    out.key("image_size").number(rom_usable ? rom_size + total : 0);
    out.key("cartridge_size").number(gba_cartridge_size);
    // Facts the page's script needs and does not restate.
    out.key("name_size").number(game_name_size);
    out.key("rom_least").number(least_rom_size);
    // How many games this plan loaded (the others were unchanged since an earlier plan).
    out.key("planned_afresh").number(planned_afresh);
}

}  // namespace

// What kxappend would make of a ROM, a key file and file arguments, game by game, without
// writing anything: argv is the path of the ROM's first bytes (empty for none), the ROM's whole
// size, the key file's path, then the file arguments. Sizes, names, kinds and keys come from the
// game arguments, loaders and key table of kxappend.
extern "C" EMSCRIPTEN_KEEPALIVE const char* kx_plan(int argc, char** argv) {
    return object_answer(argc, argv, 3, plan_answer);
}

// Forgets the plans kept for the files at the paths in argv, which are about to be written.
extern "C" EMSCRIPTEN_KEEPALIVE int kx_forget_plan(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        plans_kept().erase(argv[i]);
    }
    return 0;
}
