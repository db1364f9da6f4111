/*
 * Decides which cartridge a record goes into from running sizes alone, and names the image file of
 * each cartridge.
 */
#include "cartridge_parts.hpp"

#include "file_io.hpp"

placement place_record(cartridge_filling& filling, uint64_t record_size) {
    // Sizes are far below 2^64: a record's length is 32 bits wide.
    if (fits_cartridge(filling.image_size + record_size)) {
        filling.image_size += record_size;
        return placement::current;
    }
    // With a limit of 32, a ROM of 2 and an image of 20, a record of 15 begins a new cartridge at
    // 17. One of 31 is left out and changes no size, so later records can still join the current
    // image.
    if (!fits_cartridge(filling.rom_size + record_size)) {
        ++filling.left_out;
        return placement::nowhere;
    }
    ++filling.cartridges;
    filling.image_size = filling.rom_size + record_size;
    return placement::next;
}

std::string part_path(const std::string& output, size_t number) {
    const size_t separator = last_separator(output);
    const size_t name_start = separator == std::string::npos ? 0 : separator + 1;
    size_t dot = output.rfind('.');
    // A dot in a folder's name is no extension: "a.b/menu" gives "a.b/menu-2".
    if (dot == std::string::npos || dot <= name_start) {
        dot = output.size();
    }
    return output.substr(0, dot) + "-" + std::to_string(number) + output.substr(dot);
}
