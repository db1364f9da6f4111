#pragma once

// Windows hands a program its command line as one text: the arguments are split by the
// program's start-up code, and wildcards are the program's to expand, as a shell does elsewhere.

#include <string>
#include <string_view>
#include <vector>

struct command_argument {
    std::string text;
    bool pattern = false;  // holds "*" or "?" outside double quotes
};

// A command line split as the C run-time splits it: blanks between arguments; double quotes
// group (and "" inside them is a quote); 2n backslashes before a quote are n and the quote acts,
// 2n+1 are n and a literal quote; other backslashes are themselves. The first argument, the
// program, takes quotes and no backslash rules.
std::vector<command_argument> split_command_line(std::string_view line);

// Whether `name` matches `pattern`: "*" any run of characters, "?" any one (a whole UTF-8
// character), the rest itself with A-Z in any case; a pattern ending in ".*" also matches the
// name without any extension ("a.*" matches "a"), as Windows matches.
bool matches_wildcard(std::string_view pattern, std::string_view name);

// The paths a pattern stands for: the entries of its folder whose (long) names match its last
// component, in byte order of the names, each written after the folder as typed; the pattern
// itself when nothing matches, or when its folder part holds a wildcard or cannot be listed.
std::vector<std::string> expand_wildcard(const std::string& pattern);
