#pragma once

// The shell every program runs in: the entry point (main, or on Windows wmain with the command
// line made UTF-8 and wildcards expanded as a shell would) hands the arguments to run_program,
// which does for each program what none should do on its own.

// What the shell needs to know of a program.
struct program_description {
    const char* name;    // begins the shell's own messages ("kxconvert: out of memory")
    int failure_status;  // the status of a run that could not do its job
    int (*run)(int argc, char** argv);
};

// Each program's main.cpp defines this.
extern const program_description this_program;

// Makes sure descriptors 0-2 are open (remembering which were closed), runs the program, and
// ends a run that ran out of memory with a message and the failure status, after everything
// it held (temporary files included) has been released. A run whose standard output or error
// could not be written ends with the failure status too.
int run_program(const program_description& program, int argc, char** argv);

// Flushes standard output and error; true when anything written to either was lost. A program
// checks this before it puts an output in place, since the messages belong to the run.
bool standard_streams_failed();

// Whether a program ends by waiting for Enter, so that its messages can be read before the
// console window closes: only when it was started in a console of its own (a double click, a
// drop on the program or a shortcut: no other process shares the console) and reads from that
// console. From cmd or PowerShell the console has two processes or more.
bool waits_for_enter(unsigned long processes_on_console, bool input_is_console);
