/*
 * Turns the records of an image into separate files and builds two text lists from which the image
 * can be rebuilt. read_ahead goes first and looks at headers alone, filling only_names_, which
 * begin consults when it settles a record's candidate names. Then begin, write and finish handle
 * one record at a time, the last two only after begin has returned true. finish collects the list
 * lines in two memory buffers that are flushed in blocks, and finish_lists writes what remains.
 * Record and list failures become messages for the caller, while missing_ and written_ decide at
 * the end whether the lists are worth having.
 */
#include "extraction.hpp"

#include <algorithm>

#include "file_io.hpp"
#include "printable_text.hpp"
#include "windows_names.hpp"

namespace {

// Each list has its own buffer, written out once it reaches this size, so a buffer can exceed it
// by at most the text added last.
constexpr size_t list_flush_size = 64 * 1024;

std::string quoted_field(const std::array<uint8_t, game_name_size>& name) {
    std::string quoted = "\"";
    // The whole fixed-size field goes to printable, any zero bytes in it included, because the
    // string is built from the array's bounds and not from a terminator.
    quoted += printable(std::string(name.begin(), name.end()));
    quoted += '"';
    return quoted;
}

std::string file_name_of(const extract_name& name) {
    return name.stem + name.extension;
}

// A path of the rebuild hint as the person's shell takes it: escaped, then quoted if need be.
std::string hint_word(const std::string& text) {
    std::string shown = printable_path(text);
    return console_shell_here() == console_shell::cmd ? quoted_for_cmd(shown)
                                                      : quoted_for_sh(shown);
}

// "record 4" or "records 2, 5 and 9".
std::string records_named(const std::vector<size_t>& numbers) {
    std::string text = numbers.size() == 1 ? "record " : "records ";
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) {
            // With two numbers the first separator is already " and ", since i + 1 is 2 at i = 1;
            // a comma needs at least three.
            text += i + 1 == numbers.size() ? " and " : ", ";
        }
        text += std::to_string(numbers[i]);
    }
    return text;
}

// The names a record comes back by, best first, that are no alternative spellings.
std::vector<extract_name> plain_names(const way_back& back) {
    // Can come back empty: begin then falls back on the nearest name, and foresee records nothing.
    std::vector<extract_name> names;
    for (const file_spelling& spelling : back.exact) {
        if (!spelling.alternative) {
            names.push_back({spelling.stem, spelling.extension});
        }
    }
    return names;
}

}  // namespace

int extraction::read_ahead(int image_fd, uint64_t image_size, uint64_t rom_size) {
    uint64_t at = rom_size;
    // The first test keeps the unsigned subtraction from wrapping when `at` has passed the end, as
    // when rom_size is larger than the image. Numbers start at 1 as in the scan, which leaves 0
    // free to mean "no record" in begin.
    for (size_t number = 1; at <= image_size && image_size - at >= game_header_size; ++number) {
        game_header_bytes bytes;
        io_result got = read_full_at(image_fd, bytes, at);
        // The loop condition has established that a whole header lies within image_size, so a
        // short read is reported as an I/O error and not taken for the end of the records.
        if (got.error != 0 || got.count != bytes.size()) {
            return got.error != 0 ? got.error : EIO;
        }
        game_header header = decode_game_header(bytes);
        if (header.length > image_size - at - game_header_size) {
            break;  // the scan lists no record past this one
        }
        if (header.type == game_type_uef_state) {
            foresee(header, number);
        }
        // The offset is taken from rom_size, not from the start of the image, because alignment
        // counts from the first record.
        at += record_bytes(at - rom_size, header.length);
    }
    return rewind_to_start(image_fd);
}

void extraction::foresee(const game_header& header, size_t number) {
    std::vector<extract_name> names =
        plain_names(way_back_for(header, number, file_place::any_system));
    if (names.size() == 1) {
        // try_emplace keeps the entry already there, so when two save states depend on the same
        // name the earlier record stays its owner.
        only_names_.try_emplace(fold_case(file_name_of(names.front())), number);
    }
}

bool extraction::begin(const listed_record& record, extraction_messages& said) {
    record_ = record;
    const game_header& header = record.header;
    // Such a record is not added to missing_, so by itself it does not make finish_lists return
    // false.
    if (header.type != game_type_disc_image && header.type != game_type_uef_state) {
        said.push_back({true, "record " + std::to_string(record.number) + " is of unknown type " +
                                  std::to_string(header.type) +
                                  ": it is not extracted, and a rebuild from games.txt leaves "
                                  "it out"});
        return false;
    }
    // A failure to open the lists is remembered, so from then on every record is refused here and
    // no game is written without a list to name it.
    if (!open_lists(said)) {
        return false;
    }
    // The names kxappend gives back this record's by, in a folder any system may read; the
    // nearest safe one when there is none.
    way_back back = way_back_for(header, record.number, file_place::any_system);
    names_ = plain_names(back);
    // names_ must hold at least one name from here on: finish and record_failed both call
    // names_.front().
    if (names_.empty()) {
        names_.push_back({back.nearest.stem, back.nearest.extension});
    }
    bare_ = back.nearest.bare;  // a bare name is its record's only one
    // A record with a name to spare leaves another record's only one to it; the first name is
    // still the one numbered when all the others are taken.
    spared_for_ = 0;
    if (names_.size() > 1) {
        auto owner = [this](const extract_name& name) {
            auto found = only_names_.find(fold_case(file_name_of(name)));
            return found == only_names_.end() ? size_t{0} : found->second;
        };
        // Say this record can be A or B. If A is the only name of record 5, spared_for_ becomes 5
        // and A stays in front, flagged to games_.begin; if B is record 5's, B is erased below.
        // This record cannot be the owner itself, since foresee enters only records with exactly
        // one plain name.
        spared_for_ = owner(names_.front());
        names_.erase(std::remove_if(names_.begin() + 1, names_.end(),
                                    [&](const extract_name& name) { return owner(name) != 0; }),
                     names_.end());
    }
    if (int error = games_.begin(names_, spared_for_ != 0); error != 0) {
        record_failed(error, said);
        return false;
    }
    return true;
}

void extraction::write(std::span<const uint8_t> data) {
    games_.write(data);
}

std::optional<std::string> extraction::finish(extraction_messages& said) {
    if (int error = games_.finish(); error != 0) {
        record_failed(error, said);
        return std::nullopt;
    }
    // Counted only once the game is in place, so finish_lists can tell whether there is anything
    // to rebuild from.
    ++written_;
    const std::string& file = games_.file_name();
    const game_header& header = record_.header;
    const std::string line = bare_ ? file : "./" + file;
    // Works out the names that the list line will yield, from the file name actually obtained,
    // which may differ from the planned one. Comparing the result with the header shows whether
    // the recorded name survives.
    argument_names rebuilt = names_of(line, is_path_separator);
    if (rebuilt.name != header.name) {
        std::string planned = file_name_of(names_.front());
        std::string why = "no file name gives it";
        if (file != planned) {
            // The device name is tested first, so it is the reason given even when the name is
            // also left to another record.
            why = !windows_device_name(planned).empty()
                      ? "the name " + printable_path(planned) + " is a device's on Windows"
                  : spared_for_ != 0 ? "the name " + printable_path(planned) + " is record " +
                                           std::to_string(spared_for_) + "'s"
                                     : "the name " + printable_path(planned) + " was taken";
        }
        said.push_back({true, "record " + std::to_string(record_.number) + ": its name " +
                                  quoted_field(header.name) + " cannot come back (" + why +
                                  "); rebuilt from games.txt, it is " +
                                  quoted_field(rebuilt.name)});
    }
    // A bare name is quoted in the list: kxappend then knows that the name keeps its extension
    // on purpose, and gives no hint about it.
    add_to(list_pending_, list_, bare_ ? '"' + line + '"' : line);
    // Keyed by the lookup name derived from the list line, not by the recorded name, so the entry
    // still matches when the game had to take another name.
    if (auto keys = key_line(rebuilt.lookup_name, header)) {
        // When no line can be made but the record has default keys, nothing is said: the rebuild
        // gives it those anyway.
        add_to(keys_pending_, keys_, *keys);
    } else if (!has_default_keys(header)) {
        said.push_back({true, "record " + std::to_string(record_.number) +
                                  ": kxkeys.cfg cannot give " + printable_path(file) +
                                  " its keys and settings, since a name there cannot hold a "
                                  "space; rebuilt from games.txt, it has the default ones"});
    }
    return games_.path();
}

bool extraction::open_lists(extraction_messages& said) {
    // Runs before each record and again in finish_lists, so an image without records still gets
    // its lists, and a failure is reported once.
    if (lists_open_ || lists_failed_) {
        return lists_open_;  // said once
    }
    for (auto [file, name] : {std::pair{&list_, extract_name{"games", ".txt"}},
                              std::pair{&keys_, extract_name{"kxkeys", ".cfg"}}}) {
        if (int error = file->begin(name); error != 0) {
            said.push_back(cannot_write(file_name_of(name), error));
            lists_failed_ = true;
            return false;
        }
    }
    keys_pending_ = "# Keys and settings of the games in games.txt, as the image recorded them\n";
    lists_open_ = true;
    return true;
}

void extraction::add_to(std::string& pending, game_extractor& file, const std::string& line) {
    pending += line;
    pending += '\n';
    if (pending.size() >= list_flush_size) {
        flush(pending, file);
    }
}

bool extraction::flush(std::string& pending, game_extractor& file) {
    int error =
        file.write(std::span(reinterpret_cast<const uint8_t*>(pending.data()), pending.size()));
    // Emptied whether or not the write succeeded, so the buffer does not keep growing after an
    // error.
    pending.clear();
    return error == 0;
}

bool extraction::finish_lists(const char* rom, extraction_messages& said) {
    if (!open_lists(said)) {
        return false;
    }
    // With no records at all missing_ is empty, and the lists are still written: games.txt without
    // lines and kxkeys.cfg with its heading.
    if (!missing_.empty() && written_ == 0) {
        return false;  // no game to rebuild from: no lists
    }
    flush(list_pending_, list_);
    flush(keys_pending_, keys_);
    for (auto [file, name] : {std::pair{&list_, "games.txt"}, std::pair{&keys_, "kxkeys.cfg"}}) {
        if (int error = file->finish(); error != 0) {
            said.push_back(cannot_write(name, error));
            return false;
        }
    }
    if (!missing_.empty()) {
        said.push_back({false, printable_path(list_.file_name()) + " and " +
                                   printable_path(keys_.file_name()) + " leave out " +
                                   records_named(missing_) +
                                   ", which could not be written: a rebuild from them lacks " +
                                   (missing_.size() == 1 ? "that game" : "those games")});
    }
    // The "@" is joined to the path before quoting, so the shell passes both as one word. Without
    // a known path, the placeholder ROM stands unquoted.
    said.push_back({false, "to rebuild the image: kxappend -i " +
                               (rom != nullptr ? hint_word(rom) : std::string("ROM")) + " -k " +
                               hint_word(keys_.path()) + " -o NEW.gba " +
                               hint_word("@" + list_.path())});
    // False when a record failed, even though the lists and the hint were produced for the others.
    return missing_.empty();
}

extraction_message extraction::cannot_write(const std::string& what, int error) const {
    return {false, "cannot write " + printable_path(what) + " in the folder " +
                       printable_path(games_.folder()) + ": " + error_text(error)};
}

void extraction::record_failed(int error, extraction_messages& said) {
    // The trailing comma closes the aside in the sentence: "cannot write record 4, NAME, in the
    // folder ...".
    said.push_back(cannot_write(
        "record " + std::to_string(record_.number) + ", " + file_name_of(names_.front()) + ",",
        error));
    missing_.push_back(record_.number);
}
