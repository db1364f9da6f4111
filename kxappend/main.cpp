/*
 * Defines the constant that ties the name "kxappend" to kxappend_main.
 */
#include "kxappend_run.hpp"
#include "program_entry.hpp"

const program_description this_program = {"kxappend", 1, kxappend_main};
