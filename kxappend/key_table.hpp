#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game_header.hpp"

// One entry of the keyboard configuration: a lookup name, ten key codes and four settings.
struct keycfg_entry {
    std::string name;
    std::array<uint8_t, game_key_count> keys;
    std::array<int32_t, game_setting_count> settings;
};

// The key table of the run: loaded once, sorted by name, read only afterwards.
extern std::vector<keycfg_entry> g_keycfg;
extern int32_t g_keycfg_entries;

// An integer at the start of `text`: optional sign, then hex after 0x/0X, octal after a leading
// 0, or decimal; always the longest leading part of that form ("09" is 0, "0xg" is 0).
struct leading_integer {
    uint64_t value;  // the exact value modulo 2^64, so its low bits are right for any size
    size_t length;   // characters taken
};
std::optional<leading_integer> parse_leading_integer(std::string_view text);

// Key code of a key token: one letter gives its upper-case code, one other character its own
// code, a longer token the low 8 bits of the integer it begins with (0 when it begins with none).
uint8_t key_code(std::string_view token);

// Reads an entry line (a line that is not a comment). No value for a blank line. Missing key
// tokens keep the default key codes; settings are 0 unless read, as in "%s x11 then %i x4".
std::optional<keycfg_entry> parse_keycfg_line(std::string_view line);

// Byte-wise unsigned comparison of the names; one function serves the sort and the search.
int keycfgcmp(const keycfg_entry& a, const keycfg_entry& b);

// Loads the keyboard configuration. A file that cannot be opened leaves the table empty.
// Returns false only when memory runs out.
bool initialise_keycfg(const char* path);

// Applies the entry for `lookup_name`, if any, to the header and says so on standard output.
// Of several entries with one name, the last in the file applies.
void configure_keys(const char* lookup_name, game_header& header);

void destroy_keycfg();
