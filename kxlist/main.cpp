#include "kxlist_run.hpp"

int main(int argc, char** argv) {
    return kxlist_main(argc, argv);
}
