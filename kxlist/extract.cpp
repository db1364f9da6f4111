#include "extract.hpp"

#include <cerrno>
#include <cstring>

#include "file_io.hpp"

namespace {

bool allowed(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != 0 && std::strchr("-_+.,=()!#&@~", c) != nullptr);
}

char fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ends_with_ignoring_case(const std::string& text, const std::string& tail) {
    if (text.size() <= tail.size()) {
        return false;  // the stem must keep at least one character
    }
    for (size_t i = 0; i < tail.size(); ++i) {
        if (fold(text[text.size() - tail.size() + i]) != fold(tail[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string safe_file_name(const std::string& game_name, size_t record_number) {
    std::string name;
    for (unsigned char c : game_name) {
        char kept = allowed(c) ? static_cast<char>(c) : '_';
        // A dot at the start, or after another dot, becomes "_": no hidden files, no "..".
        if (kept == '.' && (name.empty() || name.back() == '.'))
            kept = '_';
        name += kept;
    }
    if (!name.empty() && name.back() == '.') {
        name.back() = '_';  // or the extension's dot would make ".."
    }
    if (name.empty()) {
        name = "game-" + std::to_string(record_number);
    }
    return name;
}

extract_name extraction_name(const std::string& safe_name, const char* extension) {
    std::string dotted = std::string(".") + extension;
    if (ends_with_ignoring_case(safe_name, dotted)) {
        size_t stem = safe_name.size() - dotted.size();
        return {safe_name.substr(0, stem), safe_name.substr(stem)};
    }
    return {safe_name, dotted};
}

int game_extractor::begin(const extract_name& name) {
    name_ = name;
    path_.clear();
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
        path_ = folder_;
        path_.append("/").append(name_.stem);
        if (next > 1) {
            path_.append("-").append(std::to_string(next));
        }
        path_.append(name_.extension);
        int error = file_.commit_as_new(path_);
        if (error != EEXIST) {
            if (error == 0) {
                ++next;
            }
            return error;
        }
    }
}
