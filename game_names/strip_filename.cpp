#include "strip_filename.hpp"

#include <algorithm>
#include <cstring>

#include "file_io.hpp"
#include "name_patterns.hpp"

namespace {

constexpr size_t uefstate_extension_size = 9;  // ".uefstate"
constexpr size_t uefstate_to_uef = 5;          // "state"

// Where the last component of a file argument begins.
size_t last_component_start(std::string_view file_argument) {
    size_t slash = last_separator(file_argument);
    return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace

const char* strip_filename(const char* file_argument, std::array<uint8_t, game_name_size>& name) {
    std::string_view argument(file_argument);
    if (matches_uefstate_kind(argument)) {
        const char* last = file_argument + last_component_start(argument);
        size_t size = std::strlen(last);
        size_t n = size > uefstate_extension_size ? size - uefstate_extension_size : 0;
        std::fill(name.begin(), name.end(), uint8_t{' '});
        std::copy_n(last, std::min(n, game_name_size), name.begin());
        return last;
    }
    long start = name_match_start(argument);
    if (start < 0) {
        size_t n = std::min(argument.size(), game_name_size);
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

std::string_view second_lookup_name(const char* file_argument, const char* lookup_name) {
    if (!matches_uefstate_kind(file_argument)) {
        return {};
    }
    std::string_view lookup(lookup_name);
    return lookup.substr(0, lookup.size() - uefstate_to_uef);
}
