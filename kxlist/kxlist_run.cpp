#include "kxlist_run.hpp"

#include <fcntl.h>
#include <getopt.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "extract.hpp"
#include "image_check.hpp"

namespace {

void print_usage(const char* program) {
    std::fprintf(stderr,
                 "Usage: %s [-i ROM | -s SIZE] [-x DIR] IMAGE\n"
                 "Lists and checks the game records of a game image.\n"
                 "  -i FILE   the emulator ROM the image was built from (default bbc.gba)\n"
                 "  -s SIZE   the ROM's size in bytes, when the ROM is not at hand\n"
                 "  -x DIR    extract each game to DIR as NAME.ssd or NAME.uef\n",
                 program);
}

// A read-only view of a whole file.
class mapped_file {
  public:
    // Returns 0 or errno.
    int open(const char* path) {
        int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return errno;
        struct stat st {};
        int error = 0;
        if (::fstat(fd, &st) != 0) {
            error = errno;
        } else if (!S_ISREG(st.st_mode)) {
            error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        } else if (st.st_size > 0) {
            void* p =
                ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (p == MAP_FAILED) {
                error = errno;
            } else {
                data_ = static_cast<const uint8_t*>(p);
                size_ = static_cast<size_t>(st.st_size);
            }
        }
        ::close(fd);
        return error;
    }
    ~mapped_file() {
        if (data_ != nullptr)
            ::munmap(const_cast<uint8_t*>(data_), size_);
    }
    std::span<const uint8_t> bytes() const { return {data_, size_}; }

  private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

bool parse_size(const char* text, uint64_t& size) {
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-')
        return false;
    size = value;
    return true;
}

const char* type_name(uint8_t type) {
    return type == 1 ? "ssd" : type == 2 ? "uef" : "???";
}

void print_record(const listed_record& r) {
    const game_header& h = r.header;
    std::printf("%4zu %10" PRIu64 "  %-4s%10u  %-11s ", r.number, r.offset, type_name(h.type),
                h.length, printable(trimmed_name(h)).c_str());
    for (uint8_t key : h.keys)
        std::printf(" %02x", key);
    std::printf("  %u %u %u %u\n", h.settings[0], h.settings[1], h.settings[2], h.settings[3]);
}

}  // namespace

int kxlist_main(int argc, char** argv) {
    const char* program = argc > 0 ? argv[0] : "kxlist";
    const char* rom_path = "bbc.gba";
    const char* extract_dir = nullptr;
    bool rom_given = false, size_given = false;
    uint64_t rom_size = 0;
    optind = 0;
    int option;
    while ((option = ::getopt(argc, argv, "i:s:x:")) != -1) {
        switch (option) {
            case 'i':
                rom_path = optarg;
                rom_given = true;
                break;
            case 's':
                if (!parse_size(optarg, rom_size)) {
                    std::fprintf(stderr, "%s: -s takes a size in bytes, not %s\n", program, optarg);
                    return 1;
                }
                size_given = true;
                break;
            case 'x':
                extract_dir = optarg;
                break;
            default:
                print_usage(program);
                return 1;
        }
    }
    if (optind != argc - 1 || (rom_given && size_given)) {
        print_usage(program);
        return 1;
    }
    const char* image_path = argv[optind];

    mapped_file image;
    if (int error = image.open(image_path); error != 0) {
        std::fprintf(stderr, "%s: cannot read %s: %s\n", program, image_path, std::strerror(error));
        return 1;
    }
    mapped_file rom;
    if (!size_given) {
        if (int error = rom.open(rom_path); error != 0) {
            std::fprintf(stderr, "%s: cannot read the ROM %s: %s (give -s SIZE without it)\n",
                         program, rom_path, std::strerror(error));
            return 1;
        }
        rom_size = rom.bytes().size();
    }

    image_report report = check_image(image.bytes(), rom_size);
    if (!size_given && rom_size >= 4 && image.bytes().size() >= rom_size - 4) {
        auto prefix = image.bytes().first(rom_size - 4);
        if (!std::equal(prefix.begin(), prefix.end(), rom.bytes().begin())) {
            report.problems.insert(report.problems.begin(),
                                   std::string("the image does not begin with the ROM ") +
                                       rom_path + " (its last four bytes aside)");
        }
    }

    std::printf("%4s %10s  %-4s%10s  %-11s  %-29s  %s\n", "#", "offset", "type", "length", "name",
                "keys", "settings");
    for (const listed_record& r : report.records)
        print_record(r);
    std::printf(
        "counts in the header: %u uef, %u ssd; records found: %zu uef, %zu ssd; image "
        "size %" PRIu64 " bytes\n",
        report.uef_count, report.disc_count, report.uef_found, report.disc_found,
        report.image_size);
    for (const std::string& w : report.warnings)
        std::printf("warning: %s\n", w.c_str());
    for (const std::string& p : report.problems)
        std::printf("problem: %s\n", p.c_str());

    int status = report.problems.empty() ? 0 : 1;
    if (extract_dir != nullptr) {
        std::error_code ec;
        std::filesystem::create_directories(extract_dir, ec);
        if (ec) {
            std::fprintf(stderr, "%s: cannot create %s: %s\n", program, extract_dir,
                         ec.message().c_str());
            return 1;
        }
        for (const listed_record& r : report.records) {
            if (r.header.type != 1 && r.header.type != 2)
                continue;
            std::string base = safe_file_name(trimmed_name(r.header), r.number);
            extract_result done =
                extract_game(extract_dir, base, type_name(r.header.type),
                             image.bytes().subspan(r.data_offset, r.header.length));
            if (done.error != 0) {
                std::fprintf(stderr, "%s: cannot write %s: %s\n", program,
                             printable(done.path).c_str(), std::strerror(done.error));
                status = 1;
            } else {
                std::printf("extracted record %zu to %s\n", r.number, printable(done.path).c_str());
            }
        }
    }
    return status;
}
