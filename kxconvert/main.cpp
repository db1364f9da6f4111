/*
 * Names the kxconvert program and its main function in one description.
 */
#include "kxconvert_run.hpp"
#include "program_entry.hpp"

const program_description this_program = {"kxconvert", 1, kxconvert_main};
