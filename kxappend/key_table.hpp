#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "game_header.hpp"
#include "keycfg_format.hpp"
#include "name_patterns.hpp"

// An entry's key codes and settings go into the header as they are.
static_assert(std::is_same_v<keycfg_keys, decltype(game_header::keys)>);
static_assert(keycfg_setting_count == game_setting_count);

// The entries a run can use, by lookup name. Of several entries with one name, the last in the
// file is the one kept.
struct key_table {
    std::unordered_map<std::string_view, keycfg_entry> entries;  // keys view the lookup names
    // By name with A-Z folded to lower case, for lookups that find no exact name: of entries
    // that differ only in case, the first in byte order.
    std::unordered_map<std::string, keycfg_entry> by_folded_name;
    int open_error = 0;  // why the file could not be read, when it could not
};

// Loads the keyboard configuration in one pass, keeping only the entries whose names are among
// `lookup_names` (which must outlive the table), apart from case: memory stays bounded by those
// entries and a fixed buffer, whatever the file holds. A file that cannot be opened gives an
// empty table with the reason in `open_error`, and a read error ends the reading with the
// entries found so far. Throws std::bad_alloc when memory runs out.
key_table initialise_keycfg(const std::string& path,
                            std::span<const std::string_view> lookup_names);

// The entry a game gets, or none: the first there is of the one named `lookup_name`, the one
// named `second_name` (when that is not empty), one whose name equals `lookup_name` apart from
// the case of A-Z, one that equals `second_name` so.
const keycfg_entry* find_entry(const key_table& table, std::string_view lookup_name,
                               std::string_view second_name = {});

// Puts an entry's key codes and settings (their low 16 bits) into a header.
void apply_entry(const keycfg_entry& entry, game_header& header);

// Applies the entry find_entry gives and returns it (the run says which was found), or none.
const keycfg_entry* configure_keys(const key_table& table, std::string_view lookup_name,
                                   game_header& header, std::string_view second_name = {});
