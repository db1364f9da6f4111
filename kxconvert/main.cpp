#include "kxconvert_run.hpp"

int main(int argc, char** argv) {
    return kxconvert_main(argc, argv);
}
