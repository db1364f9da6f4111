#include "extraction.hpp"

#include <cstdio>

#include "file_io.hpp"
#include "printable_text.hpp"

namespace {

constexpr size_t list_flush_size = 64 * 1024;

std::string quoted_field(const std::array<uint8_t, game_name_size>& name) {
    std::string quoted = "\"";
    quoted += printable(std::string(name.begin(), name.end()));
    quoted += '"';
    return quoted;
}

}  // namespace

bool extraction::begin(const listed_record& record) {
    record_ = record;
    const game_header& header = record.header;
    if (header.type != game_type_disc_image && header.type != game_type_uef_state) {
        std::fprintf(stderr,
                     "%s: warning: record %zu is of unknown type %u: it is not extracted, and a "
                     "rebuild from games.txt leaves it out\n",
                     program_, record.number, header.type);
        return false;
    }
    if (!open_lists()) {
        return false;
    }
    plan_ = plan_rebuild(header, record.number);
    if (int error = games_.begin(plan_.file); error != 0) {
        fail("record " + std::to_string(record.number) + ", " + plan_.file.stem +
                 plan_.file.extension + ",",
             error);
        return false;
    }
    return true;
}

void extraction::write(std::span<const uint8_t> data) {
    games_.write(data);
}

std::optional<std::string> extraction::finish() {
    if (int error = games_.finish(); error != 0) {
        fail("record " + std::to_string(record_.number) + ", " + plan_.file.stem +
                 plan_.file.extension + ",",
             error);
        return std::nullopt;
    }
    const std::string& file = games_.file_name();
    const game_header& header = record_.header;
    argument_names rebuilt = rebuilt_names(file, plan_.bare);
    if (rebuilt.name != header.name) {
        std::string planned = plan_.file.stem + plan_.file.extension;
        std::string why = file == planned ? "no file name gives it"
                                          : "the name " + printable_path(planned) + " was taken";
        std::fprintf(stderr,
                     "%s: warning: record %zu: its name %s cannot come back (%s); rebuilt from "
                     "games.txt, it is %s\n",
                     program_, record_.number, quoted_field(header.name).c_str(), why.c_str(),
                     quoted_field(rebuilt.name).c_str());
    }
    add_to(list_pending_, list_, list_line(file, plan_.bare));
    if (auto keys = key_line(rebuilt.lookup_name, header)) {
        add_to(keys_pending_, keys_, *keys);
    } else if (!has_default_keys(header)) {
        std::fprintf(stderr,
                     "%s: warning: record %zu: kxkeys.cfg cannot give %s its keys and settings, "
                     "since a name there cannot hold a space; rebuilt from games.txt, it has the "
                     "default ones\n",
                     program_, record_.number, printable_path(file).c_str());
    }
    return games_.path();
}

bool extraction::open_lists() {
    if (lists_open_ || failed_) {
        return lists_open_;  // said once
    }
    if (int error = list_.begin({"games", ".txt"}); error != 0) {
        fail("games.txt", error);
        return false;
    }
    if (int error = keys_.begin({"kxkeys", ".cfg"}); error != 0) {
        fail("kxkeys.cfg", error);
        return false;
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
    pending.clear();
    return error == 0;
}

bool extraction::finish_lists(const char* rom) {
    if (failed_ || !open_lists()) {
        return false;  // a rebuild would lack a game: no lists
    }
    flush(list_pending_, list_);
    flush(keys_pending_, keys_);
    if (int error = list_.finish(); error != 0) {
        fail("games.txt", error);
        return false;
    }
    if (int error = keys_.finish(); error != 0) {
        fail("kxkeys.cfg", error);
        return false;
    }
    std::fprintf(stderr, "%s: to rebuild the image: kxappend -i %s -k %s -o NEW.gba @%s\n",
                 program_, rom != nullptr ? printable_path(rom).c_str() : "ROM",
                 printable_path(keys_.path()).c_str(), printable_path(list_.path()).c_str());
    return true;
}

void extraction::fail(const std::string& what, int error) {
    std::fprintf(stderr, "%s: cannot write %s in the folder %s: %s\n", program_,
                 printable_path(what).c_str(), printable_path(games_.folder()).c_str(),
                 error_text(error).c_str());
    failed_ = true;
}
