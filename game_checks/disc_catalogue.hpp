#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "finding.hpp"

// The catalogue of a single-sided DFS disc image fills its first two sectors.
constexpr size_t dfs_sector_size = 256;
constexpr size_t dfs_catalogue_size = 2 * dfs_sector_size;
constexpr size_t dfs_max_files = 31;
constexpr unsigned dfs_min_sectors = 2;  // the catalogue itself
constexpr unsigned dfs_max_sectors = 800;
// One side of 80 tracks of 10 sectors: larger is probably double-sided or not a disc.
constexpr uint64_t dfs_single_side_size = 80 * 10 * dfs_sector_size;

namespace dfs_offset {
constexpr size_t title_first = 0x000;   // 8 bytes
constexpr size_t names = 0x008;         // 8 bytes a file: 7 of name, the directory
constexpr size_t title_second = 0x100;  // 4 bytes
constexpr size_t cycle = 0x104;
constexpr size_t file_bytes = 0x105;  // eight times the number of files
constexpr size_t options = 0x106;     // boot option in bits 4-5, sector count bits 8-9 in 0-1
constexpr size_t sectors = 0x107;     // sector count bits 0-7
constexpr size_t entries = 0x108;     // 8 bytes a file: load, exec, length, high bits, start
}  // namespace dfs_offset

struct dfs_file {
    std::string name;  // "D.NAME", as it is; messages show bytes outside printable ASCII as \xNN
    uint32_t load = 0;
    uint32_t exec = 0;
    uint32_t length = 0;
    uint32_t start_sector = 0;
};

struct dfs_catalogue {
    std::string title;  // up to 12 bytes, to its first zero byte, trailing spaces trimmed
    unsigned file_count = 0;
    unsigned sector_count = 0;
    unsigned boot_option = 0;  // 0 none, 1 *LOAD, 2 *RUN, 3 *EXEC of $.!BOOT
    std::vector<dfs_file> files;
};

struct disc_check {
    std::optional<dfs_catalogue> catalogue;  // none when it cannot be a DFS catalogue
    findings found;
};

// Reads the catalogue from `start`, the image's first bytes (all of them, or at least its first
// dfs_catalogue_size), and checks it against the image's size: the file count, the sector
// count, files whose data runs past the sectors or the image, an image larger than one side,
// and a disc that does not start by itself. Offsets count from the image's first byte.
disc_check check_disc_image(std::span<const uint8_t> start, uint64_t image_size);
// The same into `out`, whose room (the findings, the files and their names) a long run of
// discs reuses.
void check_disc_image(std::span<const uint8_t> start, uint64_t image_size, disc_check& out);

// "none", "*LOAD", "*RUN" or "*EXEC": what SHIFT+BREAK does with $.!BOOT.
const char* boot_option_name(unsigned option);
