/*
 * Reads the catalogue in the first 512 bytes of a disc image into a dfs_catalogue and appends a
 * finding for each thing that looks off. The public check_disc_image clears the old findings, runs
 * check_catalogue and then compares the image's size with one disc side. check_catalogue first
 * decides whether the bytes can be a catalogue; if not, it leaves the optional empty and stops.
 * Otherwise it fills the title and files, testing each file's extent as it is read, and looks at
 * the boot option last. Every finding raised here is a warning.
 */
#include "disc_catalogue.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "byte_order.hpp"
#include "printable_text.hpp"

namespace {

// `count` bytes as a name or title: to the first zero byte, trailing spaces trimmed.
size_t trimmed_size(const char* text, size_t count) {
    // Spaces inside the text survive, as only the tail is trimmed: "A B" followed by five spaces
    // gives 3. Text that is all spaces gives 0.
    size_t n = 0;
    while (n < count && text[n] != '\0') {
        ++n;
    }
    while (n > 0 && text[n - 1] == ' ') {
        --n;
    }
    return n;
}

// Names keep seven bits: the top bit of the directory byte is the lock. Into `file`, whose
// name's room is reused.
void read_file_entry(std::span<const uint8_t> cat, size_t index, dfs_file& file) {
    // The index must be below 31. At index 30 the entry's last byte is 0x108 + 240 + 7 = 0x1ff,
    // the final byte of the catalogue, so the caller checks the file count before it reads any
    // entry.
    const uint8_t* name = &cat[dfs_offset::names + 8 * index];
    const uint8_t* entry = &cat[dfs_offset::entries + 8 * index];
    char text[9];
    text[0] = static_cast<char>(name[7] & 0x7f);
    text[1] = '.';
    for (size_t i = 0; i < 7; ++i) {
        text[2 + i] = static_cast<char>(name[i] & 0x7f);
    }
    // The directory and the dot stay outside the trimming, so a blank name still gives two
    // characters.
    file.name.assign(text, 2 + trimmed_size(text + 2, 7));
    // Byte 6 holds the top two bits of four fields: start sector in bits 0-1, load in 2-3, length
    // in 4-5, exec in 6-7. With 0xcc and a low load word of 0x1900, load becomes 0x31900, while
    // length and start sector gain nothing.
    uint8_t high = entry[6];
    file.load = get_le16(&entry[0]) | static_cast<uint32_t>((high >> 2) & 3) << 16;
    file.exec = get_le16(&entry[2]) | static_cast<uint32_t>((high >> 6) & 3) << 16;
    file.length = get_le16(&entry[4]) | static_cast<uint32_t>((high >> 4) & 3) << 16;
    file.start_sector = entry[7] | static_cast<uint32_t>(high & 3) << 8;
}

// $.!BOOT, which SHIFT+BREAK loads, runs or executes; DFS matches names apart from A-Z case.
bool is_boot_file(const dfs_file& file) {
    static constexpr char boot[] = "$.!BOOT";
    // sizeof counts the closing zero, hence the minus one: seven characters. Equal sizes also keep
    // boot[i] in range in the loop below.
    if (file.name.size() != sizeof boot - 1) {
        return false;
    }
    for (size_t i = 0; i < file.name.size(); ++i) {
        char c = file.name[i];
        // Only a-z is folded, by the ASCII distance of 32, so the pattern must stay in capitals;
        // "$", "." and "!" compare as they are.
        if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c) != boot[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

const char* boot_option_name(unsigned option) {
    static const char* const names[] = {"none", "*LOAD", "*RUN", "*EXEC"};
    // The bound guards the array, as the parameter can hold any unsigned value; 4 and above give
    // "?".
    return option < 4 ? names[option] : "?";
}

namespace {

void check_catalogue(std::span<const uint8_t> start, uint64_t image_size, disc_check& out) {
    // Both sizes are tested because `start` may be just a prefix of the image: the first guards
    // the reads below, the second the image itself.
    if (start.size() < dfs_catalogue_size || image_size < dfs_catalogue_size) {
        out.found.push_back(
            {finding_kind::disc_short, finding_level::warning, 0,
             static_cast<uint32_t>(std::min<uint64_t>(image_size, UINT32_MAX)), "",
             format_sentence("the image is %" PRIu64
                             " byte%s, too short for a DFS catalogue (%zu bytes)",
                             image_size, image_size == 1 ? "" : "s", dfs_catalogue_size)});
        out.catalogue.reset();
        return;
    }
    std::span<const uint8_t> cat = start.first(dfs_catalogue_size);
    uint8_t file_bytes = cat[dfs_offset::file_bytes];
    bool shaped = true;
    // Zero passes, as an empty disc is valid, and 248 (31 files) is the largest value that does. A
    // value such as 12 fails the division and 0xf8 + 8 cannot occur in a byte.
    if (file_bytes % 8 != 0 || file_bytes / 8 > dfs_max_files) {
        out.found.push_back(
            {finding_kind::disc_file_count, finding_level::warning, dfs_offset::file_bytes,
             file_bytes, "",
             format_sentence("not a DFS catalogue: byte 0x105 is %u, not eight times a "
                             "number of files up to 31",
                             file_bytes)});
        shaped = false;
    }
    // Ten bits from two bytes: low bits 3 in the options byte and 0x20 in the sectors byte give
    // 768 + 32 = 800. The field can reach 1023, so the upper limit below still matters.
    unsigned sectors = cat[dfs_offset::sectors] | (cat[dfs_offset::options] & 3u) << 8;
    // Some working discs leave the sector count 0; with files listed, the catalogue is still one.
    const bool no_size = sectors == 0 && shaped && file_bytes > 0;
    if (no_size) {
        out.found.push_back({finding_kind::disc_no_size, finding_level::warning,
                             dfs_offset::options, 0, "",
                             "the catalogue gives no disc size (sector count 0)"});
    } else if (sectors < dfs_min_sectors || sectors > dfs_max_sectors) {
        // A sector count of 0 also lands here when no files are listed or the file count was
        // refused, since nothing then suggests a real catalogue.
        out.found.push_back(
            {finding_kind::disc_sector_count, finding_level::warning, dfs_offset::options, sectors,
             "",
             format_sentence("not a DFS catalogue: its sector count is %u, not from %u to %u",
                             sectors, dfs_min_sectors, dfs_max_sectors)});
        shaped = false;
    }
    // Refusal waits until both counts have been tested, so a bad image can report both findings.
    if (!shaped) {
        out.catalogue.reset();
        return;
    }

    // A catalogue checked before leaves its room to this one.
    dfs_catalogue& catalogue = out.catalogue ? *out.catalogue : out.catalogue.emplace();
    // The title is split between the two sectors, 8 bytes and then 4. The array has no closing
    // zero, so its length must be passed along.
    char title[12];
    for (size_t i = 0; i < 8; ++i) {
        title[i] = static_cast<char>(cat[dfs_offset::title_first + i]);
    }
    for (size_t i = 0; i < 4; ++i) {
        title[8 + i] = static_cast<char>(cat[dfs_offset::title_second + i]);
    }
    catalogue.title.assign(title, trimmed_size(title, sizeof title));
    catalogue.file_count = file_bytes / 8;
    catalogue.sector_count = sectors;
    catalogue.boot_option = (cat[dfs_offset::options] >> 4) & 3;
    // On reuse, resizing keeps the surviving entries with their old contents; read_file_entry then
    // overwrites every field, so nothing stale remains.
    catalogue.files.resize(catalogue.file_count);
    for (size_t i = 0; i < catalogue.file_count; ++i) {
        dfs_file& file = catalogue.files[i];
        read_file_entry(cat, i, file);
        uint64_t begin = uint64_t{file.start_sector} * dfs_sector_size;
        uint64_t end = begin + file.length;
        // Rounds up to the sector after the last one used. Start sector 2 and length 257 give
        // begin 512, end 769 and end_sector 4, so the file fills sectors 2 to 3.
        uint64_t end_sector = (end + dfs_sector_size - 1) / dfs_sector_size;
        // Images often stop after the last file's data, short of the sector count: only data
        // past either end is missing.
        if (file.length > 0 && !no_size && end_sector > sectors) {
            // The offset points at the file's catalogue entry, as the fault lies in what the
            // catalogue claims. Empty files are skipped: they have no last sector to name.
            out.found.push_back({finding_kind::disc_file_past_sectors, finding_level::warning,
                                 dfs_offset::entries + 8 * i, file.start_sector, file.name,
                                 format_sentence("file %s (sectors %" PRIu32 " to %" PRIu64
                                                 ") runs past the disc's %u sectors",
                                                 printable(file.name).c_str(), file.start_sector,
                                                 end_sector - 1, sectors)});
        } else if (file.length > 0 && end > image_size) {
            // A file gets at most one of the two findings, the sector count being tried first.
            // Without a disc size this is the only limit tested. The offset here is where the
            // file's data begins.
            out.found.push_back(
                {finding_kind::disc_file_past_image, finding_level::warning, begin,
                 file.start_sector, file.name,
                 format_sentence("file %s (bytes %" PRIu64 " to %" PRIu64
                                 ") runs past the end of the image at %" PRIu64
                                 ": its data is missing",
                                 printable(file.name).c_str(), begin, end - 1, image_size)});
        }
    }
    if (catalogue.boot_option == 0) {
        out.found.push_back({finding_kind::disc_no_boot, finding_level::warning,
                             dfs_offset::options, 0, "",
                             "boot option 0: the disc does not start by itself with SHIFT+BREAK"});
    } else if (std::none_of(catalogue.files.begin(), catalogue.files.end(), is_boot_file)) {
        // The name test includes the directory, so a !BOOT in any directory but $ does not count.
        out.found.push_back(
            {finding_kind::disc_no_boot_file, finding_level::warning, dfs_offset::options,
             catalogue.boot_option, "",
             format_sentence("boot option %u (%s), but no !BOOT file: the disc does not start by "
                             "itself with SHIFT+BREAK",
                             catalogue.boot_option, boot_option_name(catalogue.boot_option))});
    }
}

}  // namespace

disc_check check_disc_image(std::span<const uint8_t> start, uint64_t image_size) {
    disc_check out;
    check_disc_image(start, image_size, out);
    return out;
}

void check_disc_image(std::span<const uint8_t> start, uint64_t image_size, disc_check& out) {
    // check_catalogue only appends, so findings of the previous disc would otherwise remain. The
    // old catalogue stays for now, to be refilled or reset.
    out.found.clear();
    check_catalogue(start, image_size, out);
    if (image_size > dfs_single_side_size) {
        // Tested even when the catalogue was refused, so a large file that is no disc image gets
        // both findings. Exactly 204800 bytes is still accepted.
        out.found.push_back({finding_kind::disc_too_large, finding_level::warning,
                             dfs_single_side_size, 0, "",
                             format_sentence("the image is %" PRIu64
                                             " bytes, more than one side of 80 tracks (%" PRIu64
                                             " bytes): probably double-sided, or not a disc image",
                                             image_size, dfs_single_side_size)});
    }
}
