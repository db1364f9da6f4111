/*
 * Turns one command-line text into arguments and a wildcard pattern into the paths it matches.
 * Splitting drops the quotes, so each argument carries a flag telling whether a wildcard stood
 * outside them; the caller needs it to decide on expansion. Expansion lists one folder and tests
 * each entry's name against the last path component, with a matcher that steps over whole UTF-8
 * characters.
 */
#include "command_line.hpp"

#include <algorithm>

#include "file_io.hpp"
#include "name_patterns.hpp"

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

bool is_wildcard(char c) {
    return c == '*' || c == '?';
}

bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}

// The program's name: up to the first blank outside quotes, quotes dropped.
size_t split_program(std::string_view line, command_argument& program) {
    bool quoted = false;
    size_t i = 0;
    for (; i < line.size() && (quoted || !is_blank(line[i])); ++i) {
        if (line[i] == '"') {
            quoted = !quoted;
        } else {
            program.text += line[i];
        }
    }
    return i;
}

// Goes back only to the latest "*", letting it take one more character after each mismatch, so no
// recursion is needed. For "a*bc" and "abbc", the star first takes nothing and "c" fails against
// the second "b"; the star then takes the first "b" and the rest matches.
bool glob_match(std::string_view pattern, std::string_view name) {
    size_t p = 0;
    size_t n = 0;
    size_t star = std::string_view::npos;  // where the last "*" stood, to retry after it
    size_t resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            ++n;
            while (n < name.size() && is_continuation(name[n])) {
                ++n;
            }
        } else if (p < pattern.size() && fold_letter(pattern[p]) == fold_letter(name[n])) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            // Moves on by a whole character, so that a "?" after the star never starts inside one.
            do {
                ++resume;
            } while (resume < name.size() && is_continuation(name[resume]));
            n = resume;
        } else {
            return false;
        }
    }
    // Stars left over match the empty rest of the name.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

}  // namespace

std::vector<command_argument> split_command_line(std::string_view line) {
    std::vector<command_argument> arguments;
    command_argument program;
    size_t i = split_program(line, program);
    arguments.push_back(std::move(program));
    for (;;) {
        while (i < line.size() && is_blank(line[i])) {
            ++i;
        }
        if (i == line.size()) {
            return arguments;
        }
        // Made only at a non-blank, so trailing blanks add no argument while a bare pair of quotes
        // adds an empty one.
        command_argument argument;
        bool quoted = false;
        while (i < line.size() && (quoted || !is_blank(line[i]))) {
            size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == '"') {
                // Three backslashes and a quote give one backslash and a literal quote; two give
                // one backslash, and the quote opens or closes a group.
                argument.text.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument.text += '"';
                } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    argument.text += '"';
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
                continue;
            }
            argument.text.append(backslashes, '\\');
            // The backslashes may have ended the argument or the line, so this is checked again
            // before line[i] is read.
            if (i == line.size() || (!quoted && is_blank(line[i]))) {
                break;
            }
            argument.pattern = argument.pattern || (!quoted && is_wildcard(line[i]));
            argument.text += line[i++];
        }
        arguments.push_back(std::move(argument));
    }
}

bool matches_wildcard(std::string_view pattern, std::string_view name) {
    if (glob_match(pattern, name)) {
        return true;
    }
    // For "a.*" and "a" the first match fails for want of a dot, and "a" alone is then tried. A
    // name with a dot never gets this second try.
    return pattern.ends_with(".*") && name.find('.') == std::string_view::npos &&
           glob_match(pattern.substr(0, pattern.size() - 2), name);
}

std::vector<std::string> expand_wildcard(const std::string& pattern) {
    size_t separator = last_separator(pattern);
    size_t folder_size = separator == std::string::npos ? 0 : separator + 1;
    if (folder_size == 0 && pattern.size() >= 2 && pattern[1] == ':') {
        folder_size = 2;  // "C:*.ssd": the drive's own folder
    }
    std::string folder = pattern.substr(0, folder_size);
    std::string_view leaf = std::string_view(pattern).substr(folder_size);
    std::vector<std::string> paths;
    std::vector<folder_entry> entries;
    // With no folder typed, "." is listed but the prefix stays empty, so the results carry no
    // "./".
    if (std::any_of(folder.begin(), folder.end(), is_wildcard) ||
        list_folder(folder.empty() ? "." : folder, entries) != 0) {
        return {pattern};
    }
    std::vector<std::string> names;
    for (folder_entry& entry : entries) {
        if (matches_wildcard(leaf, entry.name)) {
            names.push_back(std::move(entry.name));
        }
    }
    if (names.empty()) {
        return {pattern};
    }
    // list_folder promises no order, so sorting keeps the result the same from run to run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        paths.push_back(folder + name);
    }
    return paths;
}
