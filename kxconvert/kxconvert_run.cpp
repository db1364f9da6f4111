#include "kxconvert_run.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "output_file.hpp"

namespace {

struct file_closer {
    void operator()(FILE* f) const { std::fclose(f); }
};

bool same_file(const char* a, const char* b) {
    struct stat sa {
    }, sb{};
    return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

entry_result convert_entry(record_reader& in, FILE* out, key_record& record, std::string& line) {
    switch (in.next(record)) {
        case record_status::end:
            return entry_result::end;
        case record_status::truncated:
            return entry_result::truncated;
        case record_status::read_error:
            return entry_result::read_error;
        case record_status::complete:
            break;
    }
    if (name_is_empty(record.name)) {
        return entry_result::no_name;
    }
    if (name_is_misread(record.name)) {
        return entry_result::misread_name;
    }
    format_key_line(record, line);
    if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) {
        return entry_result::write_error;
    }
    return entry_result::line_written;
}

int kxconvert_main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("No files specified\n", stderr);
        return 1;
    }
    const char* input_path = argv[1];
    if (argc < 3) {
        std::fprintf(stderr, "kxconvert: no output file given for %s\n", input_path);
        return 1;
    }
    const char* output_path = argv[2];

    std::unique_ptr<FILE, file_closer> in(std::fopen(input_path, "rb"));
    if (!in) {
        std::fprintf(stderr, "kxconvert: cannot open %s: %s\n", input_path, std::strerror(errno));
        return 1;
    }
    if (same_file(input_path, output_path)) {
        std::fprintf(stderr,
                     "kxconvert: refusing to write %s: it is the same file as the input %s\n",
                     output_path, input_path);
        return 1;
    }
    output_file out;
    if (int error = out.open(output_path); error != 0) {
        std::fprintf(stderr, "kxconvert: cannot create %s: %s\n", output_path,
                     std::strerror(error));
        return 1;
    }
    static char out_buffer[1 << 16];
    std::setvbuf(out.stream(), out_buffer, _IOFBF, sizeof out_buffer);

    auto reader = std::make_unique<record_reader>(in.get());
    key_record record;
    std::string line;
    unsigned long long offset = 0;  // where the current record begins
    for (unsigned long long number = 1;; ++number) {
        entry_result result = convert_entry(*reader, out.stream(), record, line);
        if (result == entry_result::end) {
            break;
        }
        // On a failure `out` removes its temporary file as it goes out of scope.
        if (result == entry_result::read_error) {
            std::fprintf(stderr, "kxconvert: error reading %s: %s\n", input_path,
                         std::strerror(errno));
            return 1;
        }
        if (result == entry_result::write_error) {
            std::fprintf(stderr, "kxconvert: error writing %s: %s\n", output_path,
                         std::strerror(errno));
            return 1;
        }
        if (result == entry_result::truncated) {
            std::fprintf(stderr,
                         "kxconvert: %s ends inside record %llu (offset %llu); it is not "
                         "converted\n",
                         input_path, number, offset);
            break;
        }
        if (result == entry_result::misread_name) {
            std::fprintf(stderr,
                         "kxconvert: skipping record %llu (offset %llu): its name holds white "
                         "space or begins with '#'\n",
                         number, offset);
        }
        offset += key_record_fixed_size + record.title.size() + 1 + record.name.size() + 1;
    }
    if (int error = out.finish(); error != 0) {
        std::fprintf(stderr, "kxconvert: error writing %s: %s\n", output_path,
                     std::strerror(error));
        return 1;
    }
    return 0;
}
