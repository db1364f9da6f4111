#include "extract.hpp"

#include <cerrno>

#include "file_io.hpp"
#include "keycfg_format.hpp"
#include "windows_names.hpp"

namespace {

// "NAME.ssd" for the first, "NAME-2.ssd" for the second.
std::string numbered_name(const extract_name& name, unsigned long number) {
    return number <= 1 ? name.stem + name.extension
                       : numbered_file_name(name.stem, name.extension, number);
}

}  // namespace

std::optional<std::string> key_line(const std::string& lookup_name, const game_header& header) {
    return format_entry_line(lookup_name, header.keys, header.settings);
}

int game_extractor::begin(std::span<const extract_name> names) {
    names_.assign(names.begin(), names.end());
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
    // Puts the file under `name` unless that is taken: 0, EEXIST or another errno.
    auto place = [this](std::string name) {
        if (!windows_device_name(name).empty()) {
            return EEXIST;  // a device's name on Windows is never a game's, wherever it is written
        }
        file_name_ = std::move(name);
        path_ = path_in_folder(folder_, file_name_);
        return file_.commit_as_new(path_);
    };
    const extract_name& first = names_.front();
    unsigned long& next = next_suffix_.try_emplace(first.stem + first.extension, 1).first->second;
    if (next == 1) {
        int error = place(numbered_name(first, 1));
        if (error != EEXIST) {
            next = error == 0 ? 2 : 1;
            return error;
        }
        next = 2;
    }
    for (size_t i = 1; i < names_.size(); ++i) {
        if (int error = place(names_[i].stem + names_[i].extension); error != EEXIST) {
            return error;
        }
    }
    for (;; ++next) {
        int error = place(numbered_name(first, next));
        if (error != EEXIST) {
            if (error == 0) {
                ++next;
            }
            return error;
        }
    }
}
