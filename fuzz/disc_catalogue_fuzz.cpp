// Any bytes as a disc image, or as a ROM: the catalogue reader stays in bounds, and what it
// reads is a catalogue's shape. The first 512 bytes with the image's size give the same verdict
// as the whole image, as kxlist reads it. The save-type scan finds the same strings whether the
// bytes come whole or in pieces.
#include <cstdlib>

#include "disc_catalogue.hpp"
#include "rom_header.hpp"
#include "save_type_id.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> image(data, size);
    disc_check whole = check_disc_image(image, size);
    disc_check start = check_disc_image(image.first(std::min(size, dfs_catalogue_size)), size);
    if (whole.found.size() != start.found.size() ||
        whole.catalogue.has_value() != start.catalogue.has_value()) {
        std::abort();
    }
    if (whole.catalogue) {
        const dfs_catalogue& c = *whole.catalogue;
        if (c.file_count > dfs_max_files || c.files.size() != c.file_count ||
            (c.sector_count < dfs_min_sectors && !(c.sector_count == 0 && c.file_count > 0)) ||
            c.sector_count > dfs_max_sectors || c.boot_option > 3 || c.title.size() > 12) {
            std::abort();
        }
    }
    // A larger image than the bytes at hand, as an image's record may claim.
    check_disc_image(image, uint64_t{size} * 1000 + 1);
    save_type_scan whole_scan;
    scan_for_save_type(whole_scan, image);
    // Pieces of sizes taken from the first byte, 1 to 16 bytes long.
    save_type_scan pieces;
    const size_t step = size > 0 ? data[0] % 16 + 1 : 1;
    for (size_t at = 0; at < size; at += step) {
        scan_for_save_type(pieces, image.subspan(at, std::min(step, size - at)));
    }
    if (whole_scan.found != pieces.found ||
        whole_scan.first.has_value() != pieces.first.has_value() ||
        (whole_scan.first && (whole_scan.first->text != pieces.first->text ||
                              whole_scan.first->offset != pieces.first->offset))) {
        std::abort();
    }
    findings rom = check_rom(image, size);
    for (const finding& f : rom) {
        if (f.text.empty()) {
            std::abort();
        }
    }
    return 0;
}
