/*
 * Converts a binary key database into keyboard configuration text, one record at a time.
 * kxconvert_main checks the arguments, opens input and target, then calls convert_entry until the
 * input ends, a record is cut short, or reading or writing fails. Lines pass through a buffered
 * writer on the target's descriptor, so the flush must come before the commit. A read or write
 * error returns without a commit, while a truncated last record still lets the lines before it be
 * committed.
 */
#include "kxconvert_run.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "file_io.hpp"
#include "keycfg_format.hpp"
#include "kxtools_version.hpp"
#include "output_target.hpp"
#include "program_entry.hpp"

namespace {

constexpr size_t output_buffer_size = 1 << 20;

void print_usage() {
    std::printf(
        "Usage: kxconvert DATABASE KEYFILE\n"
        "Converts a binary key database into keyboard configuration lines for kxappend.\n"
        "Every argument is a path; a KEYFILE that is a regular file is replaced only when the\n"
        "whole conversion succeeded.\n");
}

}  // namespace

// The name is looked at only after a complete read. It may be a view into the reader's buffer, so
// the line has to be formatted before the next record is read.
entry_result convert_entry(record_reader& in, buffered_writer& out, key_record& record) {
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
    if (record.name.empty()) {
        return entry_result::no_name;
    }
    if (name_is_misread(record.name)) {
        return entry_result::misread_name;
    }
    // Room for the widest line this name can make; the line takes what it needs of it.
    size_t widest = widest_key_line_size(record.name);
    // Formats straight into the writer's buffer, without a copy in between. The width asked for is
    // only an upper bound, so used() is told the length measured from the returned end pointer.
    if (std::span<char> room = out.room(widest); !room.empty()) {
        char* end = format_key_line(record.name, record.keys, room.data());
        out.used(static_cast<size_t>(end - room.data()));
    } else {
        // The exact size is needed here, not the widest, because the whole vector is written out
        // and spare room at its end would become part of the text.
        size_t size = key_line_size(record.name, record.keys);
        // A line longer than the whole buffer (a very long name).
        std::vector<char> line(size);
        format_key_line(record.name, record.keys, line.data());
        out.write(std::string_view(line.data(), line.size()));
    }
    return entry_result::line_written;
}

int kxconvert_main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("No files specified\n", stderr);
        return 1;
    }
    const std::string input_path = argv[1];
    // Options count only as the first argument and are handled before the check for an output
    // path, so each works alone. A database really named --help can be given as ./--help.
    if (input_path == "--help") {
        print_usage();
        return 0;
    }
    if (input_path == "--version") {
        std::printf("kxconvert (kxtools) %s\n", kxtools_version);
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "kxconvert: no output file given for %s\n", input_path.c_str());
        return 1;
    }
    const std::string output_path = argv[2];

    opened_file in = open_for_reading(input_path);
    if (in.error != 0) {
        std::fprintf(stderr, "kxconvert: cannot open %s: %s\n", input_path.c_str(),
                     error_text(in.error).c_str());
        return 1;
    }
    // Compares the identities of the files rather than the path strings, since one file can have
    // several paths. It comes before the target is opened, so a refused run has not started any
    // output.
    if (same_file(identity_of(output_path), identity_of(in.fd.get()))) {
        std::fprintf(stderr,
                     "kxconvert: refusing to write %s: it is the same file as the input %s\n",
                     output_path.c_str(), input_path.c_str());
        return 1;
    }
    output_target target;
    if (int error = target.open(output_path, ".kxconvert"); error != 0) {
        std::fprintf(stderr, "kxconvert: cannot create %s: %s\n", output_path.c_str(),
                     error_text(error).c_str());
        return 1;
    }

    // On any failure below `target` removes its temporary file as it goes out of scope.
    buffered_writer out(target.fd(), output_buffer_size);
    record_reader reader(in.fd.get());
    key_record record;
    uint64_t offset = 0;  // where the current record begins
    // A failed writer ends the loop, as further lines would be lost, and the failure is reported
    // after it. The number counts skipped and nameless records too, so a message gives the
    // record's true place in the database.
    for (unsigned long long number = 1; out.ok(); ++number) {
        entry_result result = convert_entry(reader, out, record);
        if (result == entry_result::end) {
            break;
        }
        if (result == entry_result::read_error) {
            std::fprintf(stderr, "kxconvert: error reading %s: %s\n", input_path.c_str(),
                         error_text(reader.error()).c_str());
            return 1;
        }
        if (result == entry_result::truncated) {
            std::fprintf(stderr,
                         "kxconvert: %s ends inside record %llu (offset %llu); it is not "
                         "converted\n",
                         input_path.c_str(), number, static_cast<unsigned long long>(offset));
            // Leaves the loop instead of returning, so the lines already converted are still
            // flushed and committed, and the run can end with status 0.
            break;
        }
        if (result == entry_result::misread_name) {
            std::fprintf(stderr,
                         "kxconvert: skipping record %llu (offset %llu): its name holds white "
                         "space or begins with '#'\n",
                         number, static_cast<unsigned long long>(offset));
        }
        // Added for records that wrote no line too, so that the offset stays on a record boundary.
        // A title of 5 bytes and a name of 4 make 28 + 5 + 1 + 4 + 1 = 39 bytes.
        offset += record.size();
    }
    // The last lines may still be in the buffer; a commit without this flush could leave them out
    // of the file.
    int error = out.flush() ? 0 : out.error();
    if (error != 0) {
        std::fprintf(stderr, "kxconvert: error writing %s: %s\n", output_path.c_str(),
                     error_text(error).c_str());
        return 1;
    }
    // The warnings tell which records were left out: a run whose warnings were lost has not
    // done its job, and a key file it would replace stays as it was.
    if (standard_streams_failed()) {
        return 1;
    }
    if (int failed = target.commit(); failed != 0) {
        std::fprintf(stderr, "kxconvert: error writing %s: %s\n", output_path.c_str(),
                     error_text(failed).c_str());
        return 1;
    }
    return 0;
}
