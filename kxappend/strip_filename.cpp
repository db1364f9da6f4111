#include "strip_filename.hpp"

#include <algorithm>
#include <cstring>

const char* strip_filename(const char* file_argument, std::array<uint8_t, game_name_size>& name,
                           const compiled_pattern& name_pattern) {
    long start = name_pattern.match_start(file_argument);
    if (start < 0) {
        size_t n = std::min(std::strlen(file_argument), game_name_size);
        std::fill(name.begin(), name.end(), uint8_t{0});
        std::copy_n(file_argument, n, name.begin());
        return file_argument;
    }
    // The match begins at a "/" and has at least five characters after it; the last four are
    // the wildcard and the extension, which the name field leaves out.
    const char* lookup = file_argument + start + 1;
    size_t n = std::min(std::strlen(lookup) - 4, game_name_size);
    std::copy_n(lookup, n, name.begin());
    return lookup;
}
