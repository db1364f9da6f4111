#include "kxappend_run.hpp"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "append_files.hpp"
#include "byte_order.hpp"
#include "game_header.hpp"
#include "image_writer.hpp"
#include "key_table.hpp"
#include "name_patterns.hpp"
#include "safe_output.hpp"

namespace {

constexpr long max_count = 0xffff;  // the count fields are 16 bits wide
constexpr size_t copy_block_size = 64 * 1024;

struct run_settings {
    const char* rom_path = "bbc.gba";
    const char* output_path = nullptr;
    const char* key_path = "kxkeys.cfg";
    int file_count = 0;
    char** file_arguments = nullptr;
};

void print_open_failure(const run_settings& settings) {
    std::printf("Couldn't open input or output files.\nDo the files %s and %s exist?\n",
                settings.rom_path, settings.output_path);
}

// Refuses an output that would overwrite one of the run's inputs (however the path is spelt).
bool output_overwrites_an_input(const run_settings& settings) {
    struct stat out {};
    if (::stat(settings.output_path, &out) != 0) {
        return false;  // does not exist yet: nothing to overwrite
    }
    std::vector<const char*> inputs = {settings.rom_path, settings.key_path};
    inputs.insert(inputs.end(), settings.file_arguments,
                  settings.file_arguments + settings.file_count);
    for (const char* input : inputs) {
        struct stat in {};
        if (::stat(input, &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
            std::printf("Refusing to write %s: it is the same file as the input %s.\n",
                        settings.output_path, input);
            return true;
        }
    }
    return false;
}

// Streams the ROM into the output: in the kernel where it can, else through a bounded buffer.
// Returns false after printing what failed.
bool copy_rom(int rom_fd, int out_fd, const run_settings& settings) {
    for (;;) {
        ssize_t copied =
            ::copy_file_range(rom_fd, nullptr, out_fd, nullptr, copy_block_size * 64, 0);
        if (copied == 0) {
            return true;
        }
        if (copied < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Not possible between these two files, or a failure: the buffered copy goes on
            // from where this one stopped and tells a read error from a write error.
            break;
        }
    }
    std::vector<uint8_t> block(copy_block_size);
    for (;;) {
        ssize_t got = ::read(rom_fd, block.data(), block.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            std::printf("Error reading %s: %s\n", settings.rom_path, std::strerror(errno));
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (int error = write_all(out_fd, block.data(), static_cast<size_t>(got)); error != 0) {
            std::printf("Error writing %s: %s\n", settings.output_path, std::strerror(error));
            return false;
        }
    }
}

int build_image(const run_settings& settings) {
    name_patterns patterns;
    long uef_names = count_file(settings.file_count, settings.file_arguments, patterns.uef);
    long ssd_names = count_file(settings.file_count, settings.file_arguments, patterns.ssd);
    if (uef_names > max_count || ssd_names > max_count) {
        std::printf(
            "Too many game files: %ld UEF and %ld disc images given, at most %ld of each "
            "fit in the image.\n",
            uef_names, ssd_names, max_count);
        return 1;
    }
    if (output_overwrites_an_input(settings)) {
        return 1;
    }

    int rom_fd = ::open(settings.rom_path, O_RDONLY | O_CLOEXEC);
    if (rom_fd < 0) {
        print_open_failure(settings);
        return 1;
    }
    std::optional<pending_output> output = pending_output::create(settings.output_path);
    if (!output) {
        ::close(rom_fd);
        print_open_failure(settings);
        return 1;
    }
    bool copied = copy_rom(rom_fd, output->fd(), settings);
    ::close(rom_fd);
    if (!copied) {
        return 1;
    }

    // The count fields replace the ROM's last four bytes; records begin right after them.
    off_t counts_offset = ::lseek(output->fd(), -4, SEEK_END);
    if (counts_offset < 0) {
        std::printf("Unable to seek to -4\n");
        return 1;
    }
    image_writer writer(output->fd());
    writer.write_zeros(4);
    if (!initialise_keycfg(settings.key_path)) {
        std::printf("Out of memory while loading %s\n", settings.key_path);
        return 1;
    }
    record_counts written =
        append_files(settings.file_count, settings.file_arguments, writer, patterns);

    // The counts are those of the records written, so skipped games are not claimed.
    uint8_t counts[4];
    put_le16(&counts[0], static_cast<uint16_t>(written.uef_states));
    put_le16(&counts[2], static_cast<uint16_t>(written.disc_images));
    int error = writer.flush() ? 0 : writer.error();
    if (error == 0 && ::pwrite(output->fd(), counts, sizeof counts, counts_offset) != 4) {
        error = errno != 0 ? errno : EIO;
    }
    if (error == 0) {
        error = output->commit();
    }
    if (error != 0) {
        std::printf("Error writing %s: %s\n", settings.output_path, std::strerror(error));
        return 1;
    }
    uint64_t image_size = static_cast<uint64_t>(counts_offset) + 4 + written.bytes;
    if (image_size > gba_cartridge_size) {
        std::printf("Warning: %s is %llu bytes, too large for a GBA cartridge (at most %llu).\n",
                    settings.output_path, static_cast<unsigned long long>(image_size),
                    static_cast<unsigned long long>(gba_cartridge_size));
    }
    return 0;
}

}  // namespace

void print_usage(const char* program) {
    std::printf("Kestrix command line append program. Use to add games to Kestrix emulator.\n");
    std::printf("Example:\n  %s -i bbc.gba -o menu.gba *.uef *.ssd \n", program);
    std::printf("Usage : %s [OPTIONS ... ] file ...  \n", program);
    std::printf("Where OPTIONS are:\n");
    std::printf("  -o FILE                Output to FILE.\n");
    std::printf("  -i FILE                Emulator input FILE\n");
    std::printf("  -k FILE                Keyboard configuration is in FILE\n");
    std::printf(
        "\nOne or more file may of be Single Sided Disc (ssd) images or BeebEm UEF save\n"
        "states.  Format guessed by file extension (.uef or .ssd). UEF states are\n"
        "stripped and only used blocks are appended to the output.  By default the file\n"
        "`kxkeys.cfg' is checked for keyboard definitions but this can be changed with\n"
        "the -k switch.\n");
}

int kxappend_main(int argc, char** argv) {
    const char* program = argc > 0 ? argv[0] : "kxappend";
    run_settings settings;
    optind = 0;  // full reinitialisation, POSIXLY_CORRECT included
    int option;
    while ((option = ::getopt(argc, argv, "o:i:k:")) != -1) {
        switch (option) {
            case 'o':
                settings.output_path = optarg;
                break;
            case 'i':
                settings.rom_path = optarg;
                break;
            case 'k':
                settings.key_path = optarg;
                break;
            default:
                print_usage(program);
                return 1;
        }
    }
    settings.file_count = argc - optind;
    settings.file_arguments = argv + optind;
    if (settings.file_count <= 0) {
        std::printf("No files to append\n");
        print_usage(program);
        return 1;
    }
    if (settings.output_path == nullptr) {
        print_usage(program);
        return 1;
    }
    int status;
    try {
        status = build_image(settings);
    } catch (const std::exception& e) {
        std::printf("%s: %s\n", program, e.what());
        status = 1;
    }
    destroy_keycfg();
    return status;
}
