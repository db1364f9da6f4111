#pragma once

#include "gzip_unpack.hpp"

// Writes the usage text with the program name in it.
void print_usage(const char* program);

// The whole run of kxappend; returns the exit status.
int kxappend_main(int argc, char** argv);

// The same, for a build that cannot unpack gzip itself (the page): save states that were
// unpacked elsewhere and failed there fail so here, in kxappend's words.
int kxappend_run(int argc, char** argv, const unpack_failures& failed_elsewhere);
