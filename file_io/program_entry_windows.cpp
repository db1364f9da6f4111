#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "program_entry.hpp"
#include "windows_text.hpp"

// The C run-time's start-up code would expand "*.ssd" itself, matching 8.3 short names too (so
// "*.uef" would take every ".uefstate"); the arguments are expanded below instead.
int _dowildcard = 0;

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

// The arguments as UTF-8, each unquoted wildcard pattern replaced by the long names it matches.
// Which wildcards were quoted is known from the command line itself, split again here; should
// that split not give the run-time's arguments, any wildcard is taken for a pattern.
std::vector<std::string> expanded_arguments(int argc, wchar_t** wide_argv) {
    std::vector<command_argument> split = split_command_line(narrow(GetCommandLineW()));
    bool split_agrees = split.size() == static_cast<size_t>(argc);
    std::vector<std::string> given;
    for (int i = 0; i < argc; ++i) {
        given.push_back(narrow(wide_argv[i]));
        split_agrees = split_agrees && split[static_cast<size_t>(i)].text == given.back();
    }
    std::vector<std::string> arguments;
    for (size_t i = 0; i < given.size(); ++i) {
        bool pattern =
            split_agrees ? split[i].pattern : given[i].find_first_of("*?") != std::string::npos;
        if (i == 0 || !pattern || given[i] == "/?") {
            arguments.push_back(std::move(given[i]));
            continue;
        }
        for (std::string& path : expand_wildcard(given[i])) {
            arguments.push_back(std::move(path));
        }
    }
    return arguments;
}

}  // namespace

int wmain(int argc, wchar_t** wide_argv) {
    code_page_at_start = GetConsoleOutputCP();
    SetConsoleCtrlHandler(restore_code_page_on_signal, TRUE);
    std::atexit(restore_code_page);
    SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> arguments = expanded_arguments(argc, wide_argv);
    for (size_t i = 1; i < arguments.size(); ++i) {
        // Windows programs' own way to ask for help; no file can be named "/?" here.
        if (arguments[i] == "/?") {
            arguments[i] = "--help";
        }
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // Asked before the run, which could leave the console's process list as it found it.
    bool wait = started_in_a_console_of_its_own();
    int status = run_program(this_program, static_cast<int>(arguments.size()), argv.data());
    if (wait) {
        std::fputs("Press Enter to close this window.\n", stderr);
        for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
        }
    }
    return status;
}
