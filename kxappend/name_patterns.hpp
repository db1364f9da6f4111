#pragma once

#include <regex.h>

#include <string>

// One compiled POSIX regular expression, released when it goes out of scope.
class compiled_pattern {
  public:
    // Throws std::runtime_error when the pattern does not compile.
    compiled_pattern(const char* pattern, int flags);
    ~compiled_pattern();
    compiled_pattern(const compiled_pattern&) = delete;
    compiled_pattern& operator=(const compiled_pattern&) = delete;

    bool matches(const char* text) const;
    // Start of the leftmost match, or -1 when there is none.
    long match_start(const char* text) const;

  private:
    regex_t regex_;
};

// The patterns of one run, compiled once. Matching ignores case for A to Z only (no locale set).
struct name_patterns {
    // Kind patterns, basic syntax: "." is the wildcard, so "gameuef" is a UEF name.
    compiled_pattern uef{".uef$", REG_ICASE | REG_NOSUB};
    compiled_pattern ssd{".ssd$", REG_ICASE | REG_NOSUB};
    // Game name pattern, extended syntax; its match start gives the lookup name.
    compiled_pattern name{"/[^/]+.(uef|ssd)$", REG_EXTENDED | REG_ICASE};
};

// How many of the first `count` names match `pattern`.
long count_file(long count, char* const* names, const compiled_pattern& pattern);
