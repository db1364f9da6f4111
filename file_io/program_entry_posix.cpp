#include "program_entry.hpp"

int main(int argc, char** argv) {
    return program_main(argc, argv);
}
