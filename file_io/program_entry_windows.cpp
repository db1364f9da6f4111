#include <windows.h>

#include <string>
#include <vector>

#include "program_entry.hpp"
#include "windows_text.hpp"

// The C run-time's start-up code expands "*.ssd" in the arguments, as a shell does elsewhere.
int _dowildcard = -1;

int wmain(int argc, wchar_t** wide_argv) {
    SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(narrow(wide_argv[i]));
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    return run_program(this_program, argc, argv.data());
}
