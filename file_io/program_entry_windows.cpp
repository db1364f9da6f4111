#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "program_entry.hpp"
#include "windows_text.hpp"

// The C run-time's start-up code expands "*.ssd" in the arguments, as a shell does elsewhere.
int _dowildcard = -1;

namespace {

// The console's output code page when the program started: UTF-8 is set for the run, and the
// console gets its own back at the end, also when Ctrl-C or closing the window ends the run.
UINT code_page_at_start = 0;

void restore_code_page() {
    if (code_page_at_start != 0) {
        SetConsoleOutputCP(code_page_at_start);
    }
}

BOOL WINAPI restore_code_page_on_signal(DWORD) {
    restore_code_page();
    return FALSE;  // the other handlers, then the default action
}

bool started_in_a_console_of_its_own() {
    DWORD processes[2];
    DWORD count = GetConsoleProcessList(processes, 2);
    DWORD mode = 0;
    bool input_is_console = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
    return waits_for_enter(count, input_is_console);
}

}  // namespace

int wmain(int argc, wchar_t** wide_argv) {
    code_page_at_start = GetConsoleOutputCP();
    SetConsoleCtrlHandler(restore_code_page_on_signal, TRUE);
    std::atexit(restore_code_page);
    SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(narrow(wide_argv[i]));
        // Windows programs' own way to ask for help; no file can be named "/?" here.
        if (i > 0 && arguments.back() == "/?") {
            arguments.back() = "--help";
        }
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // Asked before the run, which could leave the console's process list as it found it.
    bool wait = started_in_a_console_of_its_own();
    int status = run_program(this_program, argc, argv.data());
    if (wait) {
        std::fputs("Press Enter to close this window.\n", stderr);
        for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
        }
    }
    return status;
}
