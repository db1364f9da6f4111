/*
 * Fills the constant that binds the name kxlist to its entry function, kxlist_main.
 */
#include "kxlist_run.hpp"
#include "program_entry.hpp"

const program_description this_program = {"kxlist", 2, kxlist_main};
