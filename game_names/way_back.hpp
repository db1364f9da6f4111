#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "game_header.hpp"
#include "name_patterns.hpp"
#include "strip_filename.hpp"

// The way back from a stored record to a file name: the names under which a record's game can
// be given to kxappend again so that it stores the same name field and kind. kxlist -x writes
// its games and games.txt by them; the page names the games of an image it opens by them.

// A file name made from a game's name, which comes from the image and so is outside input.
// Printable ASCII and well-formed UTF-8 survive, save the bytes a file name cannot hold on
// Windows or Linux (/ \ : * ? " < > |), which become "_" as any other byte does; no name begins
// with a dot and no ".." remains, so the name can never reach outside the folder. An empty name
// becomes "game-NUMBER".
std::string safe_file_name(const std::string& game_name, size_t record_number);

// Where the files are to be named: in a folder that Linux or Windows may read (a name both take,
// with both systems' separators, no device's name), or in the page's memory, where any name
// without a "/" is a file's and "/" alone separates folders.
enum class file_place { any_system, page_memory };

// One file name for a record's game, and how the line that gives it to kxappend spells it.
struct file_spelling {
    std::string stem;       // what a numbered suffix follows: "ROCKS"
    std::string extension;  // ".ssd", ".uefstate", "_SSD"...; a bare name's last four bytes
    // The line is the file name alone ("Elite.ssd", stored whole and zero-padded); otherwise
    // it is the file in a folder ("./ROCKS.ssd", stored without its extension, space-padded).
    bool bare = false;
    // In capitals, or with the extension's dot as another byte ("_ssd"): a spelling that only
    // serves to give the game a lookup name of its own. A folder of games to keep holds none.
    bool alternative = false;

    std::string file_name() const { return stem + extension; }
    // The line of games.txt: the file name alone, or after "./".
    std::string line() const { return bare ? file_name() : "./" + file_name(); }
};

struct way_back {
    // The spellings that kxappend turns back into the record's name field and kind, best first:
    // the kind's own extension (".uef", then ".uefstate", for a save state), then the
    // alternatives. None when no file name gives the name back.
    std::vector<file_spelling> exact;
    // The first exact spelling that is no alternative or, without one, the nearest safe name:
    // what a taken name is numbered from.
    file_spelling nearest;
};
way_back way_back_for(const game_header& header, size_t record_number, file_place place);

// The name a taken file name is numbered to: "NAME-2.ssd" for 2. Where the name's first part is
// a device's on Windows whatever follows it ("COM3.txt..."), the number goes straight after that
// part ("COM3-2.txt.ssd"), since no number at the end could make the name a file's.
std::string numbered_file_name(std::string_view stem, std::string_view extension,
                               unsigned long number);
