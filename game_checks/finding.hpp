#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// What a check found in a game file or the ROM, as a plain record that every program and the
// page can show: its kind, how grave it is, where it is and the sentence to show.
enum class finding_kind : uint8_t {
    state_cut,               // the chunk walk ended inside the data: damaged or cut short
    state_missing_chunk,     // one of the four kinds the emulator needs is absent
    state_other_machine,     // the state is of a machine other than a Model B
    state_second_processor,  // the state has a second processor
    disc_short,              // too short to hold a catalogue
    disc_file_count,         // the catalogue's file count cannot be one
    disc_sector_count,       // the catalogue's sector count cannot be one
    disc_file_past_sectors,  // a file runs past the disc's sector count
    disc_file_past_image,    // a file runs past the end of the image: its data is missing
    disc_too_large,          // larger than one side of 80 tracks
    disc_no_boot,            // boot option 0: it does not start by itself
    disc_no_size,            // a sound catalogue whose sector count is 0
    disc_no_boot_file,       // a boot option, but no $.!BOOT file for it to start
    save_type_id,            // the game's bytes hold a save-type ID string
    gzip_trailing,           // bytes after the last gzip member, which are ignored
    rom_short,               // too short to hold a cartridge header
    rom_fixed_byte,          // the cartridge header's fixed byte is wrong
    rom_complement,          // the cartridge header's complement check is wrong
    rom_size,                // the ROM's size is not a multiple of 4
};

// A warning may be harmless; a problem means the game cannot work as it is.
enum class finding_level : uint8_t { warning, problem };

struct finding {
    finding_kind kind;
    finding_level level = finding_level::warning;
    uint64_t offset = 0;  // the byte of the checked data it is about
    uint32_t value = 0;   // the value found there (a chunk id, a byte, a count)
    std::string name;     // the machine or the disc file it names, when it names one
    std::string text;     // the whole sentence, without the file's name
};

using findings = std::vector<finding>;

// A finding's sentence from a printf pattern; every sentence fits the buffer with room to spare.
template <typename... Values>
std::string format_sentence(const char* pattern, Values... values) {
    char text[320];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// A short fixed name for each kind, for scripts and the page ("state-cut", "disc-no-boot", ...).
const char* finding_kind_name(finding_kind kind);

// True when any finding is a problem.
bool has_problem(const findings& list);
