#include "append_files.hpp"

#include <cstdio>

#include "game_header.hpp"
#include "game_loader.hpp"
#include "key_table.hpp"
#include "strip_filename.hpp"
#include "uef_trim.hpp"

record_counts append_files(int count, char* const* file_arguments, image_writer& output,
                           const name_patterns& patterns) {
    record_counts written;
    uint64_t& total = written.bytes;  // counted from the first record
    for (int i = 0; i < count && output.ok(); ++i) {
        const char* argument = file_arguments[i];
        game_header header = default_header;
        const char* lookup_name = strip_filename(argument, header.name, patterns.name);
        // Before the kind test, so a found entry is announced even for a game then skipped.
        configure_keys(lookup_name, header);

        // The kind comes from the name alone; the UEF test goes first.
        game_data data;
        if (patterns.uef.matches(argument)) {
            data = trim_uef_data(game_file(argument), header.length);
            header.type = game_type_uef_state;
        } else if (patterns.ssd.matches(argument)) {
            data = load_data(game_file(argument), header.length);
            header.type = game_type_disc_image;
        } else {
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
        output.write(*data);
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
