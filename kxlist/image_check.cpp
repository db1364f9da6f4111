#include "image_check.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "byte_order.hpp"
#include "finding.hpp"
#include "save_state_check.hpp"
#include "uef_format.hpp"

namespace {

// An image (or a ROM) as a stream of bytes with its position, read a block at a time. Stretches
// that no check looks at are passed over: within the block already read, or by seeking when they
// are long, so that a large image costs what its checks read, not its size.
class byte_stream {
  public:
    byte_stream(byte_source& source, uint64_t size, bool is_rom = false)
        : source_(source), size_(size) {
        failure_.in_rom = is_rom;
    }

    uint64_t position() const { return pos_; }
    uint64_t left() const { return size_ - pos_; }
    const scan_failure& failure() const { return failure_; }

    // Hands the next `count` bytes to `take` in pieces. False when the stream ended early or a
    // read failed (the failure says which).
    template <typename Take>
    bool consume(uint64_t count, Take take) {
        while (count > 0) {
            if (begin_ == end_ && !refill()) {
                return false;
            }
            size_t n = static_cast<size_t>(std::min<uint64_t>(count, end_ - begin_));
            take(std::span<const uint8_t>(buffer_.data() + begin_, n));
            begin_ += n;
            pos_ += n;
            count -= n;
        }
        return true;
    }

    bool read_exact(std::span<uint8_t> out) {
        if (out.size() <= end_ - begin_) {
            std::memcpy(out.data(), buffer_.data() + begin_, out.size());
            advance(out.size());
            return true;
        }
        size_t done = 0;
        return consume(out.size(), [&](std::span<const uint8_t> piece) {
            std::memcpy(out.data() + done, piece.data(), piece.size());
            done += piece.size();
        });
    }

    // The bytes read ahead and not yet consumed: the next ones, to look at in place.
    std::span<const uint8_t> buffered() const {
        return std::span<const uint8_t>(buffer_.data() + begin_, end_ - begin_);
    }

    // Passes over the next `count` bytes, already read ahead.
    void advance(size_t count) {
        begin_ += count;
        pos_ += count;
    }

    // Passes over the next `count` bytes (at most left()).
    bool skip(uint64_t count) {
        if (count <= end_ - begin_) {
            advance(static_cast<size_t>(count));
            return true;
        }
        return skip_unread(count);
    }

  private:
    bool skip_unread(uint64_t count) {
        size_t buffered = static_cast<size_t>(std::min<uint64_t>(count, end_ - begin_));
        begin_ += buffered;
        pos_ += buffered;
        count -= buffered;
        if (count >= seek_at_least && source_.skip(count) == 0) {
            pos_ += count;
            // What follows a long stretch is mostly a header and a catalogue: read little.
            read_ahead_ = short_read;
            return true;
        }
        return consume(count, [](std::span<const uint8_t>) {});
    }

    static constexpr size_t block_size = 64 * 1024;
    static constexpr size_t short_read = 4 * 1024;
    static constexpr uint64_t seek_at_least = 16 * 1024;

    bool refill() {
        uint64_t wanted = std::min<uint64_t>(read_ahead_, size_ - pos_);
        read_ahead_ = std::min(read_ahead_ * 2, block_size);
        auto [count, error] = source_.read(std::span(buffer_).first(static_cast<size_t>(wanted)));
        if (error != 0) {
            failure_.read_error = error;
            return false;
        }
        if (count == 0) {
            failure_.ended_early = true;
            failure_.ended_at = pos_;
            return false;
        }
        begin_ = 0;
        end_ = count;
        return true;
    }

    byte_source& source_;
    uint64_t size_;
    uint64_t pos_ = 0;
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(block_size);
    size_t read_ahead_ = short_read;
    size_t begin_ = 0;
    size_t end_ = 0;
    scan_failure failure_;
};

// A kept save state's data as the save-state walk sees it streaming past, in the image's own
// words: each chunk one the image keeps, the chunks filling the data exactly, all four kinds
// there. Only chunk headers are read; chunk data is passed over.
class uef_check : chunk_observer {
  public:
    uef_check(uint64_t size, size_t number, image_report& report)
        : walker_(size, this), number_(number), report_(report) {}

    uint64_t passable() const { return walker_.passable(); }
    uint64_t needed() const { return walker_.needed(); }
    void pass(uint64_t count) { walker_.pass(count); }
    void take(std::span<const uint8_t> piece) { walker_.feed(piece); }

    // Once the data has been seen: how the walk ended, and the kinds that are not there.
    void finish() {
        const save_state_facts& facts = walker_.facts();
        if (!facts.container) {
            report_.add_problem(format_sentence(
                "record %zu: save-state data does not begin with \"UEF File!\"", number_));
            return;
        }
        if (facts.end == walk_end::stray_bytes) {
            report_.add_problem(format_sentence("record %zu: %" PRIu64
                                                " stray bytes after the last save-state chunk",
                                                number_, facts.size - facts.end_offset));
        } else if (facts.end == walk_end::runs_past) {
            report_.add_problem(
                format_sentence("record %zu: save-state chunk 0x%04x at data offset %" PRIu64
                                " runs past the record",
                                number_, facts.end_id, facts.end_offset));
        }
        for (const finding& f : missing_chunk_findings(kinds_)) {
            report_.add_problem("record " + std::to_string(number_) + ": " + f.text);
        }
    }

  private:
    void chunk_read(uint16_t id) override {
        if (!is_kept_uef_chunk(id)) {
            report_.add_problem(format_sentence(
                "record %zu: save-state chunk 0x%04x is not one the image keeps", number_, id));
        }
        // An empty chunk whose header ends the data counts here, though trimming drops it.
        kinds_ = static_cast<uint8_t>(kinds_ | kept_kind_bit(id));
    }

    save_state_walker walker_;
    size_t number_;
    image_report& report_;
    uint8_t kinds_ = 0;  // the kept kinds seen, as kept_kind_bit gives them
};

}  // namespace

void image_report::add_problem(std::string text) {
    if (problems.size() < max_problem_lines) {
        problems.push_back(std::move(text));
    } else {
        ++more_problems;
    }
}

namespace {

// The first bytes of a disc image, its catalogue (sectors 0 and 1): the part of a disc that the
// checks read; the rest is passed over unless the visitor wants it.
class disc_start {
  public:
    static constexpr size_t catalogue_size = dfs_catalogue_size;

    explicit disc_start(uint64_t size) : size_(std::min<uint64_t>(size, catalogue_size)) {}

    uint64_t passable() const { return seen_ == size_ ? UINT64_MAX : 0; }
    uint64_t needed() const { return size_ - seen_; }
    void pass(uint64_t) {}
    void take(std::span<const uint8_t> piece) {
        size_t n = std::min(piece.size(), size_ - seen_);
        std::memcpy(catalogue_.data() + seen_, piece.data(), n);
        seen_ += n;
    }
    std::span<const uint8_t> catalogue() const { return std::span(catalogue_).first(seen_); }

  private:
    size_t size_;
    size_t seen_ = 0;
    std::array<uint8_t, catalogue_size> catalogue_;  // only the first seen_ bytes are read
};

// A record of a type the image does not define: nothing of its data is looked at.
struct unknown_check {
    uint64_t passable() const { return UINT64_MAX; }
    uint64_t needed() const { return 0; }
    void pass(uint64_t) {}
    void take(std::span<const uint8_t>) {}
};

// Feeds `length` data bytes to `check`, to `ids` when given and, when `wanted`, to the visitor;
// what none of them needs is passed over.
template <typename Check>
bool walk_data(byte_stream& image, uint64_t length, Check& check, bool wanted,
               scan_visitor& visitor, save_type_scan* ids) {
    if (wanted || ids != nullptr) {
        return image.consume(length, [&](std::span<const uint8_t> piece) {
            check.take(piece);
            if (ids != nullptr) {
                scan_for_save_type(*ids, piece);
            }
            if (wanted) {
                visitor.record_data(piece);
            }
        });
    }
    while (length > 0) {
        if (uint64_t n = std::min(length, check.passable()); n > 0) {
            if (!image.skip(n)) {
                return false;
            }
            check.pass(n);
            length -= n;
            continue;
        }
        uint64_t n = std::min(length, check.needed());
        if (!image.consume(n, [&](std::span<const uint8_t> piece) { check.take(piece); })) {
            return false;
        }
        length -= n;
    }
    return true;
}

// The ROM part (all of the ROM but its last four bytes) and the count fields. Its first bytes
// hold the cartridge header, shown only when the ROM part holds all of it; with the ROM at hand,
// the ROM part must be its bytes. False when there are no records to check after it.
bool check_prefix(byte_stream& image, uint64_t rom_size, byte_source* rom,
                  const std::string& rom_name, scan_visitor& visitor, image_report& report,
                  scan_failure& failure, save_type_scan* ids) {
    uint64_t image_size = image.left();
    if (rom_size < image_counts_size) {
        report.add_problem("the ROM size must be at least 4 bytes");
        return false;
    }
    for (const finding& f : rom_size_findings(rom_size)) {
        visitor.warning_found(f.text);
    }
    uint64_t prefix = std::min(rom_size - image_counts_size, image_size);
    std::vector<uint8_t> start;
    auto keep_start = [&](std::span<const uint8_t> piece) {
        size_t n = std::min(cartridge_header_end - start.size(), piece.size());
        start.insert(start.end(), piece.begin(), piece.begin() + static_cast<long>(n));
        if (ids != nullptr) {
            scan_for_save_type(*ids, piece);
        }
    };
    bool read;
    bool rom_differs = false;
    if (rom == nullptr && ids != nullptr) {
        read = image.consume(prefix, keep_start);
    } else if (rom == nullptr) {
        uint64_t head = std::min<uint64_t>(prefix, cartridge_header_end);
        read = image.consume(head, keep_start) && image.skip(prefix - head);
    } else {
        byte_stream rom_stream(*rom, prefix, true);
        std::vector<uint8_t> rom_block;
        read = image.consume(prefix, [&](std::span<const uint8_t> piece) {
            keep_start(piece);
            if (rom_differs || rom_stream.failure().failed()) {
                return;
            }
            rom_block.resize(piece.size());
            if (rom_stream.read_exact(rom_block)) {
                rom_differs = !std::equal(piece.begin(), piece.end(), rom_block.begin());
            }
        });
        if (read && rom_stream.failure().failed()) {
            failure = rom_stream.failure();
            return false;
        }
    }
    if (!read) {
        failure = image.failure();
        return false;
    }
    if (rom_differs && image_size >= rom_size - image_counts_size) {
        report.add_problem("the image does not begin with the ROM " + rom_name +
                           " (its last four bytes aside)");
    }
    if (image_size > gba_cartridge_size) {
        report.add_problem(format_sentence("the image is %" PRIu64
                                           " bytes, too large for a GBA cartridge (at most %" PRIu64
                                           " bytes)",
                                           image_size, gba_cartridge_size));
    }
    image_counts_bytes counts{};
    if (image_size >= rom_size && !image.read_exact(counts)) {
        failure = image.failure();
        return false;
    }
    report.cartridge = read_cartridge_header(start);
    if (report.cartridge) {
        for (const finding& f : cartridge_header_findings(*report.cartridge)) {
            visitor.warning_found(f.text);
        }
    }
    if (image_size < rom_size) {
        report.add_problem(format_sentence("the image is %" PRIu64
                                           " bytes, shorter than the ROM (%" PRIu64 " bytes)",
                                           image_size, rom_size));
        return false;
    }
    const image_counts stored = decode_image_counts(counts);
    report.uef_count = stored.uef_states;
    report.disc_count = stored.disc_images;
    return true;
}

enum class record_end { next, last, failed };

// The record at the stream's position: its header, its data (as far as its checks and the
// visitor need it) and its alignment bytes.
// `checked` is the disc check's room, reused from one disc record to the next.
// `ids`, when given, is the save-type scan's room.
record_end check_record(byte_stream& image, size_t number, uint64_t rom_size, scan_visitor& visitor,
                        image_report& report, disc_check& checked, save_type_scan* ids) {
    uint64_t pos = image.position();
    if (image.left() < game_header_size) {
        report.add_problem(format_sentence("%" PRIu64 " bytes at offset %" PRIu64
                                           " after the last record do not form a record",
                                           image.left(), pos));
        return record_end::last;
    }
    game_header_bytes header_bytes;
    if (!image.read_exact(header_bytes)) {
        return record_end::failed;
    }
    game_header header = decode_game_header(header_bytes);
    if (header.length > image.left()) {
        report.add_problem(format_sentence("record %zu at offset %" PRIu64
                                           ": its length %u runs past the end of the image",
                                           number, pos, header.length));
        return record_end::last;
    }
    if (header.name_end != 0 || header.reserved != 0) {
        report.add_problem(format_sentence(
            "record %zu at offset %" PRIu64 ": reserved bytes are not zero", number, pos));
    }
    listed_record record{number, pos, header, pos + game_header_size};
    if (ids != nullptr) {
        restart_save_type_scan(*ids);
    }
    bool whole;
    if (header.type == game_type_disc_image) {
        ++report.disc_found;
        bool wanted = visitor.record_found(record);
        size_t catalogue_bytes = std::min<size_t>(header.length, disc_start::catalogue_size);
        std::span<const uint8_t> ahead = image.buffered();
        if (!wanted && ahead.size() >= catalogue_bytes) {
            // The catalogue is checked where it was read, and the disc passed over, or read
            // only by the save-type scan.
            check_disc_image(ahead.first(catalogue_bytes), header.length, checked);
            whole = ids == nullptr
                        ? image.skip(header.length)
                        : image.consume(header.length, [&](std::span<const uint8_t> piece) {
                              scan_for_save_type(*ids, piece);
                          });
        } else {
            disc_start disc(header.length);
            whole = walk_data(image, header.length, disc, wanted, visitor, ids);
            if (whole) {
                check_disc_image(disc.catalogue(), header.length, checked);
            }
        }
        if (whole) {
            for (const finding& f : checked.found) {
                visitor.warning_found("record " + std::to_string(number) + ": " + f.text);
            }
            visitor.disc_checked(record, checked);
        }
    } else if (header.type == game_type_uef_state) {
        ++report.uef_found;
        uef_check uef(header.length, number, report);
        whole = walk_data(image, header.length, uef, visitor.record_found(record), visitor, ids);
        if (whole) {
            uef.finish();
        }
    } else {
        report.add_problem(format_sentence("record %zu at offset %" PRIu64 ": unknown type %u",
                                           number, pos, header.type));
        unknown_check unknown;
        whole =
            walk_data(image, header.length, unknown, visitor.record_found(record), visitor, ids);
    }
    if (!whole) {
        return record_end::failed;
    }
    if (ids != nullptr && ids->first) {
        visitor.warning_found("record " + std::to_string(number) + ": " +
                              save_type_finding(*ids).text);
    }
    visitor.record_done();

    // Alignment counts from the first record.
    uint32_t padding = alignment_bytes(image.position() - rom_size);
    if (padding > image.left()) {
        report.add_problem(format_sentence(
            "record %zu: its alignment bytes run past the end of the image", number));
        return record_end::last;
    }
    uint8_t pad[4] = {};
    if (padding > 0 && !image.read_exact(std::span(pad, padding))) {
        return record_end::failed;
    }
    if (get_le32(pad) != 0) {
        report.add_problem(format_sentence("record %zu: alignment bytes are not zero", number));
    }
    return record_end::next;
}

}  // namespace

scan_failure scan_image(byte_source& source, uint64_t image_size, uint64_t rom_size,
                        byte_source* rom, const std::string& rom_name, scan_visitor& visitor,
                        image_report& report, scan_options options) {
    report.image_size = image_size;
    byte_stream image(source, image_size);
    scan_failure failure;
    bool records_follow = check_prefix(image, rom_size, rom, rom_name, visitor, report, failure,
                                       options.save_type_ids ? &report.rom_save_type : nullptr);
    if (failure.failed()) {
        return failure;
    }
    visitor.prefix_read(report);
    if (!records_follow) {
        return {};
    }
    disc_check checked;
    save_type_scan ids;
    for (size_t number = 1; image.left() > 0; ++number) {
        record_end end = check_record(image, number, rom_size, visitor, report, checked,
                                      options.save_type_ids ? &ids : nullptr);
        if (end == record_end::failed) {
            return image.failure();
        }
        if (end == record_end::last) {
            break;
        }
    }
    if (report.uef_count != report.uef_found || report.disc_count != report.disc_found) {
        report.add_problem(format_sentence(
            "the count fields say %u save states and %u disc images, the image holds %zu and %zu",
            report.uef_count, report.disc_count, report.uef_found, report.disc_found));
    }
    return {};
}

namespace {

class memory_source : public byte_source {
  public:
    explicit memory_source(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    std::pair<size_t, int> read(std::span<uint8_t> buffer) override {
        size_t n = std::min(buffer.size(), bytes_.size());
        std::memcpy(buffer.data(), bytes_.data(), n);
        bytes_ = bytes_.subspan(n);
        return {n, 0};
    }

  private:
    std::span<const uint8_t> bytes_;
};

class collecting_visitor : public scan_visitor {
  public:
    collecting_visitor(std::vector<listed_record>* records, std::vector<std::string>& warnings)
        : records_(records), warnings_(warnings) {}
    bool record_found(const listed_record& record) override {
        if (records_ != nullptr) {
            records_->push_back(record);
        }
        return false;
    }
    void warning_found(const std::string& text) override { warnings_.push_back(text); }

  private:
    std::vector<listed_record>* records_;
    std::vector<std::string>& warnings_;
};

}  // namespace

image_report check_image(std::span<const uint8_t> image, uint64_t rom_size,
                         std::vector<listed_record>* records, scan_options options) {
    image_report report;
    memory_source source(image);
    collecting_visitor visitor(records, report.warnings);
    scan_image(source, image.size(), rom_size, nullptr, "", visitor, report, options);
    return report;
}
