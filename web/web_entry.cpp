// The programs' own run functions, callable from the page's script: one entry that takes the
// program's name and its command line, as a shell would run it.
#include <emscripten/emscripten.h>

#include <cstdio>
#include <cstring>

#include "kxappend_run.hpp"
#include "kxconvert_run.hpp"
#include "kxlist_run.hpp"

extern "C" EMSCRIPTEN_KEEPALIVE int kx_run(int argc, char** argv) {
    int status = 2;
    if (argc > 0 && std::strcmp(argv[0], "kxappend") == 0) {
        status = kxappend_main(argc, argv);
    } else if (argc > 0 && std::strcmp(argv[0], "kxconvert") == 0) {
        status = kxconvert_main(argc, argv);
    } else if (argc > 0 && std::strcmp(argv[0], "kxlist") == 0) {
        status = kxlist_main(argc, argv);
    }
    // Everything a run printed reaches the page before the next one starts.
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}

int main() {
    return 0;
}
