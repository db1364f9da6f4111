#include "kxlist_run.hpp"
#include "program_entry.hpp"

int program_main(int argc, char** argv) {
    return kxlist_main(argc, argv);
}
