// Any name field of either kind: every file name the way back gives, exact or nearest, and the
// numbered names a taken one becomes, is one that Linux and Windows both hold as a file's in the
// folder (no separator, no byte Windows refuses, no hidden or ".." name, no device's name but
// the nearest's, which is then numbered), keeps the record's kind, and an exact one gives the
// record's name field back through kxappend's name rules with either system's separators.
#include <cstdlib>

#include "printable_text.hpp"
#include "way_back.hpp"
#include "windows_names.hpp"

namespace {

bool slash_only(char c) {
    return c == '/';
}

bool slash_or_backslash(char c) {
    return c == '/' || c == '\\';
}

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

// `device` lets the name be a device's on Windows: the nearest name may be, and is numbered then.
void check_file_name(const std::string& name, bool any_system, bool device = false) {
    check(!name.empty() && name.find('/') == std::string::npos && name != "." && name != "..");
    if (!any_system) {
        return;
    }
    check(name.front() != '.' && name.back() != '.' && name.back() != ' ');
    check(name.find("..") == std::string::npos && (device || windows_device_name(name).empty()));
    std::string_view rest(name);
    while (!rest.empty()) {
        char32_t code = 0;
        size_t n = utf8_sequence(rest, code);
        check(n > 0 && !(n == 1 && refused_by_windows(static_cast<unsigned char>(rest[0]))));
        check(n == 1 || code >= 0xa0);
        rest.remove_prefix(n);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    game_header header = default_header;
    header.type = (data[0] & 1) != 0 ? game_type_uef_state : game_type_disc_image;
    const bool any_system = (data[0] & 2) == 0;
    for (size_t i = 0; i < game_name_size; ++i) {
        header.name[i] = i + 1 < size ? data[i + 1] : 0;
    }
    const game_kind kind =
        header.type == game_type_uef_state ? game_kind::uef_state : game_kind::disc_image;
    way_back back =
        way_back_for(header, 7, any_system ? file_place::any_system : file_place::page_memory);
    for (const file_spelling& spelling : back.exact) {
        check_file_name(spelling.file_name(), any_system);
        for (separator_test separators : {slash_only, slash_or_backslash}) {
            argument_names names = names_of(spelling.line(), separators);
            check(names.name == header.name && names.kind == kind);
            if (!any_system) {
                break;
            }
        }
    }
    check(back.exact.empty() || !back.nearest.alternative);
    check_file_name(back.nearest.file_name(), any_system, true);
    check(names_of(back.nearest.line(), slash_or_backslash).kind == kind);
    if (any_system) {
        for (unsigned long number : {2ul, 3ul, 10ul}) {
            std::string numbered =
                numbered_file_name(back.nearest.stem, back.nearest.extension, number);
            check_file_name(numbered, true);
            check(
                names_of(back.nearest.bare ? numbered : "./" + numbered, slash_or_backslash).kind ==
                kind);
        }
    }
    return 0;
}
