#pragma once

// Each program defines this; the file layer's entry point calls it with the command line as
// UTF-8 strings (on Windows from the wide command line, wildcards expanded by the start-up
// code, as a shell would have done).
int program_main(int argc, char** argv);
