/*
 * Formats key lines and places extracted games in a folder under names not yet in use. A game
 * passes through begin(), write() and finish() in that order; an error stays in error_, so later
 * writes do nothing and finish() discards the file and returns it. The record of taken names
 * outlives a single game, which spares later games of the same name the tries already made.
 */
#include "extract.hpp"

#include <cerrno>

#include "file_io.hpp"
#include "keycfg_format.hpp"
#include "windows_names.hpp"

std::optional<std::string> key_line(const std::string& lookup_name, const game_header& header) {
    return format_entry_line(lookup_name, header.keys, header.settings);
}

int game_extractor::begin(std::span<const extract_name> names, bool first_spared) {
    names_.assign(names.begin(), names.end());
    first_spared_ = first_spared;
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
        // Both are set before the attempt, so they tell where the game went only once finish() has
        // returned 0.
        file_name_ = std::move(name);
        path_ = path_in_folder(folder_, file_name_);
        return file_.commit_as_new(path_);
    };
    const extract_name& first = names_.front();
    name_taken& taken = taken_[first.stem + first.extension];
    if (!taken.plain && !first_spared_) {
        int error = place(first.stem + first.extension);
        if (error != EEXIST) {
            taken.plain = error == 0;
            return error;
        }
        // Reached only on EEXIST; later games of this name then skip the plain name at once.
        taken.plain = true;
    }
    // Success and real errors both end the search; only EEXIST moves on to the next name.
    for (size_t i = 1; i < names_.size(); ++i) {
        if (int error = place(names_[i].stem + names_[i].extension); error != EEXIST) {
            return error;
        }
    }
    for (;; ++taken.next) {
        int error = place(numbered_file_name(first.stem, first.extension, taken.next));
        if (error != EEXIST) {
            if (error == 0) {
                // The suffix just used is taken as well: after NAME-2.ssd, the next search starts
                // at NAME-3.ssd.
                ++taken.next;
            }
            return error;
        }
    }
}
