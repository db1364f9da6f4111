#pragma once

// Writes the usage text with the program name in it.
void print_usage(const char* program);

// The whole run of kxappend; returns the exit status.
int kxappend_main(int argc, char** argv);
