#pragma once

#include <string>

#include "image_check.hpp"

// The lines kxlist prints, formatted by hand straight into the output's buffer: a listing of
// 65,535 records is mostly this.

// "cartridge: title ..., game code ..., maker ..., version N"
std::string cartridge_line(const cartridge_header& header);
const std::string& listing_header_line();
// One record: number, offset, type, length, name, key codes, settings. The name column keeps
// its width whatever the name holds: a byte outside printable ASCII shows there as "?", and the
// name's exact bytes follow at the end of the line, escaped. Written at `out`, which has room for
// record_line_room bytes; returns the line's end.
constexpr size_t record_line_room = 256;
char* format_record_line(const listed_record& record, char* out);
// Under a disc record, its catalogue, in at most catalogue_line_room bytes at `out`:
// "      disc title "ROCKS", boot option 3 (*EXEC), 2 files, 400 sectors"
constexpr size_t catalogue_line_room = 192;
char* format_catalogue_line(const dfs_catalogue& catalogue, char* out);
// After the records: the summary line, then the warnings, then the problems (at most
// max_problem_lines, then how many more).
std::string summary_line(const image_report& report);
std::string warning_line(const std::string& text);
std::string problem_lines(const image_report& report);
