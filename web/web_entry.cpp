// The programs' own run functions, callable from the page's script: one entry that takes the
// program's name and its command line, as a shell would run it.
#include <emscripten/emscripten.h>

#include <cstdio>
#include <cstring>

#include "kxappend_run.hpp"
#include "kxconvert_run.hpp"
#include "kxlist_run.hpp"
#include "program_entry.hpp"

extern "C" EMSCRIPTEN_KEEPALIVE int kx_run(int argc, char** argv) {
    static const program_description programs[] = {
        {"kxappend", 1, kxappend_main},
        {"kxconvert", 1, kxconvert_main},
        {"kxlist", 2, kxlist_main},
    };
    int status = 2;
    for (const program_description& program : programs) {
        if (argc > 0 && std::strcmp(argv[0], program.name) == 0) {
            status = run_program(program, argc, argv);
        }
    }
    // Everything a run printed reaches the page before the next one starts.
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}

int main() {
    return 0;
}
