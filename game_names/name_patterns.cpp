#include "name_patterns.hpp"

namespace {

// `name` ends in `lower` (written in lower case) ignoring case, with at least one byte before
// it (for the wildcard dot, or a name before the extension).
bool ends_with_after_one(std::string_view name, std::string_view lower) {
    if (name.size() < lower.size() + 1) {
        return false;
    }
    std::string_view tail = name.substr(name.size() - lower.size());
    for (size_t i = 0; i < lower.size(); ++i) {
        if (fold_letter(tail[i]) != lower[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string fold_case(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        c = fold_letter(c);
    }
    return folded;
}

size_t last_folder_separator(std::string_view name, separator_test is_separator) {
    for (size_t i = name.size(); i > 0; --i) {
        if (is_separator(name[i - 1])) {
            return i - 1;
        }
    }
    return std::string_view::npos;
}

bool has_game_extension(std::string_view name) {
    return ends_with_after_one(name, ".ssd") || ends_with_after_one(name, ".uef") ||
           ends_with_after_one(name, ".uefstate");
}

bool has_archive_extension(std::string_view name) {
    return ends_with_after_one(name, ".zip");
}

bool has_double_sided_extension(std::string_view name) {
    return ends_with_after_one(name, ".dsd");
}

bool matches_uef_kind(std::string_view name) {
    return ends_with_after_one(name, "uef");
}

bool matches_uefstate_kind(std::string_view name) {
    return ends_with_after_one(name, "uefstate");
}

bool matches_ssd_kind(std::string_view name) {
    return ends_with_after_one(name, "ssd");
}

long name_match_start(std::string_view name, separator_test is_separator) {
    // The last four bytes are the wildcard and the extension; before them "[^/]+" needs at
    // least one byte that is no "/", right after the "/" where the match begins. The leftmost
    // start is therefore the last "/" before the wildcard, when one byte or more follows it.
    if (!ends_with_after_one(name, "uef") && !ends_with_after_one(name, "ssd")) {
        return -1;
    }
    size_t wildcard = name.size() - 4;
    size_t slash = last_folder_separator(name.substr(0, wildcard), is_separator);
    if (slash == std::string_view::npos || slash + 1 == wildcard) {
        return -1;
    }
    return static_cast<long>(slash);
}

game_kind kind_of(std::string_view file_argument) {
    if (matches_uef_kind(file_argument) || matches_uefstate_kind(file_argument)) {
        return game_kind::uef_state;
    }
    if (matches_ssd_kind(file_argument)) {
        return game_kind::disc_image;
    }
    return game_kind::unsupported;
}
