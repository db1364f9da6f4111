#include "kxappend_run.hpp"
#include "program_entry.hpp"

int program_main(int argc, char** argv) {
    return kxappend_main(argc, argv);
}
