#include "append_files.hpp"

#include <cstdio>

#include "game_header.hpp"
#include "game_loader.hpp"
#include "uef_trim.hpp"

record_counts append_files(std::span<const game_argument> games, buffered_writer& output,
                           const key_table& keys) {
    record_counts written;
    uint64_t& total = written.bytes;  // counted from the first record
    for (const game_argument& game : games) {
        if (!output.ok()) {
            break;
        }
        const char* path = game.path.c_str();
        game_header header = default_header;
        header.name = game.name;
        // Before the kind test, so a found entry is announced even for a game then skipped.
        configure_keys(keys, game.lookup_name, header, game.second_lookup_name);

        std::optional<data_problem> problem;
        switch (game.kind) {
            case game_kind::uef_state: {
                header.type = game_type_uef_state;
                game_data data = trim_uef_data(game_file(game.path));
                problem = data.problem;
                if (data) {
                    header.length = static_cast<uint32_t>(data.bytes.size());
                    output.write(encode_game_header(header));
                    output.write(std::span<const uint8_t>(data.bytes));
                }
                break;
            }
            case game_kind::disc_image:
                header.type = game_type_disc_image;
                problem = write_whole_file(game_file(game.path), header, output);
                break;
            case game_kind::unsupported:
                std::printf("Skipping %s - unsupported file type.\n", path);
                continue;
        }
        if (problem) {
            std::printf("Skipping %s - problem with the data.\n", path);
            // Standard output first, so that the reason follows its line on a shared console.
            std::fflush(stdout);
            std::fprintf(stderr, "kxappend: %s: %s\n", path, describe(*problem).c_str());
            continue;
        }

        // Said once the record is written, since a disc image is read as it is written.
        std::printf("Appending %u bytes of %s (%s)\n", header.length, header_name(header).c_str(),
                    path);
        total += game_header_size + header.length;
        uint32_t padding = alignment_bytes(total);
        output.write_zeros(padding);
        total += padding;
        if (header.type == game_type_uef_state) {
            ++written.uef_states;
        } else {
            ++written.disc_images;
        }
    }
    return written;
}
