// What kxappend would make of the game list, asked by the page before Build.
#include <emscripten/emscripten.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <deque>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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

// What plan_game made of one game's file: everything but the bytes (which lie in the planning
// room only until the next game) and the key entry (looked up again whenever the key file or the
// game's names change).
struct kept_plan {
    game_kind kind = game_kind::unsupported;
    game_header header = default_header;
    game_refusal refusal = game_refusal::none;
    std::string reason;  // with game_refusal::data
    findings found;
    std::string title;  // a disc's catalogue title, which can tell games of one name apart
};

kept_plan plan_of(const game_argument& argument, const key_table& keys, planning_room& room) {
    game_plan plan = plan_game(argument, {}, keys, room);
    kept_plan made{argument.kind, plan.header, plan.refusal, {}, std::move(plan.found), {}};
    if (plan.refusal == game_refusal::data) {
        made.reason = refusal_reason(argument, plan);
    }
    if (plan && argument.kind == game_kind::disc_image && plan.bytes.size() >= dfs_catalogue_size) {
        if (disc_check disc = check_disc_image(plan.bytes, plan.header.length); disc.catalogue) {
            made.title = disc.catalogue->title;
        }
    }
    return made;
}

// One game of the page's list, known by the number the page gives its row. Its plan is kept
// while its file stays: the page writes a file only through kx_forget_plan's caller, which
// forgets the plan first.
struct listed_game {
    uint32_t id = 0;
    game_argument argument;  // from its file's path; none yet while the path is empty
    std::optional<kept_plan> plan;
    // What the last answer said of its keys, so that a new key file is answered with the games
    // whose keys it changes alone.
    decltype(game_header::keys) keys = default_header.keys;
    decltype(game_header::settings) settings = default_header.settings;
    std::string key_name;  // the entry found, empty for the defaults
    uint64_t listed = 0;   // the last plan whose list held it
    bool changed = false;  // since the page was last told of it
};

// The page's list as the module knows it, kept for the module's life: a change costs the games
// it changes, and the rest of the list is a walk over numbers.
struct page_list {
    std::unordered_map<uint32_t, listed_game> games;
    std::unordered_map<std::string, uint32_t> by_path;
    std::string key_path;
    bool keys_current = false;    // the table was read from the key file as it is
    bool key_file_empty = false;  // ... which holds nothing for any name
    bool keys_fit = true;
    std::deque<std::string> key_names;           // the names the table was read for, which it views
    std::unordered_set<std::string> key_groups;  // those names with A-Z folded
    key_table keys;
    uint64_t plans = 0;
};

page_list& the_list() {
    static page_list list;
    return list;
}

bool table_empty(const key_table& keys) {
    return keys.entries.empty() && keys.by_folded_name.empty();
}

// The entries of the key file for the names of `games`, read into `keys`.
void read_entries(page_list& list, std::span<listed_game* const> games, key_table& keys) {
    const size_t first = list.key_names.size();
    for (const listed_game* game : games) {
        for (const std::string* name :
             {&game->argument.lookup_name, &game->argument.second_lookup_name}) {
            if (!name->empty()) {
                list.key_names.push_back(*name);
                list.key_groups.insert(fold_case(*name));
            }
        }
    }
    std::vector<std::string_view> names(list.key_names.begin() + static_cast<ptrdiff_t>(first),
                                        list.key_names.end());
    try {
        keys = initialise_keycfg(list.key_path, names);
    } catch (const std::bad_alloc&) {
        keys = {};
        list.keys_fit = false;
    }
}

// The key file read afresh, for the names of the games in `listed`.
void read_keys(page_list& list, std::span<listed_game* const> listed) {
    list.keys = {};
    list.key_names.clear();
    list.key_groups.clear();
    list.keys_current = true;
    list.keys_fit = true;
    opened_file file = open_regular_file(list.key_path);
    list.key_file_empty = file.error != 0 || file.size == 0;
    if (!list.key_file_empty) {
        read_entries(list, listed, list.keys);
    }
}

// Whether the entries for the names of `games` can be read alone and put beside the table's:
// no name of theirs equals, apart from case, one the table was read for. (The entry that a name
// finds apart from case depends on every name of its spelling that is looked up.)
bool names_apart(const page_list& list, std::span<listed_game* const> games) {
    for (const listed_game* game : games) {
        for (const std::string* name :
             {&game->argument.lookup_name, &game->argument.second_lookup_name}) {
            if (!name->empty() && list.key_groups.contains(fold_case(*name))) {
                return false;
            }
        }
    }
    return true;
}

// The entries for the names of `games`, new to the list, put beside the table's.
void read_more_keys(page_list& list, std::span<listed_game* const> games) {
    key_table more;
    read_entries(list, games, more);
    for (auto& [name, entry] : more.entries) {
        list.keys.entries.emplace(name, std::move(entry));
    }
    for (auto& [name, entry] : more.by_folded_name) {
        list.keys.by_folded_name.emplace(name, std::move(entry));
    }
}

// Looks a game's keys up again; true when they differ from what its last answer said.
bool look_up_keys(listed_game& game, const key_table& keys) {
    game_header header = default_header;
    const keycfg_entry* entry =
        configure_keys(keys, game.argument.lookup_name, header, game.argument.second_lookup_name);
    std::string_view name = entry != nullptr ? std::string_view(entry->name) : std::string_view();
    if (header.keys == game.keys && header.settings == game.settings && name == game.key_name) {
        return false;
    }
    game.keys = header.keys;
    game.settings = header.settings;
    game.key_name = name;
    return true;
}

// The page names the file of game `id` at `path`: a new game, or one renamed. A renamed file
// keeps its plan while its kind stays, since its loading looks at its bytes, not its name.
void set_path(page_list& list, uint32_t id, std::string path) {
    listed_game& game = list.games[id];
    game.id = id;
    game.changed = true;
    if (game.argument.path == path) {
        return;
    }
    if (auto old = list.by_path.find(game.argument.path);
        old != list.by_path.end() && old->second == id) {
        list.by_path.erase(old);
    }
    game_argument argument = make_game_argument(path);
    if (game.plan && argument.kind != game_kind::unsupported && game.plan->kind == argument.kind) {
        game.plan->header.name = argument.name;
    } else {
        game.plan.reset();
    }
    game.argument = std::move(argument);
    list.by_path[game.argument.path] = id;
}

// The games the page no longer lists are let go.
void let_go_unlisted(page_list& list, uint64_t plan) {
    for (auto at = list.games.begin(); at != list.games.end();) {
        if (at->second.listed == plan) {
            ++at;
            continue;
        }
        if (auto path = list.by_path.find(at->second.argument.path);
            path != list.by_path.end() && path->second == at->first) {
            list.by_path.erase(path);
        }
        at = list.games.erase(at);
    }
}

// The page's row numbers, written "1,2,3".
std::vector<uint32_t> ids_of(std::string_view text) {
    std::vector<uint32_t> ids;
    ids.reserve(text.size() / 2 + 1);
    const char* at = text.data();
    const char* end = at + text.size();
    while (at < end) {
        uint32_t id = 0;
        std::from_chars_result read = std::from_chars(at, end, id);
        if (read.ec == std::errc()) {
            ids.push_back(id);
        }
        at = read.ptr + 1;  // past the comma, or past a character that is no digit
    }
    return ids;
}

// The name field in hexadecimal: games stored under one name have the same, as kxappend's
// same_name_groups groups them.
std::string name_field_key(const std::array<uint8_t, game_name_size>& name) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    for (uint8_t byte : name) {
        key += digits[byte >> 4];
        key += digits[byte & 15];
    }
    return key;
}

void put_game(json& out, const listed_game& game) {
    const game_argument& argument = game.argument;
    const kept_plan& plan = *game.plan;
    game_header header = plan.header;
    header.keys = game.keys;
    header.settings = game.settings;
    std::string skipped;
    switch (plan.refusal) {
        case game_refusal::none:
            break;
        case game_refusal::unsupported:
        case game_refusal::double_sided:
            skipped = "unsupported file type";
            break;
        case game_refusal::data:
            skipped = "problem with the data: " + plan.reason;
            break;
    }
    const std::string& lookup = argument.lookup_name;
    // What the name field is cut from, and what stays out of it (".ssd", ".uefstate"): renaming
    // a game keeps that and changes what comes before.
    size_t stem_size = argument.stem_size;
    out.open('{');
    out.key("id").number(game.id);
    out.key("name").string(printable(trimmed_name(header)));
    out.key("name_field").string(skipped.empty() ? name_field_key(header.name) : "");
    out.key("cut").boolean(stem_size > game_name_size);
    out.key("suffix").string(std::string_view(lookup).substr(stem_size));
    out.key("lookup").string(lookup);
    out.key("lookup_writable").boolean(name_can_be_written(lookup));
    out.key("key_line_name").string(entry_name_text(lookup));
    out.key("kind").string(!skipped.empty()                        ? "skipped"
                           : argument.kind == game_kind::uef_state ? "uef"
                                                                   : "ssd");
    out.key("skipped").string(skipped);
    out.key("bytes").number(skipped.empty() ? header.length : 0);
    out.key("key_name").string(game.key_name);
    out.key("title").string(skipped.empty() ? printable(plan.title) : "");
    out.key("keys").string(key_fields_text(header));
    out.key("findings");
    if (skipped.empty()) {
        put_findings(out, plan.found);
    } else {
        put_findings(out, {});
    }
    out.close('}');
}

void plan_answer(json& out, int argc, char** argv) {
    std::string rom_path = argv[0];
    uint64_t rom_size = size_argument(argv[1]);

    bool rom_usable = false;
    out.key("rom").open('{');
    if (!rom_path.empty()) {
        findings found = rom_findings(rom_path, rom_size, rom_usable);
        out.key("size").number(rom_size).key("usable").boolean(rom_usable);
        out.key("findings");
        put_findings(out, found);
    }
    out.close('}');

    page_list& list = the_list();
    const uint64_t plan = ++list.plans;
    if (list.key_path != argv[2]) {
        list.key_path = argv[2];
        list.keys_current = false;
    }
    // The games whose files the page names: those new to the list, and those renamed.
    bool names_new = false;
    for (int i = 4; i + 1 < argc; i += 2) {
        set_path(list, static_cast<uint32_t>(size_argument(argv[i])), argv[i + 1]);
        names_new = true;
    }
    // The list in order; a number the module does not know (its memory is fresh since the page
    // last named the game) is told back, for the page to name the game again.
    std::vector<uint32_t> unknown;
    std::vector<listed_game*> listed;
    for (uint32_t id : ids_of(argv[3])) {
        auto found = list.games.find(id);
        if (found == list.games.end()) {
            unknown.push_back(id);
            continue;
        }
        if (found->second.listed == plan) {
            continue;  // listed twice: counted once
        }
        found->second.listed = plan;
        listed.push_back(&found->second);
    }
    if (list.games.size() > listed.size()) {
        let_go_unlisted(list, plan);
    }

    // Every game's keys are looked up again when the key file changed. The new names' entries
    // are read for them alone when the key file may hold them, unless a name of theirs is one
    // the table knows apart from case: then for the whole list again.
    std::vector<listed_game*> named;
    if (names_new && list.keys_current && !list.key_file_empty && list.keys_fit) {
        for (listed_game* game : listed) {
            if (game->changed) {
                named.push_back(game);
            }
        }
        if (names_apart(list, named)) {
            read_more_keys(list, named);
        } else {
            list.keys_current = false;
        }
    }
    bool look_up_all = false;
    if (!list.keys_current || (names_new && !list.keys_fit)) {
        const bool had_entries = !table_empty(list.keys);
        read_keys(list, listed);
        look_up_all = had_entries || !table_empty(list.keys);
    }

    // Each game without a plan planned by kxappend's own planning, in one room for the whole
    // list as a run has; the totals counted over the whole list, as kxappend counts them.
    planning_room room;
    uint64_t planned_afresh = 0;
    uint64_t total = 0;  // record bytes, counted from the first record
    uint64_t states = 0;
    uint64_t discs = 0;
    // The cartridges kxappend --split would fill, by its own rule, and the games too large for
    // any of them even alone with the ROM.
    cartridge_filling filling = start_filling(rom_usable ? rom_size : 0);
    for (listed_game* game : listed) {
        if (!game->plan) {
            game->plan = plan_of(game->argument, list.keys, room);
            ++planned_afresh;
            game->changed = true;
        }
        if ((game->changed || look_up_all) && look_up_keys(*game, list.keys)) {
            game->changed = true;
        }
        // Counted from the file arguments, loaded or not, as kxappend refuses a run.
        states += game->argument.kind == game_kind::uef_state;
        discs += game->argument.kind == game_kind::disc_image;
        if (game->plan->refusal == game_refusal::none) {
            const uint64_t bytes = record_bytes(total, game->plan->header.length);
            total += bytes;
            place_record(filling, bytes);
        }
    }

    // Of the games, those whose answer changed since the page was last told.
    uint64_t answered = 0;
    out.key("games").open('[');
    for (listed_game* game : listed) {
        if (game->changed) {
            put_game(out, *game);
            game->changed = false;
            ++answered;
        }
    }
    out.close(']');
    out.key("unknown").open('[');
    for (uint32_t id : unknown) {
        out.number(id);
    }
    out.close(']');
    // The first plan of this module: what the page told an earlier one is not known here.
    out.key("new_module").boolean(plan == 1);

    std::vector<std::string> problems;
    if (!list.keys_fit) {
        problems.push_back("the keyboard configuration is too large for the page's memory");
    }
    if (too_many_of_a_kind(states, discs)) {
        problems.push_back(
            format_sentence("too many games: at most %llu of each kind fit in an image",
                            static_cast<unsigned long long>(max_games_of_a_kind)));
    }
    out.key("problems").strings(problems);
    out.key("records_bytes").number(total);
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

// What kxappend would make of a ROM, a key file and the page's list of games, without writing
// anything. argv: the path of the ROM's first bytes (empty for none), the ROM's whole size, the
// key file's path, the list as the numbers of its games in order ("4,1,2"), then a number and
// a path for each game whose file the module has not been told of yet (new or renamed). The
// answer holds the list's totals and problems, and of its games those whose answer changed
// since the last; the module keeps the rest. Sizes, names, kinds and keys come from the game
// arguments, loaders and key table of kxappend.
extern "C" EMSCRIPTEN_KEEPALIVE const char* kx_plan(int argc, char** argv) {
    return object_answer(argc, argv, 4, plan_answer);
}

// Forgets what was kept of the files at the paths in argv (a game's plan, the key file's
// entries), which are about to be written.
extern "C" EMSCRIPTEN_KEEPALIVE int kx_forget_plan(int argc, char** argv) {
    page_list& list = the_list();
    for (int i = 0; i < argc; ++i) {
        if (argv[i] == list.key_path) {
            list.keys_current = false;
        }
        if (auto found = list.by_path.find(argv[i]); found != list.by_path.end()) {
            if (auto game = list.games.find(found->second); game != list.games.end()) {
                game->second.plan.reset();
            }
        }
    }
    return 0;
}
