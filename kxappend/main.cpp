#include "kxappend_run.hpp"

int main(int argc, char** argv) {
    return kxappend_main(argc, argv);
}
