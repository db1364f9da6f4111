#include "append_files.hpp"

#include <cstdio>

#include "game_header.hpp"
#include "game_loader.hpp"
#include "name_patterns.hpp"
#include "strip_filename.hpp"
#include "uef_trim.hpp"

record_counts append_files(std::span<char* const> file_arguments, buffered_writer& output,
                           const key_table& keys) {
    record_counts written;
    uint64_t& total = written.bytes;  // counted from the first record
    for (const char* argument : file_arguments) {
        if (!output.ok()) {
            break;
        }
        game_header header = default_header;
        const char* lookup_name = strip_filename(argument, header.name);
        // Before the kind test, so a found entry is announced even for a game then skipped.
        configure_keys(keys, lookup_name, header, second_lookup_name(argument, lookup_name));

        game_data data;
        switch (kind_of(argument)) {
            case game_kind::uef_state:
                data = trim_uef_data(game_file(argument), header.length);
                header.type = game_type_uef_state;
                break;
            case game_kind::disc_image:
                data = load_data(game_file(argument), header.length);
                header.type = game_type_disc_image;
                break;
            case game_kind::unsupported:
                std::printf("Skipping %s - unsupported file type.\n", argument);
                continue;
        }
        if (!data) {
            std::printf("Skipping %s - problem with the data.\n", argument);
            continue;
        }

        std::printf("Appending %u bytes of %s (%s)\n", header.length, header_name(header).c_str(),
                    argument);
        output.write(encode_game_header(header));
        output.write(std::span<const uint8_t>(*data));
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
