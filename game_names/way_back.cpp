#include "way_back.hpp"

#include <string_view>

#include "printable_text.hpp"
#include "windows_names.hpp"

namespace {

bool slash_only(char c) {
    return c == '/';
}

bool slash_or_backslash(char c) {
    return c == '/' || c == '\\';
}

game_kind kind_of_record(const game_header& header) {
    return header.type == game_type_uef_state ? game_kind::uef_state : game_kind::disc_image;
}

// Whether `name` is of the record's kind by the name patterns kxappend applies: ".uef$" for a
// save state, ".ssd$" for a disc image.
bool of_record_kind(std::string_view name, const game_header& header) {
    return header.type == game_type_uef_state ? matches_uef_kind(name) : matches_ssd_kind(name);
}

// Whether `file_name` can be a file's name, as it is, in `place`.
bool place_holds(const std::string& file_name, file_place place) {
    if (place == file_place::page_memory) {
        return file_name.find('/') == std::string::npos;
    }
    return safe_file_name(file_name, 0) == file_name && windows_device_name(file_name).empty();
}

bool gives_back(const file_spelling& spelling, const game_header& header, file_place place) {
    if (!place_holds(spelling.file_name(), place)) {
        return false;
    }
    for (separator_test separators : {slash_only, slash_or_backslash}) {
        argument_names names = names_of(spelling.line(), separators);
        if (names.name != header.name || names.kind != kind_of_record(header)) {
            return false;
        }
        if (place == file_place::page_memory) {
            break;  // "/" alone separates there
        }
    }
    return true;
}

// A name given alone, split where a numbered suffix would go: before its wildcard and
// extension, or before the whole character when the wildcard is a byte of one ("x\xc2\xb9uef"),
// so that the number never cuts a UTF-8 sequence.
file_spelling bare_spelling(const std::string& name) {
    size_t split = name.size() - 4;
    while (split > 0 && (static_cast<unsigned char>(name[split]) & 0xc0) == 0x80) {
        --split;
    }
    return {name.substr(0, split), name.substr(split), true};
}

std::string upper_case(std::string text) {
    for (char& c : text) {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return text;
}

// The spellings worth trying, best first. A name field holding its extension and zero-padded
// comes only from a bare file name; every other from a file in a folder, whose extension's dot
// is a wildcard and whose case does not matter to the kind.
std::vector<file_spelling> candidates(const game_header& header) {
    std::vector<file_spelling> spellings;
    const std::string text = header_name(header);
    if (text.size() < game_name_size && of_record_kind(text, header)) {
        spellings.push_back(bare_spelling(text));
    }
    const std::string stem = trimmed_name(header);
    const bool state = header.type == game_type_uef_state;
    const std::string letters = state ? "uef" : "ssd";
    for (char mark : std::string_view("._-~+=")) {
        for (bool capitals : {false, true}) {
            std::string extension = mark + (capitals ? upper_case(letters) : letters);
            bool alternative = capitals || mark != '.';
            spellings.push_back({stem, extension, false, alternative});
            // A save state's other extension, whose lookup falls back to the ".uef" spelling.
            if (state && mark == '.') {
                std::string other = capitals ? ".UEFSTATE" : ".uefstate";
                spellings.push_back({stem, other, false, alternative});
            }
        }
    }
    return spellings;
}

// The safe name nearest to the record's when no file name gives it back.
file_spelling nearest_safe(const game_header& header, size_t record_number) {
    const std::string text = header_name(header);
    if (text.size() < game_name_size && of_record_kind(text, header)) {
        std::string safe = safe_file_name(text, record_number);
        if (of_record_kind(safe, header) && names_of(safe, slash_only).name_keeps_extension) {
            return bare_spelling(safe);
        }
    }
    std::string extension = header.type == game_type_uef_state ? ".uef" : ".ssd";
    return {safe_file_name(trimmed_name(header), record_number), extension};
}

}  // namespace

std::string safe_file_name(const std::string& game_name, size_t record_number) {
    std::string name;
    std::string_view rest(game_name);
    while (!rest.empty()) {
        char32_t code = 0;
        size_t n = utf8_sequence(rest, code);
        if (n > 1 && code >= 0xa0) {
            name.append(rest.substr(0, n));  // a character beyond ASCII, C1 controls aside
        } else {
            unsigned char c = static_cast<unsigned char>(rest[0]);
            char kept = n == 1 && !refused_by_windows(c) ? static_cast<char>(c) : '_';
            // A dot at the start, or after another dot, becomes "_": no hidden files, no "..".
            if (kept == '.' && (name.empty() || name.back() == '.')) {
                kept = '_';
            }
            name += kept;
            n = 1;
        }
        rest.remove_prefix(n);
    }
    if (!name.empty() && name.back() == '.') {
        name.back() = '_';  // or the extension's dot would make ".."
    }
    if (name.empty()) {
        name = "game-" + std::to_string(record_number);
    }
    return name;
}

way_back way_back_for(const game_header& header, size_t record_number, file_place place) {
    way_back back;
    for (file_spelling& spelling : candidates(header)) {
        if (gives_back(spelling, header, place)) {
            back.exact.push_back(std::move(spelling));
        }
    }
    for (const file_spelling& spelling : back.exact) {
        if (!spelling.alternative) {
            back.nearest = spelling;
            return back;
        }
    }
    back.nearest = nearest_safe(header, record_number);
    return back;
}

std::string numbered_file_name(std::string_view stem, std::string_view extension,
                               unsigned long number) {
    std::string suffix = "-";
    suffix += std::to_string(number);
    std::string plain = std::string(stem) + suffix + std::string(extension);
    size_t dot = stem.find('.');
    if (windows_device_name(plain).empty() || dot == std::string_view::npos) {
        return plain;
    }
    return std::string(stem.substr(0, dot)) + suffix + std::string(stem.substr(dot)) +
           std::string(extension);
}
