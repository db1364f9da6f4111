#include "append_files.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "disc_catalogue.hpp"
#include "game_header.hpp"
#include "game_loader.hpp"
#include "input_warnings.hpp"
#include "name_patterns.hpp"
#include "printable_text.hpp"
#include "state_loading.hpp"

record_counts append_files(std::span<const game_argument> games, buffered_writer& output,
                           const key_table& keys, std::span<opened_file> opened,
                           const archive_set& archives) {
    auto file_of = [&](size_t index) {
        opened_file none;
        return game_file(index < opened.size() ? std::move(opened[index]) : std::move(none),
                         games[index].path);
    };
    record_counts written;
    uint64_t& total = written.bytes;  // counted from the first record
    state_buffers states;             // every save state of the run is read into these
    disc_check disc;                  // and every disc's catalogue checked in this
    for (size_t index = 0; index < games.size(); ++index) {
        if (!output.ok()) {
            break;
        }
        const game_argument& game = games[index];
        // Most paths show as they are: escaped only when they must be.
        std::string escaped;
        const char* path = path_shows_as_itself(game.path)
                               ? game.path.c_str()
                               : (escaped = printable_path(game.path)).c_str();
        game_header header = default_header;
        header.name = game.name;
        // Before the kind test, so a found entry is announced even for a game then skipped.
        configure_keys(keys, game.lookup_name, header, game.second_lookup_name);

        std::optional<data_problem> problem;
        findings found;
        const archived_game* archived = archived_game_at(archives, index);
        switch (game.kind) {
            case game_kind::uef_state: {
                header.type = game_type_uef_state;
                state_data state = archived
                                       ? load_archived_state(archives, *archived, states, found)
                                       : load_save_state(file_of(index), states, found);
                problem = state.problem;
                if (state) {
                    header.length = static_cast<uint32_t>(state.bytes.size());
                    output.write(encode_game_header(header));
                    output.write(state.bytes);
                }
                break;
            }
            case game_kind::disc_image: {
                header.type = game_type_disc_image;
                // The catalogue's bytes come back as the disc is written, for its checks.
                std::array<uint8_t, dfs_catalogue_size> start;
                save_type_scan ids;
                problem = archived ? write_archived_disc(archives, *archived, header, output, start,
                                                         states, &ids)
                                   : write_whole_file(file_of(index), header, output, start, &ids);
                if (!problem) {
                    size_t read = std::min<size_t>(start.size(), header.length);
                    check_disc_image(std::span(start).first(read), header.length, disc);
                    found = disc.found;
                    if (ids.first) {
                        found.push_back(save_type_finding(ids));
                    }
                }
                break;
            }
            case game_kind::unsupported:
                if (archived) {  // an archive that cannot be read
                    problem = archived->failure;
                    break;
                }
                std::printf("Skipping %s - unsupported file type.\n", path);
                if (!game.unusable.empty()) {
                    std::fflush(stdout);
                    std::fprintf(stderr, "kxappend: %s: %.*s\n", path,
                                 static_cast<int>(game.unusable.size()), game.unusable.data());
                } else if (has_double_sided_extension(game.path)) {
                    std::fflush(stdout);
                    std::fprintf(
                        stderr, "kxappend: %s: double-sided disc images are not supported\n", path);
                }
                continue;
        }
        if (problem) {
            std::printf("Skipping %s - problem with the data.\n", path);
            // Standard output first, so that the reason follows its line on a shared console.
            std::fflush(stdout);
            std::string why =
                game.unusable.empty() ? describe(*problem) : std::string(game.unusable);
            std::fprintf(stderr, "kxappend: %s: %s\n", path, why.c_str());
            continue;
        }

        // Said once the record is written, since a disc image is read as it is written.
        std::printf("Appending %u bytes of %s (%s)\n", header.length,
                    printable_path(header_name(header)).c_str(), path);
        if (!found.empty()) {
            std::fflush(stdout);
            print_warnings(path, found);
        }
        total += game_header_size + header.length;
        uint32_t padding = alignment_bytes(total);
        output.write_zeros(padding);
        total += padding;
        if (header.type == game_type_uef_state) {
            ++written.uef_states;
        } else {
            ++written.disc_images;
        }
        written.appended.push_back(index);
    }
    return written;
}
