// Any bytes as a file that may be a game image: fed in pieces of the sizes the first byte picks,
// the scan finds the same places as for the whole file, and each place it names holds records
// that kxlist's check finds sound and counted.
#include <cstdlib>

#include "image_check.hpp"
#include "image_shape.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    size_t most = 1 + data[0] % 61;
    std::span<const uint8_t> file(data + 1, size - 1);
    std::vector<uint64_t> whole = image_rom_sizes(file);
    image_shape_scan scan(file.size());
    for (size_t at = 0, n = 0; at < file.size(); at += n) {
        n = std::min(file.size() - at, 1 + (at * 7 + most) % most);
        scan.feed(file.subspan(at, n));
    }
    if (scan.rom_sizes() != whole) {
        std::abort();
    }
    for (uint64_t rom_size : whole) {
        image_report report = check_image(file, rom_size);
        if (report.uef_found + report.disc_found == 0 || report.uef_count != report.uef_found ||
            report.disc_count != report.disc_found) {
            std::abort();
        }
    }
    return 0;
}
