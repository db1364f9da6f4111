// Any database bytes: the record walk ends, stays in bounds, and every line it writes has the
// layout the keyboard configuration reader expects.
#include <cstdlib>
#include <string>

#include "key_record.hpp"
#include "keycfg_format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    record_reader reader(std::span<const uint8_t>(data, size));
    key_record record;
    uint64_t consumed = 0;
    while (reader.next(record) == record_status::complete) {
        consumed += record.size();
        if (consumed > size) {
            std::abort();
        }
        if (record.name.empty() || name_is_misread(record.name)) {
            continue;
        }
        std::string line(widest_key_line_size(record.name), '\0');
        char* end = format_key_line(record.name, record.keys, line.data());
        line.resize(static_cast<size_t>(end - line.data()));
        if (line.size() != key_line_size(record.name, record.keys)) {
            std::abort();
        }
        if (line.size() < 83 || line.back() != '\n' ||
            line.compare(0, record.name.size(), record.name) != 0) {
            std::abort();
        }
    }
    return 0;
}
