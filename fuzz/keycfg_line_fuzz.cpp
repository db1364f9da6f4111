// A round trip through the one key configuration format: a database record from the fuzzer's
// bytes, the line kxconvert writes for it, and the format's reading of that line, which must give
// back the name and the low 8 bits of every key code, with settings 0. Any line of any bytes
// must also parse without reading out of bounds.
#include <cstdlib>
#include <string>
#include <string_view>

#include "key_record.hpp"
#include "keycfg_format.hpp"
#include "kxconvert_run.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    parse_keycfg_line(std::string_view(reinterpret_cast<const char*>(data), size), keycfg_keys{});

    record_reader reader(std::span<const uint8_t>(data, size));
    key_record record;
    while (reader.next(record) == record_status::complete) {
        if (record.name.empty() || name_is_misread(record.name)) {
            continue;
        }
        std::string line(widest_key_line_size(record.name), '\0');
        char* end = format_key_line(record.name, record.keys, line.data());
        line.resize(static_cast<size_t>(end - line.data()));
        if (line.size() != key_line_size(record.name, record.keys) || line.back() != '\n') {
            std::abort();
        }
        auto entry = parse_keycfg_line(line, keycfg_keys{});
        if (!entry || entry->name != record.name) {
            std::abort();
        }
        for (size_t i = 0; i < keycfg_key_count; ++i) {
            if (entry->keys[i] != static_cast<uint8_t>(record.keys[i])) {
                std::abort();
            }
        }
        for (int32_t setting : entry->settings) {
            if (setting != 0) {
                std::abort();
            }
        }
    }
    return 0;
}
