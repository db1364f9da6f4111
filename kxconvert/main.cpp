#include "kxconvert_run.hpp"
#include "program_entry.hpp"

int program_main(int argc, char** argv) {
    return kxconvert_main(argc, argv);
}
