// Any database bytes: the record walk ends, stays in bounds, and every line it writes has the
// layout the keyboard configuration reader expects.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "key_record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (in == nullptr) {
        return 0;
    }
    key_record record;
    std::string line;
    auto reader = std::make_unique<record_reader>(in);
    size_t consumed = 0;
    for (;;) {
        record_status status = reader->next(record);
        if (status != record_status::complete) {
            break;
        }
        consumed += key_record_fixed_size + record.title.size() + record.name.size() + 2;
        if (consumed > size) {
            std::abort();
        }
        if (record.name.empty() || name_is_misread(record.name)) {
            continue;
        }
        format_key_line(record, line);
        if (line.size() < 83 || line.back() != '\n' ||
            line.compare(0, record.name.size(), record.name) != 0) {
            std::abort();
        }
    }
    std::fclose(in);
    return 0;
}
