// The programs' own code, callable from the page's script: one entry that runs a program with
// its command line, as a shell would, one that tells what kxappend would make of the game list
// (page_plan.cpp), and one that tells what an existing image holds, to open it for editing. The
// two answer in JSON, so that every name, kind, size and key the page shows is this code's, not
// the script's.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "archive_games.hpp"
#include "atomic_output.hpp"
#include "descriptor_source.hpp"
#include "file_io.hpp"
#include "game_argument.hpp"
#include "game_header.hpp"
#include "game_loader.hpp"
#include "image_check.hpp"
#include "image_shape.hpp"
#include "keycfg_format.hpp"
#include "kxappend_run.hpp"
#include "kxconvert_run.hpp"
#include "kxlist_run.hpp"
#include "name_patterns.hpp"
#include "page_answer.hpp"
#include "printable_text.hpp"
#include "program_entry.hpp"
#include "state_loading.hpp"
#include "uef_trim.hpp"
#include "way_back.hpp"

using namespace page;

extern "C" EMSCRIPTEN_KEEPALIVE int kx_run(int argc, char** argv) {
    static const program_description programs[] = {
        {"kxappend", 1, kxappend_main},
        {"kxconvert", 1, kxconvert_main},
        {"kxlist", 2, kxlist_main},
    };
    int status = 2;
    for (const program_description& program : programs) {
        if (argc > 0 && std::strcmp(argv[0], program.name) == 0) {
            status = run_program(program, argc, argv);
        }
    }
    // Everything a run printed reaches the page before the next one starts.
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}

namespace {

struct opened_record {
    listed_record record;
    std::vector<uint8_t> state;  // a save state's data, to check that it trims to itself
};

class record_collector : public scan_visitor {
  public:
    bool record_found(const listed_record& record) override {
        records.push_back({record, {}});
        keep_ = record.header.type == game_type_uef_state;
        return keep_;
    }
    void record_data(std::span<const uint8_t> data) override {
        if (keep_) {
            records.back().state.insert(records.back().state.end(), data.begin(), data.end());
        }
    }
    void record_done() override { keep_ = false; }
    void warning_found(const std::string& text) override { warnings.push_back(text); }
    std::vector<opened_record> records;
    std::vector<std::string> warnings;

  private:
    bool keep_ = false;
};

// A file name that kxappend, given it in a folder of its own, turns back into exactly this
// record's name field, with a lookup name that no earlier record of the image took (so each can
// keep keys of its own) and no second one (which could find another record's keys). Empty when
// there is none.
std::string leaf_for(const way_back& back, std::vector<std::string>& taken) {
    for (const file_spelling& spelling : back.exact) {
        // The page gives every game in a folder; a ".uefstate" name's lookup falls back to the
        // ".uef" one, which may be another record's.
        if (spelling.bare || matches_uefstate_kind(spelling.file_name())) {
            continue;
        }
        std::string lookup = spelling.file_name();  // a file's in a folder is its own name
        if (std::find(taken.begin(), taken.end(), lookup) == taken.end()) {
            taken.push_back(lookup);
            return lookup;
        }
    }
    return {};
}

void open_answer(json& out, int, char** argv) {
    opened_file image = open_regular_file(argv[0]);
    if (image.error != 0) {
        out.key("error").string("the image cannot be read");
        return;
    }
    uint64_t rom_size = 0;
    opened_file rom;
    std::string rom_path = argv[1];
    if (!rom_path.empty()) {
        rom = open_regular_file(rom_path);
        if (rom.error != 0) {
            out.key("error").string("the ROM cannot be read");
            return;
        }
        rom_size = rom.size;
    } else {
        rom_size = size_argument(argv[2]);
    }
    descriptor_source image_source(image.fd.get());
    descriptor_source rom_source(rom.fd.get());
    record_collector collector;
    image_report report;
    scan_failure failure =
        scan_image(image_source, image.size, rom_size, rom_path.empty() ? nullptr : &rom_source,
                   rom_path, collector, report);
    if (failure.failed()) {
        out.key("error").string(failure.in_rom ? "the ROM ended early or cannot be read"
                                               : "the image ended early or cannot be read");
        return;
    }
    out.key("rom_size").number(rom_size);
    out.key("problems").strings(report.problems);
    out.key("warnings").strings(collector.warnings);

    std::vector<std::string> taken;
    out.key("records").open('[');
    for (const opened_record& opened : collector.records) {
        const game_header& header = opened.record.header;
        if (header.type != game_type_disc_image && header.type != game_type_uef_state) {
            continue;
        }
        way_back back = way_back_for(header, opened.record.number, file_place::page_memory);
        std::string leaf = leaf_for(back, taken);
        std::string reason;
        if (leaf.empty()) {
            leaf = back.nearest.file_name();
            reason = "its stored name \"" + printable(header_name(header)) +
                     "\" cannot be made from a file name";
        } else if (!name_can_be_written(leaf) && !has_default_keys(header)) {
            reason = "its name holds a space, so its keys cannot be written into a key file";
        } else if (header.type == game_type_uef_state) {
            std::vector<uint8_t> again = opened.state;
            if (!trim_uef_bytes(again) || again != opened.state) {
                reason = "its save state would be trimmed again to other bytes";
            }
        }
        out.open('{');
        out.key("number").number(opened.record.number);
        out.key("kind").string(header.type == game_type_uef_state ? "uef" : "ssd");
        out.key("name").string(printable(trimmed_name(header)));
        out.key("offset").number(opened.record.data_offset);
        out.key("length").number(header.length);
        out.key("leaf").string(leaf);
        out.key("keys").string(key_fields_text(header));
        out.key("same_again").boolean(reason.empty());
        out.key("reason").string(reason);
        out.close('}');
    }
    out.close(']');
}

// Keys typed for a game (argv[0]) over the keys it has now (argv[1], as key_fields_text writes
// them): the keys it gets, written as kxlist shows them, the settings not typed kept from what
// it has; or why the text is refused.
void typed_keys_answer(json& out, int, char** argv) {
    typed_key_fields typed = read_typed_key_fields(argv[0]);
    if (!typed.reason.empty()) {
        out.key("error").string(typed.reason);
        return;
    }
    typed_key_fields now = read_typed_key_fields(argv[1]);
    game_header header = default_header;
    for (size_t i = 0; i < game_key_count; ++i) {
        header.keys[i] = typed.keys[i];
    }
    for (size_t i = 0; i < game_setting_count; ++i) {
        header.settings[i] = i < typed.settings_read ? typed.settings[i]
                             : now.reason.empty()    ? now.settings[i]
                                                     : default_header.settings[i];
    }
    out.key("keys").string(key_fields_text(header));
}

// Where the ROM may end in the file at argv[0], for it to be a game image, by kxappend's rule
// for a game image given as its ROM: none for a ROM.
void image_shape_answer(json& out, int, char** argv) {
    opened_file file = open_regular_file(argv[0]);
    if (file.error != 0) {
        out.key("error").string("the file cannot be read");
        return;
    }
    image_shape_scan shape(file.size);
    std::vector<uint8_t> piece(1 << 20);
    for (uint64_t done = 0; done < file.size;) {
        io_result got = read_full(file.fd.get(), piece);
        if (got.error != 0 || got.count == 0) {
            out.key("error").string("the file cannot be read");
            return;
        }
        shape.feed(std::span<const uint8_t>(piece).first(got.count));
        done += got.count;
    }
    out.key("rom_sizes").open('[');
    for (uint64_t size : shape.rom_sizes()) {
        out.number(size);
    }
    out.close(']');
}

// The games of the zip archive at argv[0], as kxappend takes them from it, each written into a
// folder of its own under argv[1] ("1/Elite.ssd", "2/maze.uef") with its member's bytes
// unpacked: the page lists them as games of their own. What the archive leaves out, in
// kxappend's words; why the archive or a member cannot be read. A folder at argv[0] gives its
// games by kxappend's folder rule: its own game files by their paths, its archives' games
// unpacked.
void archive_answer(json& out, int, char** argv) {
    std::string archive = argv[0];
    std::string folder = argv[1];
    char* arguments[] = {argv[0]};
    game_list list = expand_file_arguments(arguments);
    if (list.failure) {
        out.key("error").string(list.failure->what);
        return;
    }
    state_buffers buffers;
    out.key("games").open('[');
    for (size_t i = 0; i < list.games.size(); ++i) {
        const archived_game* archived = archived_game_at(list.archives, i);
        if (archived == nullptr) {
            if (list.games[i].path != archive) {
                out.open('{');
                out.key("leaf").string(list.games[i].lookup_name);
                out.key("path").string(list.games[i].path);
                out.close('}');
            }
            continue;
        }
        out.open('{');
        std::optional<data_problem> problem = archived->failure;
        if (!problem) {
            problem = load_archived_game(list.archives, *archived, buffers);
        }
        const std::string& leaf = list.games[i].lookup_name;
        out.key("leaf").string(leaf);
        if (problem) {
            out.key("error").string(describe(*problem));
        } else {
            std::string place = folder + "/" + std::to_string(i + 1);
            std::string path = place + "/" + leaf;
            atomic_output file;
            bool written = create_folders(place) == 0 && file.open_beside(path, ".kxweb") == 0 &&
                           write_all(file.fd(), buffers.file) == 0 && file.commit() == 0;
            out.key(written ? "path" : "error")
                .string(written ? path : "the page's memory is full");
        }
        out.close('}');
    }
    out.close(']');
    std::vector<std::string> left_out;
    for (const left_out_files& files : list.left_out) {
        left_out.push_back(left_out_sentence(files));
    }
    out.key("left_out").strings(left_out);
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE const char* kx_archive(int argc, char** argv) {
    return object_answer(argc, argv, 2, archive_answer);
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* kx_image_shape(int argc, char** argv) {
    return object_answer(argc, argv, 1, image_shape_answer);
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* kx_typed_keys(int argc, char** argv) {
    return object_answer(argc, argv, 2, typed_keys_answer);
}

// The games of an existing image, so that the page can list them for editing: argv is the
// image's path and then the ROM's path or, with an empty ROM path, the ROM's size. For each disc
// or save-state record: where its data lies, a file name that gives its name back, its keys, and
// whether a build gives back its record exactly (and why not).
extern "C" EMSCRIPTEN_KEEPALIVE const char* kx_open(int argc, char** argv) {
    return object_answer(argc, argv, 3, open_answer);
}

int main() {
    return 0;
}
