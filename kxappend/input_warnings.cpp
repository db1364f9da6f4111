/*
 * Prints findings as warnings, passing the name's length because a string_view need not end in
 * NUL.
 */
#include "input_warnings.hpp"

#include <cstdio>

void print_warnings(std::string_view file, const findings& found) {
    for (const finding& f : found) {
        std::fprintf(stderr, "kxappend: warning: %.*s: %s\n", static_cast<int>(file.size()),
                     file.data(), f.text.c_str());
    }
}
