#include "strip_filename.hpp"

#include <algorithm>
#include <cstring>

#include "name_patterns.hpp"
#include "printable_text.hpp"

namespace {

constexpr size_t uefstate_extension_size = 9;  // ".uefstate"
constexpr size_t uefstate_to_uef = 5;          // "state"

// Where the last component of a file argument begins.
size_t last_component_start(std::string_view file_argument, separator_test is_separator) {
    size_t slash = last_folder_separator(file_argument, is_separator);
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// How many of the first `size` bytes of `text` go into the name field: at most its 11, and never
// the first bytes of a UTF-8 character that does not fit whole (a menu could show no part of
// it). Bytes that are not UTF-8 are cut where the field ends.
size_t name_bytes(const char* text, size_t size) {
    std::string_view rest(text, size);
    size_t pos = 0;
    while (pos < game_name_size && pos < rest.size()) {
        char32_t code;
        size_t n = std::max<size_t>(utf8_sequence(rest.substr(pos), code), 1);
        if (pos + n > game_name_size) {
            break;
        }
        pos += n;
    }
    return pos;
}

// The name field and lookup name of a file argument, and how many leading bytes of the lookup
// name the field is cut from.
struct stripped {
    const char* lookup;
    size_t stem_size;
};

stripped strip(const char* file_argument, std::array<uint8_t, game_name_size>& name,
               separator_test is_separator) {
    std::string_view argument(file_argument);
    if (matches_uefstate_kind(argument)) {
        const char* last = file_argument + last_component_start(argument, is_separator);
        size_t size = std::strlen(last);
        size_t n = size > uefstate_extension_size ? size - uefstate_extension_size : 0;
        std::fill(name.begin(), name.end(), uint8_t{' '});
        std::copy_n(last, name_bytes(last, n), name.begin());
        return {last, n};
    }
    long start = name_match_start(argument, is_separator);
    if (start < 0) {
        std::fill(name.begin(), name.end(), uint8_t{0});
        std::copy_n(file_argument, name_bytes(file_argument, argument.size()), name.begin());
        return {file_argument, argument.size()};
    }
    // The match begins at a "/" and has at least five characters after it; the last four are
    // the wildcard and the extension, which the name field leaves out.
    const char* lookup = file_argument + start + 1;
    size_t n = std::strlen(lookup) - 4;
    std::copy_n(lookup, name_bytes(lookup, n), name.begin());
    return {lookup, n};
}

}  // namespace

const char* strip_filename(const char* file_argument, std::array<uint8_t, game_name_size>& name,
                           separator_test is_separator) {
    return strip(file_argument, name, is_separator).lookup;
}

std::string_view second_lookup_name(const char* file_argument, const char* lookup_name) {
    if (!matches_uefstate_kind(file_argument)) {
        return {};
    }
    std::string_view lookup(lookup_name);
    return lookup.substr(0, lookup.size() - uefstate_to_uef);
}

argument_names names_of(const std::string& written, separator_test is_separator) {
    argument_names names;
    names.kind = kind_of(written);
    stripped got = strip(written.c_str(), names.name, is_separator);
    names.lookup_name = got.lookup;
    names.stem_size = got.stem_size;
    names.second_lookup_name = second_lookup_name(written.c_str(), got.lookup);
    // An argument the name pattern does not match is copied into the name field whole.
    names.name_keeps_extension = names.kind != game_kind::unsupported &&
                                 !matches_uefstate_kind(written) &&
                                 name_match_start(written, is_separator) < 0;
    return names;
}
