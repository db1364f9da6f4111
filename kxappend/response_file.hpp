#pragma once

#include <string>
#include <string_view>
#include <vector>

// The lines of a response file, each the path of a game (or of a folder of games), read from the
// file's bytes alone.
struct response_line {
    size_t number = 0;  // counted from 1
    std::string path;
    bool quoted = false;  // written in double quotes
};

struct response_text {
    std::vector<response_line> lines;  // blank lines left out
    // Why the file was not read as a list, with the line where that was found; empty when it was.
    std::string refusal;
    size_t refused_line = 0;
};

// The text is UTF-8 (a byte order mark at its start skipped) or UTF-16 with its byte order
// mark, as Notepad's "Unicode" and PowerShell's ">" save it; lines end at LF or CRLF. A line is
// taken without the blanks around it, and without the double quotes around it when it has them
// (Explorer's "Copy as path"; a bare name in quotes keeps its extension on purpose). Text in
// another encoding is refused at its first line that is not UTF-8.
response_text response_lines(std::string_view bytes);
