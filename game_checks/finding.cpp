/*
 * Gives each finding kind its fixed text name and tells whether a list of findings holds a problem
 * rather than mere warnings.
 */
#include "finding.hpp"

#include <algorithm>

// The returned pointer is to a string literal, so it stays valid and needs no freeing. The switch
// has no default, which lets a compiler that warns about unhandled enumerators point out a kind
// added without a name here.
const char* finding_kind_name(finding_kind kind) {
    switch (kind) {
        case finding_kind::state_cut:
            return "state-cut";
        case finding_kind::state_missing_chunk:
            return "state-missing-chunk";
        case finding_kind::state_other_machine:
            return "state-other-machine";
        case finding_kind::state_second_processor:
            return "state-second-processor";
        case finding_kind::disc_short:
            return "disc-short";
        case finding_kind::disc_file_count:
            return "disc-file-count";
        case finding_kind::disc_sector_count:
            return "disc-sector-count";
        case finding_kind::disc_file_past_sectors:
            return "disc-file-past-sectors";
        case finding_kind::disc_file_past_image:
            return "disc-file-past-image";
        case finding_kind::disc_too_large:
            return "disc-too-large";
        case finding_kind::disc_no_boot:
            return "disc-no-boot";
        case finding_kind::disc_no_size:
            return "disc-no-size";
        case finding_kind::disc_no_boot_file:
            return "disc-no-boot-file";
        case finding_kind::save_type_id:
            return "save-type-id";
        case finding_kind::gzip_trailing:
            return "gzip-trailing";
        case finding_kind::rom_short:
            return "rom-short";
        case finding_kind::rom_fixed_byte:
            return "rom-fixed-byte";
        case finding_kind::rom_complement:
            return "rom-complement";
        case finding_kind::rom_size:
            return "rom-size";
    }
    // Reached only by a value that matches no case, such as a number cast to the enum.
    return "unknown";
}

// An empty list gives false, and so does one of warnings alone, which is what a disc check
// produces.
bool has_problem(const findings& list) {
    return std::any_of(list.begin(), list.end(),
                       [](const finding& f) { return f.level == finding_level::problem; });
}
