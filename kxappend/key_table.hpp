#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "game_header.hpp"
#include "keycfg_format.hpp"

static_assert(keycfg_key_count == game_key_count && keycfg_setting_count == game_setting_count);

// One entry of the keyboard configuration: a lookup name, ten key codes and four settings.
struct keycfg_entry {
    std::string name;
    std::array<uint8_t, game_key_count> keys;
    std::array<int32_t, game_setting_count> settings;
};

// The entries a run can use, by lookup name. Of several entries with one name, the last in the
// file is the one kept.
struct key_table {
    std::unordered_map<std::string_view, keycfg_entry> entries;  // keys view the lookup names
};

// Reads an entry line (a line that is not a comment). No value for a blank line. Missing key
// tokens keep the default key codes; settings are 0 unless read.
std::optional<keycfg_entry> parse_keycfg_line(std::string_view line);

// Loads the keyboard configuration in one pass, keeping only the entries whose names are among
// `lookup_names` (which must outlive the table): memory stays bounded by those entries and a
// fixed buffer, whatever the file holds. A file that cannot be opened gives an empty table, and
// a read error ends the reading with the entries found so far. Throws std::bad_alloc when
// memory runs out.
key_table initialise_keycfg(const std::string& path,
                            std::span<const std::string_view> lookup_names);

// Applies the entry for `lookup_name`, or else for `second_name` when that is not empty, to the
// header's key codes and settings, and says so on standard output with the name found.
void configure_keys(const key_table& table, std::string_view lookup_name, game_header& header,
                    std::string_view second_name = {});
