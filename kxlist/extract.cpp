#include "extract.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "file_io.hpp"
#include "keycfg_format.hpp"
#include "name_patterns.hpp"
#include "printable_text.hpp"

namespace {

// Bytes no file name may hold on one of the systems the folder may be taken to.
bool forbidden_in_names(unsigned char c) {
    return c < 0x20 || c == 0x7f || (c != 0 && std::strchr("/\\:*?\"<>|", c) != nullptr);
}

// Whether `name` is of the record's kind by the name patterns kxappend applies: ".uef$" for a
// save state, ".ssd$" for a disc image.
bool of_record_kind(const std::string& name, const game_header& header) {
    return header.type == game_type_uef_state ? matches_uef_kind(name) : matches_ssd_kind(name);
}

const char* kind_letters(const game_header& header) {
    return header.type == game_type_uef_state ? "uef" : "ssd";
}

// "NAME.ssd" for the first, "NAME-2.ssd" for the second. Where a name's first part is a
// device's whatever follows it (Windows' "COM3.txt..."), the number goes straight after that
// part, since no number at the end could make the name a file's.
std::string numbered_name(const extract_name& name, unsigned long number) {
    if (number <= 1) {
        return name.stem + name.extension;
    }
    std::string suffix = "-";
    suffix += std::to_string(number);
    std::string plain = name.stem + suffix + name.extension;
    size_t dot = name.stem.find('.');
    if (!is_device_name(plain) || dot == std::string::npos) {
        return plain;
    }
    return name.stem.substr(0, dot) + suffix + name.stem.substr(dot) + name.extension;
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
            char kept = n == 1 && !forbidden_in_names(c) ? static_cast<char>(c) : '_';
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

rebuild_plan plan_rebuild(const game_header& header, size_t record_number) {
    const std::string text = header_name(header);
    rebuild_plan plan;
    // A name kxappend took whole from an argument without a folder, its extension included.
    if (text.size() < game_name_size && of_record_kind(text, header)) {
        std::string safe = safe_file_name(text, record_number);
        if (of_record_kind(safe, header) &&
            names_of(safe, is_path_separator).name_keeps_extension) {
            plan.bare = true;
            plan.file = {safe.substr(0, safe.size() - 4), safe.substr(safe.size() - 4)};
            return plan;
        }
    }
    plan.file = {safe_file_name(trimmed_name(header), record_number),
                 std::string(".") + kind_letters(header)};
    return plan;
}

std::string list_line(const std::string& file_name, bool bare) {
    std::string line = bare ? "" : "./";
    line += file_name;
    return line;
}

argument_names rebuilt_names(const std::string& file_name, bool bare) {
    return names_of(list_line(file_name, bare), is_path_separator);
}

std::optional<std::string> key_line(const std::string& lookup_name, const game_header& header) {
    return format_entry_line(lookup_name, header.keys, header.settings);
}

int game_extractor::begin(const extract_name& name) {
    name_ = name;
    path_.clear();
    file_name_.clear();
    error_ = file_.open_in(folder_, ".kxlist");
    return error_;
}

int game_extractor::write(std::span<const uint8_t> data) {
    if (error_ == 0) {
        error_ = write_all(file_.fd(), data);
    }
    return error_;
}

int game_extractor::finish() {
    if (error_ != 0) {
        file_.discard();
        return error_;
    }
    std::string key = name_.stem + name_.extension;
    unsigned long& next = next_suffix_.try_emplace(key, 1).first->second;
    for (;; ++next) {
        file_name_ = numbered_name(name_, next);
        path_ = path_in_folder_shown(folder_, file_name_);
        int error = file_.commit_as_new(path_);
        if (error != EEXIST) {
            if (error == 0) {
                ++next;
            }
            return error;
        }
    }
}
