#include "kxappend_run.hpp"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "append_files.hpp"
#include "atomic_output.hpp"
#include "buffered_writer.hpp"
#include "cartridge_parts.hpp"
#include "file_io.hpp"
#include "finding.hpp"
#include "game_argument.hpp"
#include "game_header.hpp"
#include "game_plan.hpp"
#include "image_shape.hpp"
#include "key_table.hpp"
#include "kxtools_version.hpp"
#include "line_format.hpp"
#include "name_patterns.hpp"
#include "printable_text.hpp"
#include "program_entry.hpp"
#include "rom_header.hpp"

namespace {

struct run_settings {
    const char* rom_path = "bbc.gba";
    const char* output_path = nullptr;
    const char* key_path = "kxkeys.cfg";
    bool key_path_given = false;
    bool split = false;  // as many images as the games need, each within a cartridge
    std::span<char* const> file_arguments;
};

// The message of the original, then which file it was and why, on standard error.
void print_open_failure(const run_settings& settings, const std::string& output, const char* path,
                        const std::string& why) {
    std::printf("Couldn't open input or output files.\nDo the files %s and %s exist?\n",
                printable_path(settings.rom_path).c_str(), printable_path(output).c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "kxappend: %s: %s\n", printable_path(path).c_str(), why.c_str());
}

// Warnings about what the image holds: games stored under one name, the first name that keeps
// its extension and the first name beyond ASCII (each said once).
void warn_about_names(std::span<const game_argument> games, std::span<const size_t> appended) {
    for (const std::vector<size_t>& group : shared_name_groups(games, appended)) {
        std::string name(trimmed_name_view(games[group.front()].name));
        std::string paths;
        for (size_t index : group) {
            paths += (index == group.front() ? "" : ", ") + printable_path(games[index].path);
        }
        std::fprintf(stderr, "kxappend: warning: %zu games are stored under the name \"%s\": %s\n",
                     group.size(), printable_path(name).c_str(), paths.c_str());
    }
    for (size_t index : appended) {
        const game_argument& game = games[index];
        if (game.name_keeps_extension && !game.extension_kept_on_purpose) {
            std::string lookup = printable_path(game.lookup_name);
            std::fprintf(
                stderr,
                "kxappend: %s is stored under the name \"%s\", extension and all, as a "
                "game named without a folder is, on the command line or in a list; give the "
                "folder, or write it as %s, to store the name without it\n",
                printable_path(game.path).c_str(), lookup.c_str(),
                printable_path(path_in_folder(".", game.lookup_name)).c_str());
            break;
        }
    }
    auto beyond_ascii = [&](size_t index) {
        const auto& name = games[index].name;
        return std::any_of(name.begin(), name.end(), [](uint8_t b) { return b >= 0x80; });
    };
    auto first = std::find_if(appended.begin(), appended.end(), beyond_ascii);
    if (first != appended.end()) {
        size_t others = static_cast<size_t>(std::count_if(first + 1, appended.end(), beyond_ascii));
        std::string more = others == 0 ? ""
                                       : " (and " + std::to_string(others) + " more game" +
                                             (others == 1 ? "" : "s") + ")";
        std::fprintf(stderr,
                     "kxappend: warning: %s is stored under the name \"%s\", which holds letters "
                     "beyond ASCII%s: the emulator's menu may show only ASCII letters\n",
                     printable_path(games[*first].path).c_str(),
                     printable_path(trimmed_name_view(games[*first].name)).c_str(), more.c_str());
    }
}

// Each finding as one line on standard error, "kxappend: warning: FILE: TEXT".
void print_warnings(std::string_view file, const findings& found) {
    for (const finding& f : found) {
        std::fprintf(stderr, "kxappend: warning: %.*s: %s\n", static_cast<int>(file.size()),
                     file.data(), f.text.c_str());
    }
}

// `text` as messages show a path: viewed as it is when it shows as itself, else escaped into
// `escaped`.
std::string_view shown(std::string_view text, std::string& escaped) {
    if (path_shows_as_itself(text)) {
        return text;
    }
    escaped = printable_path(text);
    return escaped;
}

// What became of one game, in the lines the run has always printed: the key entry found, then
// the game appended or skipped, on standard output; the reason for a skip and the checks'
// warnings on standard error, after standard output is flushed so that each follows its line on
// a shared console. The lines are formatted straight into `line`, kept from game to game.
void print_game(const game_argument& game, const game_plan& plan, std::string& line) {
    std::string escaped_path, escaped_key, escaped_name;
    const std::string_view path = shown(game.path, escaped_path);
    const std::string_view key =
        plan.key_entry != nullptr ? shown(plan.key_entry->name, escaped_key) : "";
    const std::array<uint8_t, game_name_size>& field = plan.header.name;
    const std::string_view name =
        plan.refusal != game_refusal::none
            ? ""
            : shown(std::string_view(reinterpret_cast<const char*>(field.data()),
                                     static_cast<size_t>(std::find(field.begin(), field.end(), 0) -
                                                         field.begin())),
                    escaped_name);
    // The literals and a number of at most 10 digits take less than 128 bytes.
    const size_t room = 128 + path.size() + key.size() + name.size();
    if (line.size() < room) {
        line.resize(room);
    }
    char* out = line.data();
    if (plan.key_entry != nullptr) {
        out = put(out, "Found key entry for ");
        out = put_text(out, key);
        *out++ = '\n';
    }
    switch (plan.refusal) {
        case game_refusal::none:
            out = put(out, "Appending ");
            out = put_number(out, plan.header.length);
            out = put(out, " bytes of ");
            out = put_text(out, name);
            out = put(out, " (");
            out = put_text(out, path);
            out = put(out, ")\n");
            break;
        case game_refusal::unsupported:
        case game_refusal::double_sided:
            out = put(out, "Skipping ");
            out = put_text(out, path);
            out = put(out, " - unsupported file type.\n");
            break;
        case game_refusal::data:
            out = put(out, "Skipping ");
            out = put_text(out, path);
            out = put(out, " - problem with the data.\n");
            break;
    }
    std::fwrite(line.data(), 1, static_cast<size_t>(out - line.data()), stdout);
    if (plan.refusal != game_refusal::none) {
        if (std::string why = refusal_reason(game, plan); !why.empty()) {
            std::fflush(stdout);
            std::fprintf(stderr, "kxappend: %.*s: %s\n", static_cast<int>(path.size()), path.data(),
                         why.c_str());
        }
    } else if (!plan.found.empty()) {
        std::fflush(stdout);
        print_warnings(path, plan.found);
    }
}

// Each game's file by identity (none where it cannot be found). The games were opened while the
// arguments were expanded: their identities come from there.
std::vector<std::optional<file_identity>> identities_of(const game_list& expanded) {
    std::vector<std::optional<file_identity>> identities;
    identities.reserve(expanded.games.size());
    const opened_file none;
    for (size_t i = 0; i < expanded.games.size(); ++i) {
        identities.push_back(identity_of(i < expanded.opened.size() ? expanded.opened[i] : none,
                                         expanded.games[i].path));
    }
    return identities;
}

// A file appended more than once, however its paths are spelt: each such file once, with every
// spelling it was given under.
void warn_about_repeated_files(std::span<const game_argument> games,
                               std::span<const std::optional<file_identity>> identities,
                               std::span<const size_t> appended) {
    std::vector<grouping_key> by_file;
    by_file.reserve(appended.size());
    for (size_t index : appended) {
        if (const std::optional<file_identity>& identity = identities[index]) {
            by_file.push_back({identity->device, identity->file, index});
        }
    }
    std::vector<std::vector<size_t>> repeated = equal_key_groups(std::move(by_file), 2);
    std::sort(repeated.begin(), repeated.end());  // in the order the files were first given
    for (const std::vector<size_t>& group : repeated) {
        std::string paths;
        for (size_t index : group) {
            paths += (index == group.front() ? "" : ", ") + printable_path(games[index].path);
        }
        std::fprintf(stderr, "kxappend: warning: one file is appended %zu times: %s\n",
                     group.size(), paths.c_str());
    }
}

// Refuses an output that would overwrite one of the run's inputs (however the path is spelt).
void refuse_to_overwrite(const std::string& output, const std::string& input) {
    std::printf("Refusing to write %s: it is the same file as the input %s.\n",
                printable_path(output).c_str(), printable_path(input).c_str());
}

// Whether the output is one of the inputs other than the ROM. The output may be the ROM only
// when that is a game image, to which the games are added in place: `output_is_rom` says so,
// for the run to decide once it knows.
bool output_overwrites_an_input(const run_settings& settings, const std::string& output,
                                const game_list& expanded,
                                std::span<const std::optional<file_identity>> identities,
                                bool& output_is_rom) {
    std::optional<file_identity> out = identity_of(output);
    if (!out) {
        return false;  // does not exist yet: nothing to overwrite
    }
    auto refuse = [&](const std::string& input) {
        refuse_to_overwrite(output, input);
        return true;
    };
    output_is_rom = same_file(identity_of(settings.rom_path), out);
    std::vector<std::string> inputs = {settings.key_path};
    inputs.insert(inputs.end(), expanded.response_files.begin(), expanded.response_files.end());
    for (const archive_file& archive : expanded.archives.archives) {
        inputs.push_back(archive.path);
    }
    for (const std::string& input : inputs) {
        if (same_file(identity_of(input), out)) {
            return refuse(input);
        }
    }
    for (size_t i = 0; i < expanded.games.size(); ++i) {
        if (same_file(identities[i], out)) {
            return refuse(expanded.games[i].path);
        }
    }
    return false;
}

// The names the games may be looked up under, known before the key file is read; they view
// the games' own names.
std::vector<std::string_view> lookup_names(std::span<const game_argument> games) {
    std::vector<std::string_view> names;
    names.reserve(games.size());
    for (const game_argument& game : games) {
        names.emplace_back(game.lookup_name);
        if (!game.second_lookup_name.empty()) {
            names.emplace_back(game.second_lookup_name);
        }
    }
    return names;
}

// One image the run writes: a temporary file until every image is complete, where its count
// fields stand, and the records written into it.
struct image_part {
    std::string path;
    atomic_output output;
    uint64_t counts_offset = 0;
    uint64_t start_size = 0;  // its bytes before the records written: the ROM, and kept games
    image_counts kept;        // the games of a game image given as the ROM, in the first image
    std::optional<buffered_writer> writer;  // while its records are written
    record_counts written;
};

// Images that a split run writes at most, each held as a temporary file until all are complete.
constexpr size_t max_cartridges = 64;

// Begins the image `part.path` after the first: a temporary file beside it holding the ROM proper,
// its first `rom_size` bytes (without the games of a game image given as the ROM), with the count
// fields' place kept. False, after the message, when it cannot.
bool begin_later_part(image_part& part, const run_settings& settings, const opened_file& rom,
                      uint64_t rom_size) {
    if (int failed = part.output.open_beside(part.path, ".kxappend"); failed != 0) {
        print_open_failure(settings, part.path, part.path.c_str(), error_text(failed));
        return false;
    }
    copy_result copied{rewind_to_start(rom.fd.get()), 0};
    if (copied.read_error == 0) {
        copied = copy_range(rom.fd.get(), part.output.fd(), rom_size);
    }
    if (copied.read_error != 0 || copied.count != rom_size) {
        std::printf("Error reading %s: %s\n", printable_path(settings.rom_path).c_str(),
                    copied.read_error != 0 ? error_text(copied.read_error).c_str()
                                           : "it changed while it was read");
        return false;
    }
    int error = copied.write_error;
    if (error == 0) {
        error = truncate_at(part.output.fd(), rom_size - image_counts_size);
    }
    if (error != 0) {
        std::printf("Error writing %s: %s\n", printable_path(part.path).c_str(),
                    error_text(error).c_str());
        return false;
    }
    part.counts_offset = rom_size - image_counts_size;
    part.start_size = rom_size;
    part.writer.emplace(part.output.fd());
    part.writer->write_zeros(image_counts_size);
    return true;
}

// Writes out what the image's writer holds, then its count fields, which are those of the
// records written, so skipped games are not claimed. False, after the message, when it cannot.
bool finish_part(image_part& part) {
    const image_counts_bytes counts = encode_image_counts(
        {static_cast<uint16_t>(part.kept.uef_states + part.written.uef_states),
         static_cast<uint16_t>(part.kept.disc_images + part.written.disc_images)});
    int error = part.writer->flush() ? 0 : part.writer->error();
    part.writer.reset();
    if (error == 0) {
        error = write_all_at(part.output.fd(), counts, part.counts_offset);
    }
    if (error != 0) {
        std::printf("Error writing %s: %s\n", printable_path(part.path).c_str(),
                    error_text(error).c_str());
        return false;
    }
    return true;
}

// "menu-1.gba is", "menu-1.gba and menu-2.gba are", "menu-1.gba to menu-3.gba are".
std::string parts_shown(std::span<const std::unique_ptr<image_part>> parts, const char* one,
                        const char* several) {
    std::string shown = printable_path(parts.front()->path);
    if (parts.size() > 1) {
        shown += (parts.size() == 2 ? " and " : " to ") + printable_path(parts.back()->path);
    }
    return shown + " " + (parts.size() == 1 ? one : several);
}

// "12 games, 31.9 MiB": the image's size in tenths of a MiB, rounded down, so that an image
// shown under 32.0 MiB is under it.
std::string part_summary(const image_part& part) {
    const uint64_t tenths = (part.start_size + part.written.bytes) * 10 / (1024 * 1024);
    const size_t games =
        part.written.appended.size() + part.kept.uef_states + part.kept.disc_images;
    return std::to_string(games) + (games == 1 ? " game, " : " games, ") +
           std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MiB";
}

// What --split would make of the games of an image too large for a cartridge.
std::string split_hint(const std::string& output, const cartridge_filling& filling) {
    std::string hint = "the games need " + std::to_string(filling.cartridges) +
                       (filling.cartridges == 1 ? " GBA cartridge" : " GBA cartridges");
    if (filling.left_out > 0) {
        hint += ", and " + std::to_string(filling.left_out) +
                (filling.left_out == 1 ? " game is" : " games are") +
                " too large for any, even alone with the ROM";
    }
    hint += "; --split writes ";
    if (filling.cartridges == 1) {
        return hint + printable_path(output) + " without " +
               (filling.left_out == 1 ? "it" : "them");
    }
    return hint + "one image for each (" + printable_path(part_path(output, 1)) + ", " +
           printable_path(part_path(output, 2)) + ", ...)" +
           (filling.left_out > 0 ? " and skips what fits none" : "");
}

int build_image(const run_settings& settings) {
    game_list expanded = expand_file_arguments(settings.file_arguments);
    for (const left_out_files& left_out : expanded.left_out) {
        std::fprintf(stderr, "kxappend: warning: %s: %s\n", printable_path(left_out.path).c_str(),
                     left_out_sentence(left_out).c_str());
    }
    if (const std::optional<argument_failure>& failure = expanded.failure) {
        std::fprintf(
            stderr, "kxappend: %s: %s: %s\n", printable_path(failure->path).c_str(), failure->what,
            failure->error != 0 ? error_text(failure->error).c_str() : failure->reason.c_str());
        return 1;
    }
    const std::vector<game_argument>& games = expanded.games;
    if (too_many_games(games)) {
        std::printf(
            "Too many game files: %llu UEF and %llu disc images given, at most %llu of each "
            "fit in the image.\n",
            static_cast<unsigned long long>(count_kind(games, game_kind::uef_state)),
            static_cast<unsigned long long>(count_kind(games, game_kind::disc_image)),
            static_cast<unsigned long long>(max_games_of_a_kind));
        return 1;
    }
    const std::vector<std::optional<file_identity>> identities = identities_of(expanded);
    bool output_is_rom = false;
    if (output_overwrites_an_input(settings, settings.output_path, expanded, identities,
                                   output_is_rom)) {
        return 1;
    }

    // Only a regular file is a ROM: a device or a FIFO could have no end.
    opened_file rom = open_regular_file(settings.rom_path);
    if (rom.error != 0) {
        print_open_failure(settings, settings.output_path, settings.rom_path,
                           error_text(rom.error));
        return 1;
    }
    const bool output_existed = identity_of(settings.output_path).has_value();
    // The image needs positioning and must not mix with the messages: one of the process's own
    // descriptors is no place for it.
    std::vector<std::unique_ptr<image_part>> parts;
    parts.push_back(std::make_unique<image_part>());
    image_part& first_part = *parts.front();
    first_part.path = settings.output_path;
    atomic_output& output = first_part.output;
    if (own_descriptor(settings.output_path)) {
        print_open_failure(settings, settings.output_path, settings.output_path,
                           "one of the program's own standard streams, which cannot hold an image");
        return 1;
    }
    if (int failed = output.open_beside(settings.output_path, ".kxappend"); failed != 0) {
        path_status status = status_of(settings.output_path);
        print_open_failure(settings, settings.output_path, settings.output_path,
                           status.exists && status.kind == file_kind::other
                               ? "not a regular file: an image is written to a file that it "
                                 "replaces, never to a device (/dev/null, NUL) or a FIFO"
                               : error_text(failed));
        return 1;
    }
    // The ROM's first bytes are read on their own, for the checks of its cartridge header; then
    // the whole ROM is copied from its first byte, and looked at on its way: a game image given
    // as the ROM keeps its games.
    std::vector<uint8_t> rom_start(
        static_cast<size_t>(std::min<uint64_t>(rom.size, cartridge_header_end)));
    io_result start_read = read_full_and_rewind(rom.fd.get(), rom_start);
    rom_start.resize(start_read.count);
    copy_result copied{start_read.error, 0};
    image_shape_scan shape(rom.size);
    if (copied.read_error == 0) {
        copied = copy_to_end_seen(rom.fd.get(), output.fd(),
                                  [&](std::span<const uint8_t> block) { shape.feed(block); });
    }
    if (copied.read_error != 0) {
        std::printf("Error reading %s: %s\n", printable_path(settings.rom_path).c_str(),
                    error_text(copied.read_error).c_str());
        return 1;
    }
    if (copied.write_error != 0) {
        std::printf("Error writing %s: %s\n", printable_path(settings.output_path).c_str(),
                    error_text(copied.write_error).c_str());
        return 1;
    }

    std::optional<image_shape_scan::image_shape> kept;
    if (std::vector<image_shape_scan::image_shape> shapes = shape.shapes(); shapes.size() == 1) {
        kept = shapes.front();
    } else if (shapes.size() > 1) {
        std::string places;
        for (size_t i = 0; i < shapes.size(); ++i) {
            places += (i == 0                   ? ""
                       : i + 1 == shapes.size() ? " or "
                                                : ", ") +
                      std::to_string(shapes[i].rom_size);
        }
        std::fprintf(stderr,
                     "kxappend: %s is a game image whose records fit a ROM of %s bytes: which "
                     "games it holds cannot be told, so nothing is written\n",
                     printable_path(settings.rom_path).c_str(), places.c_str());
        return 1;
    }
    if (output_is_rom && !kept) {
        refuse_to_overwrite(settings.output_path, settings.rom_path);
        return 1;
    }
    if (kept) {
        uint64_t states = kept->uef_states + count_kind(games, game_kind::uef_state);
        uint64_t discs = kept->disc_images + count_kind(games, game_kind::disc_image);
        if (too_many_of_a_kind(states, discs)) {
            std::fprintf(stderr,
                         "kxappend: %s holds %u save states and %u disc images: with the %llu "
                         "and %llu given, more than %llu of a kind, which the image cannot "
                         "count\n",
                         printable_path(settings.rom_path).c_str(), kept->uef_states,
                         kept->disc_images,
                         static_cast<unsigned long long>(states - kept->uef_states),
                         static_cast<unsigned long long>(discs - kept->disc_images),
                         static_cast<unsigned long long>(max_games_of_a_kind));
            return 1;
        }
        unsigned held = unsigned{kept->uef_states} + kept->disc_images;
        std::fprintf(stderr,
                     "kxappend: %s is a game image: its %u game%s %s kept, and the games given "
                     "follow\n",
                     printable_path(settings.rom_path).c_str(), held, held == 1 ? "" : "s",
                     held == 1 ? "is" : "are");
    }

    // The count fields replace the ROM's last four bytes; records begin right after them. An
    // image's own records stay where they are, and the new ones follow them.
    int seek_error = 0;
    std::optional<uint64_t> counts_offset =
        kept ? std::optional<uint64_t>(kept->rom_size - image_counts_size)
             : seek_before_end(output.fd(), image_counts_size, seek_error);
    if (!counts_offset) {
        std::printf("Unable to seek to -4\n");
        std::fflush(stdout);
        if (rom.size < image_counts_size) {
            std::fprintf(stderr,
                         "kxappend: %s is %llu bytes long: an emulator ROM has at least 4 bytes, "
                         "the last 4 of which the game counts replace\n",
                         printable_path(settings.rom_path).c_str(),
                         static_cast<unsigned long long>(rom.size));
        } else {
            std::fprintf(stderr, "kxappend: %s: %s\n", printable_path(settings.output_path).c_str(),
                         error_text(seek_error).c_str());
        }
        return 1;
    }
    print_warnings(printable_path(settings.rom_path),
                   check_rom(rom_start, *counts_offset + image_counts_size));
    // The ROM proper, which every image with --split begins with.
    const uint64_t rom_size = *counts_offset + image_counts_size;
    first_part.counts_offset = *counts_offset;
    first_part.start_size = kept ? rom.size : rom_size;
    if (kept) {
        first_part.kept = {kept->uef_states, kept->disc_images};
    }
    first_part.writer.emplace(output.fd());
    if (!kept) {
        first_part.writer->write_zeros(image_counts_size);
    }
    std::vector<std::string_view> names = lookup_names(games);
    key_table keys;
    try {
        keys = initialise_keycfg(settings.key_path, names);
    } catch (const std::bad_alloc&) {
        std::printf("Out of memory while loading %s\n", printable_path(settings.key_path).c_str());
        return 1;
    }
    // The default key file may well be absent; one asked for by name should be there.
    if (settings.key_path_given && keys.open_error != 0) {
        std::fprintf(stderr, "kxappend: warning: %s: %s; the games keep the default keys\n",
                     printable_path(settings.key_path).c_str(),
                     error_text(keys.open_error).c_str());
    }
    // Each record goes into the current image while it stays within a cartridge; with --split
    // one that does not begins the next image (the first is then renamed to its number), and
    // one too large even alone with the ROM is skipped. Without it, the filling only counts the
    // cartridges the games would need.
    cartridge_filling filling = start_filling(rom_size);
    filling.image_size = first_part.start_size;
    bool stopped = false;
    // A numbered image may replace no input, the ROM included.
    auto refused_part_name = [&](const std::string& path) {
        bool is_rom = false;
        if (output_overwrites_an_input(settings, path, expanded, identities, is_rom)) {
            return true;
        }
        if (is_rom) {
            refuse_to_overwrite(path, settings.rom_path);
        }
        return is_rom;
    };
    auto begin_next_part = [&]() -> buffered_writer* {
        stopped = true;
        if (parts.size() == max_cartridges) {
            std::fflush(stdout);
            std::fprintf(stderr,
                         "kxappend: the games need more than %zu cartridges; give them to "
                         "several runs\n",
                         max_cartridges);
            return nullptr;
        }
        if (!finish_part(*parts.back())) {
            return nullptr;
        }
        if (parts.size() == 1) {
            std::string first = part_path(settings.output_path, 1);
            if (refused_part_name(first)) {
                return nullptr;
            }
            if (int failed = parts.front()->output.change_destination(first); failed != 0) {
                print_open_failure(settings, first, first.c_str(), error_text(failed));
                return nullptr;
            }
            parts.front()->path = std::move(first);
        }
        auto part = std::make_unique<image_part>();
        part->path = part_path(settings.output_path, parts.size() + 1);
        if (refused_part_name(part->path) || !begin_later_part(*part, settings, rom, rom_size)) {
            return nullptr;
        }
        parts.push_back(std::move(part));
        stopped = false;
        return &*parts.back()->writer;
    };
    auto place = [&](game_plan& plan, uint64_t size) -> buffered_writer* {
        const placement where = place_record(filling, size);
        if (!settings.split || where == placement::current) {
            return &*parts.back()->writer;
        }
        if (where == placement::nowhere) {
            refuse_plan(
                plan, data_problem{data_problem_kind::too_large_for_cartridge, 0, rom_size + size});
            return nullptr;
        }
        return begin_next_part();
    };
    planning_room room;
    std::string line;
    record_counts written = append_files(
        games, place, keys, room,
        [&](size_t index, const game_plan& plan) {
            if (plan) {
                count_record(parts.back()->written, index, plan,
                             record_bytes(0, plan.header.length));
            }
            print_game(games[index], plan, line);
        },
        expanded.opened, expanded.archives);
    if (stopped || !finish_part(*parts.back())) {
        return 1;
    }
    // An image without games would only replace what was there: nothing is put in place.
    if (written.appended.empty()) {
        std::fflush(stdout);
        std::fprintf(stderr, "kxappend: no game was appended, so %s %s\n",
                     printable_path(settings.output_path).c_str(),
                     output_existed ? "is left as it was" : "is not written");
        return 1;
    }
    warn_about_repeated_files(games, identities, written.appended);
    for (const std::unique_ptr<image_part>& part : parts) {
        warn_about_names(games, part->written.appended);
    }
    uint64_t image_size = first_part.start_size + first_part.written.bytes;
    if (!fits_cartridge(image_size)) {
        std::printf("Warning: %s is %llu bytes, too large for a GBA cartridge (at most %llu).\n",
                    printable_path(settings.output_path).c_str(),
                    static_cast<unsigned long long>(image_size),
                    static_cast<unsigned long long>(gba_cartridge_size));
        std::fflush(stdout);
        std::fprintf(stderr, "kxappend: %s\n", split_hint(settings.output_path, filling).c_str());
    }
    // The messages belong to the run: an image is not put in place when they were lost.
    if (standard_streams_failed()) {
        std::fprintf(stderr,
                     "kxappend: cannot write the messages of the run (%s): %s left "
                     "as it was\n",
                     error_text(errno).c_str(), parts_shown(parts, "is", "are").c_str());
        return 1;
    }
    // The ROM is closed first: Windows cannot replace a file that is open, and a game image given
    // as -i may be the output itself.
    rom.fd.reset();
    // Every image is complete before any is put in place, so a failure before this point leaves
    // all of them as they were.
    for (size_t i = 0; i < parts.size(); ++i) {
        if (int failed = parts[i]->output.commit(); failed != 0) {
            std::printf("Error writing %s: %s\n", printable_path(parts[i]->path).c_str(),
                        error_text(failed).c_str());
            if (i > 0) {
                std::fflush(stdout);
                std::fprintf(stderr, "kxappend: %s written; %s not\n",
                             parts_shown(std::span(parts).first(i), "is", "are").c_str(),
                             parts_shown(std::span(parts).subspan(i), "is", "are").c_str());
            }
            return 1;
        }
    }
    if (settings.split) {
        std::fflush(stdout);
        for (const std::unique_ptr<image_part>& part : parts) {
            std::fprintf(stderr, "kxappend: wrote %s: %s%s\n", printable_path(part->path).c_str(),
                         part_summary(*part).c_str(),
                         parts.size() == 1 ? "; the games fit one cartridge" : "");
        }
        // A numbered image beyond these, from an earlier run, would pass for one of them.
        const std::string next =
            part_path(settings.output_path, parts.size() == 1 ? 1 : parts.size() + 1);
        if (status_of(next).exists) {
            std::fprintf(stderr,
                         "kxappend: warning: %s is left as it was: it is not one of the images "
                         "this run wrote\n",
                         printable_path(next).c_str());
        }
    }
    return 0;
}

enum long_option { option_help = 256, option_version, option_split };

// "/O", "/o:menu.gba": an option written as Windows programs take theirs, which is a file
// argument here. A file of that name that exists is a file after all.
bool looks_like_a_slash_option(const char* argument) {
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    return argument[0] == '/' && letter(argument[1]) &&
           (argument[2] == '\0' || argument[2] == ':') && !identity_of(argument).has_value();
}

// Why the usage text follows, on standard error before it: a person who drops games on the
// program itself, rather than on a shortcut that gives the options, learns how to make one.
void print_stop_reason(const run_settings& settings) {
    for (const char* argument : settings.file_arguments) {
        if (looks_like_a_slash_option(argument)) {
            std::fprintf(stderr, "kxappend: unknown option %s (options begin with -)\n",
                         printable_path(argument).c_str());
        }
    }
    if (!settings.file_arguments.empty()) {
        std::fprintf(stderr, "kxappend: no output given: -o FILE is required\n");
    }
    if (host_is_windows()) {
        std::fprintf(stderr,
                     "kxappend: to drop games on kxappend, make a shortcut to kxappend.exe whose "
                     "target ends in the options, such as -i C:\\kestrix\\bbc.gba -o "
                     "C:\\kestrix\\menu.gba, and drop the games on the shortcut "
                     "(README-Windows.txt says how)\n");
    }
}

}  // namespace

void print_usage(const char* program) {
    std::printf("Kestrix command line append program. Use to add games to Kestrix emulator.\n");
    std::printf("Example:\n  %s -i bbc.gba -o menu.gba *.uef *.ssd \n", program);
    std::printf("Usage : %s [OPTIONS ... ] file ...  \n", program);
    std::printf("Where OPTIONS are:\n");
    std::printf("  -o FILE                Output to FILE.\n");
    std::printf("  -i FILE                Emulator input FILE (default bbc.gba)\n");
    std::printf(
        "  -k FILE                Keyboard configuration is in FILE (default kxkeys.cfg)\n");
    std::printf(
        "  --split                Write one image per 32 MiB cartridge the games need,\n"
        "                         numbered before FILE's extension: menu-1.gba, ...\n");
    std::printf("  --help                 Show this text and end.\n");
    std::printf("  --version              Show the version and end.\n");
    std::printf(
        "\nEach file may be a Single Sided Disc (.ssd) image or a BeebEm UEF save state\n"
        "(.uef or .uefstate); the format is guessed by file extension.  UEF states are\n"
        "stripped and only used blocks are appended to the output.  A folder or a .zip\n"
        "archive stands for the .ssd, .uef and .uefstate files in it, in name order, and\n"
        "@FILE for the games listed in FILE, one path per line, relative to FILE's\n"
        "folder.  A game named without a folder (ROCKS.ssd) keeps its extension in the\n"
        "menu; ./ROCKS.ssd does not.  By default the file `kxkeys.cfg' is checked for\n"
        "keyboard definitions but this can be changed with the -k switch.\n");
}

int kxappend_main(int argc, char** argv) {
    const char* program = argc > 0 ? argv[0] : "kxappend";
    static const option long_options[] = {
        {"help", no_argument, nullptr, option_help},
        {"version", no_argument, nullptr, option_version},
        {"split", no_argument, nullptr, option_split},
        {nullptr, 0, nullptr, 0},
    };
    run_settings settings;
    optind = 0;  // full reinitialisation, POSIXLY_CORRECT included
    int option;
    while ((option = ::getopt_long(argc, argv, "o:i:k:", long_options, nullptr)) != -1) {
        switch (option) {
            case 'o':
                settings.output_path = optarg;
                break;
            case 'i':
                settings.rom_path = optarg;
                break;
            case 'k':
                settings.key_path = optarg;
                settings.key_path_given = true;
                break;
            case option_split:
                settings.split = true;
                break;
            case option_help:
                print_usage(program);
                return 0;
            case option_version:
                std::printf("kxappend (kxtools) %s\n", kxtools_version);
                return 0;
            default:
                print_usage(program);
                return 1;
        }
    }
    settings.file_arguments =
        std::span<char* const>(argv + optind, static_cast<size_t>(argc - optind));
    if (settings.file_arguments.empty()) {
        std::printf("No files to append\n");
        std::fflush(stdout);
        print_stop_reason(settings);
        print_usage(program);
        return 1;
    }
    if (settings.output_path == nullptr) {
        print_stop_reason(settings);
        print_usage(program);
        return 1;
    }
    return build_image(settings);
}
