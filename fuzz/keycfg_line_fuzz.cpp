// Any line, of any length and any bytes, parses without reading out of bounds, and what it gives
// survives being written back out in the same format.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "key_table.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    auto entry = parse_keycfg_line(line);
    if (!entry) {
        return 0;
    }
    if (entry->name.empty() || entry->name.size() > size) {
        std::abort();
    }
    std::string again = entry->name;
    for (uint8_t key : entry->keys) {
        char field[8];
        std::snprintf(field, sizeof field, " 0x%02x", key);  // as the converter writes keys
        again += field;
    }
    for (int32_t setting : entry->settings)
        again += " " + std::to_string(setting);
    auto reread = parse_keycfg_line(again);
    if (!reread || reread->name != entry->name || reread->keys != entry->keys ||
        reread->settings != entry->settings) {
        std::abort();
    }
    return 0;
}
