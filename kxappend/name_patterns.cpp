/*
 * Wraps the POSIX regcomp, regexec and regfree calls, so that a pattern is compiled once and then
 * tested against many names. A regexec error counts as no match.
 */
#include "name_patterns.hpp"

#include <stdexcept>

compiled_pattern::compiled_pattern(const char* pattern, int flags) {
    if (regcomp(&regex_, pattern, flags) != 0) {
        throw std::runtime_error(std::string("cannot compile pattern ") + pattern);
    }
}

compiled_pattern::~compiled_pattern() {
    regfree(&regex_);
}

bool compiled_pattern::matches(const char* text) const {
    return regexec(&regex_, text, 0, nullptr, 0) == 0;
}

long compiled_pattern::match_start(const char* text) const {
    regmatch_t match[1];
    if (regexec(&regex_, text, 1, match, 0) != 0) {
        return -1;
    }
    // A byte offset: for "/a/b.uef" the `name` pattern matches from the last slash, giving 2.
    return static_cast<long>(match[0].rm_so);
}

long count_file(long count, char* const* names, const compiled_pattern& pattern) {
    long matched = 0;
    for (long i = 0; i < count; ++i) {
        if (pattern.matches(names[i])) {
            ++matched;
        }
    }
    return matched;
}
