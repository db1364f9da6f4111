/*
 * Runs the whole command: reads the options, settles how long the ROM at the front of the image
 * is, scans the image and turns the outcome into an exit status. The scan drives a visitor that
 * writes listing lines to a buffered standard output while the records go by, and that hands
 * record data to the extraction when one was asked for. Warnings found on the way are counted and
 * partly held, because they belong after the summary; when some were not held, a second scan with
 * another visitor supplies them. The listing goes to standard output and diagnostics go to
 * standard error, so the buffer is flushed before a message that should follow it.
 */
#include "kxlist_run.hpp"

#include <getopt.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "buffered_writer.hpp"
#include "descriptor_source.hpp"
#include "extraction.hpp"
#include "file_io.hpp"
#include "image_check.hpp"
#include "image_shape.hpp"
#include "kxtools_version.hpp"
#include "listing.hpp"
#include "printable_text.hpp"

namespace {

// Exit statuses.
constexpr int status_sound = 0;
// The scan reached its end and the report holds at least one problem. Warnings alone leave the
// status at 0.
constexpr int status_problems = 1;
constexpr int status_failed = 2;  // the job could not be done

// The caller picks the stream: standard output when help was asked for, standard error when the
// command line was wrong.
void print_usage(FILE* to, const char* program) {
    std::fprintf(to,
                 "Usage: %s [-i ROM | -s SIZE] [-x DIR] IMAGE\n"
                 "Lists and checks the game records of a game image.\n"
                 "  -i FILE   the emulator ROM the image was built from (default bbc.gba)\n"
                 "  -s SIZE   the ROM's size in bytes, when the ROM is not at hand\n"
                 "  -x DIR    extract each game to DIR as NAME.ssd or NAME.uef\n"
                 "Exit status: 0 a sound image, 1 problems found, 2 the job could not be done.\n",
                 program);
}

// A decimal number of bytes, digits only.
bool parse_size(const char* text, uint64_t& size) {
    // An empty argument would otherwise pass the loop untouched and count as 0.
    if (*text == '\0') {
        return false;
    }
    uint64_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        // Signs, spaces and prefixes such as "0x" are refused here, while leading zeros are
        // accepted: "007" gives 7.
        if (*p < '0' || *p > '9') {
            return false;
        }
        unsigned digit = static_cast<unsigned>(*p - '0');
        // Tests before multiplying, so that the sum below cannot wrap. With value
        // 1844674407370955161, a digit of 5 passes and gives exactly UINT64_MAX, while a digit of
        // 6 lowers the limit to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    // Stored only on success; a refused text leaves the caller's variable as it was.
    size = value;
    return true;
}

// The warnings are listed at the end, after the summary line: the first of them, up to this
// many bytes of their lines, are held as they are found; the image is read a second time for
// the rest, so that memory stays the same however many an image has.
constexpr size_t held_warning_bytes = 256 * 1024;

// What the extraction said, on standard error.
void print_messages(const char* program, extraction_messages& said) {
    for (const extraction_message& message : said) {
        std::fprintf(stderr, "%s: %s%s\n", program, message.warning ? "warning: " : "",
                     message.text.c_str());
    }
    // The visitor reuses one list for its records, so messages left in it would be printed again
    // with the next record.
    said.clear();
}

// Prints each record as it is found, and extracts it when asked to.
class listing_visitor : public scan_visitor {
  public:
    // A null `extract` means listing only. The writer, the extraction and the program name are
    // borrowed and must outlive the visitor.
    listing_visitor(buffered_writer& out, extraction* extract, const char* program)
        : out_(out), extract_(extract), program_(program) {}

    // The lines of the first warnings, and how many there are of them and in all.
    const std::string& held_warnings() const { return held_; }
    size_t held_count() const { return held_count_; }
    size_t warning_count() const { return warning_count_; }

    // The column headings are written even when the image is too short to have a cartridge header;
    // only the cartridge line is left out then.
    void prefix_read(const image_report& report) override {
        if (report.cartridge) {
            out_.write(cartridge_line(*report.cartridge));
        }
        out_.write(listing_header_line());
    }

    // Formats the line straight into the writer's buffer: asks for the largest size a line may
    // need, then reports how many bytes were really used. If no room is given the line is skipped,
    // but extraction still goes ahead. The result tells the scan whether to send this record's
    // data.
    bool record_found(const listed_record& record) override {
        if (std::span<char> room = out_.room(record_line_room); !room.empty()) {
            out_.used(static_cast<size_t>(format_record_line(record, room.data()) - room.data()));
        }
        number_ = record.number;
        // When extraction is off or `begin` declines the record, this is false, and the later
        // calls for the same record then do nothing with the extraction.
        extracting_ = extract_ != nullptr && extract_->begin(record, said_);
        print_messages(program_, said_);
        return extracting_;
    }

    // Arrives between record_found and record_done, which puts the catalogue line directly under
    // its record and ahead of any "extracted" line. A disc whose catalogue could not be made out
    // gets no line.
    void disc_checked(const listed_record&, const disc_check& checked) override {
        if (checked.catalogue) {
            std::span<char> room = out_.room(catalogue_line_room);
            if (!room.empty()) {
                char* end = format_catalogue_line(*checked.catalogue, room.data());
                out_.used(static_cast<size_t>(end - room.data()));
            }
        }
    }

    void record_data(std::span<const uint8_t> data) override {
        if (extracting_) {
            extract_->write(data);
        }
    }

    void record_done() override {
        if (!extracting_) {
            return;
        }
        // Cleared before finishing, so that the state does not carry over to the next record.
        extracting_ = false;
        // Without a path there is no "extracted" line, and only the messages tell what happened.
        if (auto path = extract_->finish(said_)) {
            out_.write("extracted record " + std::to_string(number_) + " to " +
                       printable_path(*path) + "\n");
        }
        print_messages(program_, said_);
    }

    void warning_found(const std::string& text) override {
        ++warning_count_;
        // The first test holds only while no earlier warning has been left out, so the held ones
        // are an unbroken run from the start. If the third did not fit, a shorter fourth is not
        // held either: the counts are then 2 and 4. The second reading relies on this to skip
        // exactly the first held_count() warnings.
        if (held_count_ + 1 == warning_count_ && held_.size() + text.size() < held_warning_bytes) {
            held_ += warning_line(text);
            ++held_count_;
        }
    }

  private:
    buffered_writer& out_;
    extraction* extract_;
    const char* program_;
    extraction_messages said_;
    bool extracting_ = false;
    // Kept from record_found because record_done is not told which record it ends.
    size_t number_ = 0;
    // Complete output lines, one after another, ready to be written as they are.
    std::string held_;
    size_t held_count_ = 0;
    size_t warning_count_ = 0;
};

// The second reading of an image whose warnings were not all held: lists those after the held
// ones, and tells whether the image still gives the same warnings.
class later_warnings : public scan_visitor {
  public:
    // `first` must have finished its scan, since its held lines and its total are what this
    // reading is measured against.
    later_warnings(buffered_writer& out, const listing_visitor& first) : out_(out), first_(first) {}

    void warning_found(const std::string& text) override {
        std::string line = warning_line(text);
        // The old count serves as the warning's index from 0: with 2 held, indexes 0 and 1 are
        // compared and index 2 is the first to be written.
        if (count_++ < first_.held_count()) {
            // Once a line differs, `same_` stops further comparisons. That also keeps `held_at_`
            // within the held text whenever it is used, as std::string::compare throws when its
            // start lies past the end.
            same_ = same_ && first_.held_warnings().compare(held_at_, line.size(), line) == 0;
            held_at_ += line.size();
        } else {
            out_.write(line);
        }
    }
    // The total must match too, which catches warnings that vanished or were added. Those past the
    // held ones are compared by number only, as their text was not kept.
    bool same() const { return same_ && count_ == first_.warning_count(); }

  private:
    buffered_writer& out_;
    const listing_visitor& first_;
    size_t count_ = 0;
    // Where in the held text the next line to compare begins.
    size_t held_at_ = 0;
    bool same_ = true;
};

// Why a scan could not go on, on standard error.
void print_scan_failure(const char* program, const scan_failure& failure,
                        const std::string& image_shown, uint64_t image_size,
                        const std::string& rom_shown, uint64_t rom_size) {
    // A read error comes first, whichever source it came from; the other two branches are for a
    // source that ran out early.
    if (failure.read_error != 0) {
        std::fprintf(stderr, "%s: cannot read %s: %s\n", program,
                     failure.in_rom ? rom_shown.c_str() : image_shown.c_str(),
                     error_text(failure.read_error).c_str());
    } else if (failure.in_rom) {
        std::fprintf(stderr, "%s: the ROM %s ended before its %" PRIu64 " bytes were read\n",
                     program, rom_shown.c_str(), rom_size);
    } else {
        std::fprintf(stderr, "%s: %s ended after %" PRIu64 " of its %" PRIu64 " bytes\n", program,
                     image_shown.c_str(), failure.ended_at, image_size);
    }
}

// Starts at 256, above the character codes that getopt_long returns for short options and for '?',
// so the cases in one switch cannot collide.
enum long_option { option_help = 256, option_version };

// Images larger than this are not read whole to find where their ROM ends.
constexpr uint64_t largest_image_read_whole = 256ull * 1024 * 1024;

// Where the ROM may end in the image at `path` (`size` bytes), from its own records: read whole
// for the search. Nothing when it cannot be read or is too large to read whole.
std::optional<std::vector<uint64_t>> rom_sizes_from_records(const std::string& path,
                                                            uint64_t size) {
    if (size > largest_image_read_whole) {
        return std::nullopt;
    }
    // Opened again by its path, so that this reading has its own file position and the caller's
    // descriptor stays where it was for the scan.
    opened_file file = open_regular_file(path);
    // A different size means that the path no longer gives the image the caller opened, so its
    // records are not used.
    if (file.error != 0 || file.size != size) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    io_result got = read_full(file.fd.get(), bytes);
    if (got.error != 0 || got.count != bytes.size()) {
        return std::nullopt;
    }
    return image_rom_sizes(bytes);
}

// "16", "16 or 60", "16, 60 or 120".
std::string alternatives(const std::vector<uint64_t>& sizes) {
    std::string text;
    for (size_t i = 0; i < sizes.size(); ++i) {
        if (i > 0) {
            text += i + 1 == sizes.size() ? " or " : ", ";
        }
        text += std::to_string(sizes[i]);
    }
    return text;
}

}  // namespace

int kxlist_main(int argc, char** argv) {
    // Messages begin with the program's name, as the other programs' do; the usage line shows
    // how it was started, as getopt's own diagnostics do.
    const char* program = "kxlist";
    // argv[0] may be null when argc is 0.
    const char* started_as = argc > 0 ? argv[0] : program;
    static const option long_options[] = {
        {"help", no_argument, nullptr, option_help},
        {"version", no_argument, nullptr, option_version},
        {nullptr, 0, nullptr, 0},
    };
    // The default name; `rom_given` records whether -i was used, so an explicit "-i bbc.gba" that
    // cannot be opened is an error and does not fall back on the records.
    const char* rom_path = "bbc.gba";
    const char* extract_dir = nullptr;
    bool rom_given = false, size_given = false;
    uint64_t rom_size = 0;
    // With glibc, 0 makes getopt start afresh, so that this function can be called more than once
    // in a process.
    optind = 0;
    int option;
    while ((option = ::getopt_long(argc, argv, "i:s:x:", long_options, nullptr)) != -1) {
        switch (option) {
            case 'i':
                rom_path = optarg;
                rom_given = true;
                break;
            case 's':
                if (!parse_size(optarg, rom_size)) {
                    std::fprintf(stderr, "%s: -s takes a decimal number of bytes, not %s\n",
                                 program, printable_path(optarg).c_str());
                    print_usage(stderr, started_as);
                    return status_failed;
                }
                size_given = true;
                break;
            case 'x':
                extract_dir = optarg;
                break;
            case option_help:
                print_usage(stdout, started_as);
                return status_sound;
            case option_version:
                std::printf("kxlist (kxtools) %s\n", kxtools_version);
                return status_sound;
            default:
                print_usage(stderr, started_as);
                return status_failed;
        }
    }
    // Exactly one operand must remain after the options, and -i and -s exclude each other because
    // both settle the ROM's size.
    if (optind != argc - 1 || (rom_given && size_given)) {
        print_usage(stderr, started_as);
        return status_failed;
    }
    const std::string image_path = argv[optind];
    // Paths as messages show them: a control byte in a name never reaches the terminal.
    const std::string image_shown = printable_path(image_path);
    const std::string rom_shown = printable_path(rom_path);

    opened_file image = open_regular_file(image_path);
    if (image.error != 0) {
        std::fprintf(stderr, "%s: cannot read %s: %s\n", program, image_shown.c_str(),
                     error_text(image.error).c_str());
        return status_failed;
    }
    // `kxlist img >> img` would append the listing to the image while it is being read.
    if (is_standard_output(image.fd.get())) {
        std::fprintf(stderr,
                     "%s: refusing to read %s: it is the standard output, which the "
                     "listing is written to\n",
                     program, image_shown.c_str());
        return status_failed;
    }
    // Stays unopened when -s gave the size; no ROM is then compared with the image.
    opened_file rom;
    if (!size_given) {
        rom = open_regular_file(rom_path);
        // Neither the ROM nor its size given, and no ROM by the default name: the image's own
        // records may show where its ROM ends.
        if (rom.error != 0 && !rom_given) {
            std::optional<std::vector<uint64_t>> sizes =
                rom_sizes_from_records(image_path, image.size);
            // Only a single candidate is taken. Several end the run with a request to choose, and
            // none, or an image that could not be searched, falls through to the error about the
            // ROM below.
            if (sizes && sizes->size() == 1) {
                rom_size = sizes->front();
                // From here on the run behaves as if -s had been given: no ROM source for the scan
                // and no ROM path for the extraction's lists.
                size_given = true;
                std::fprintf(stderr,
                             "%s: %s: the ROM is %" PRIu64
                             " bytes, as the image's records show (give -i ROM to compare the "
                             "image with it)\n",
                             program, image_shown.c_str(), rom_size);
            } else if (sizes && sizes->size() > 1) {
                std::fprintf(stderr,
                             "%s: %s: the image's records fit a ROM of %s bytes: give -s SIZE "
                             "to say which, or -i ROM\n",
                             program, image_shown.c_str(), alternatives(*sizes).c_str());
                return status_failed;
            }
        }
    }
    if (!size_given) {
        // Reports the error of the earlier attempt to open the ROM.
        if (rom.error != 0) {
            std::fprintf(stderr, "%s: cannot read the ROM %s: %s (give -s SIZE without it)\n",
                         program, rom_shown.c_str(), error_text(rom.error).c_str());
            return status_failed;
        }
        rom_size = rom.size;
    }
    std::optional<extraction> extract;
    if (extract_dir != nullptr) {
        if (int error = create_folders(extract_dir); error != 0) {
            std::fprintf(stderr, "%s: cannot create %s: %s\n", program,
                         printable_path(extract_dir).c_str(), error_text(error).c_str());
            return status_failed;
        }
        extract.emplace(extract_dir);
        if (int error = extract->read_ahead(image.fd.get(), image.size, rom_size); error != 0) {
            std::fprintf(stderr, "%s: cannot read %s: %s\n", program, image_shown.c_str(),
                         error_text(error).c_str());
            return status_failed;
        }
    }

    buffered_writer out(1);
    listing_visitor visitor(out, extract ? &*extract : nullptr, program);
    descriptor_source image_source(image.fd.get());
    // Made even when no ROM was opened, but handed to the scan only when the size came from a ROM
    // file.
    descriptor_source rom_source(rom.fd.get());
    image_report report;
    scan_failure failure =
        scan_image(image_source, image.size, rom_size, size_given ? nullptr : &rom_source,
                   rom_shown, visitor, report);
    if (failure.failed()) {
        // Puts out the records listed so far before the message. The summary is not printed, since
        // the counts would be incomplete.
        out.flush();
        print_scan_failure(program, failure, image_shown, image.size, rom_shown, rom_size);
        return status_failed;
    }

    out.write(summary_line(report));
    out.write(visitor.held_warnings());
    if (visitor.held_count() < visitor.warning_count()) {
        later_warnings later(out, visitor);
        // The second scan needs a report to fill, but its contents are dropped: the summary and
        // problems come from the first.
        image_report again;
        // The first scan has moved the descriptor on, so it must go back to the start before the
        // image is read again.
        int error = rewind_to_start(image.fd.get());
        // A failed rewind is treated as a read error of the image. No ROM is passed this time, as
        // the comparison was made in the first scan and its result is already in `report`.
        failure = error != 0 ? scan_failure{error}
                             : scan_image(image_source, image.size, rom_size, nullptr, rom_shown,
                                          later, again);
        // Later warnings may already have been written by the time a difference is found, so the
        // exit status is what marks the listing as unreliable.
        if (failure.failed() || !later.same()) {
            out.flush();
            if (failure.failed()) {
                print_scan_failure(program, failure, image_shown, image.size, rom_shown, rom_size);
            } else {
                std::fprintf(stderr, "%s: %s changed while it was read\n", program,
                             image_shown.c_str());
            }
            return status_failed;
        }
    }
    out.write(problem_lines(report));
    // Failures to write the listing are reported here, and outrank any problems found in the
    // image.
    if (!out.flush()) {
        std::fprintf(stderr, "%s: cannot write the listing: %s\n", program,
                     error_text(out.error()).c_str());
        return status_failed;
    }
    // A note on standard error that does not affect the exit status. The first ID is named and the
    // rest are counted: 3 found gives ", and 2 more".
    if (const std::optional<save_type_id>& id = report.rom_save_type.first) {
        std::fprintf(
            stderr, "%s: the ROM's save type is %s (its ID string \"%s\" at byte %" PRIu64 "%s)\n",
            program, save_type_name(*id).c_str(), id->text.c_str(), id->offset,
            report.rom_save_type.found > 1
                ? format_sentence(", and %" PRIu64 " more", report.rom_save_type.found - 1).c_str()
                : "");
    }
    if (extract) {
        extraction_messages said;
        // The ROM's path is passed on only if its file supplied the size. An incomplete extraction
        // returns 2, even when the image itself has problems and would have given 1.
        bool complete = extract->finish_lists(size_given ? nullptr : rom_path, said);
        print_messages(program, said);
        if (!complete) {
            return status_failed;
        }
    }
    return report.problem_count() == 0 ? status_sound : status_problems;
}
