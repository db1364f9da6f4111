/*
 * Passes the arguments unconverted to run_program, whose result becomes the exit status.
 */
#include "program_entry.hpp"

int main(int argc, char** argv) {
    return run_program(this_program, argc, argv);
}
