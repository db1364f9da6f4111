#include <cstdio>
#include <exception>
#include <new>

#include "file_io.hpp"
#include "program_entry.hpp"

bool standard_streams_failed() {
    bool out_failed = std::fflush(stdout) != 0 || std::ferror(stdout);
    bool err_failed = std::fflush(stderr) != 0 || std::ferror(stderr);
    return out_failed || err_failed;
}

int run_program(const program_description& program, int argc, char** argv) {
    if (!ensure_standard_descriptors()) {
        return program.failure_status;
    }
    int status;
    // Catching here unwinds the run: every owner releases what it holds, and an uncommitted
    // output removes its temporary file, which an uncaught exception would not do.
    try {
        status = program.run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", program.name);
        status = program.failure_status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program.name, e.what());
        status = program.failure_status;
    }
    // The programs check before they commit an output; this catches what was printed after
    // (usage, version, the last lines of a listing).
    bool out_failed = std::fflush(stdout) != 0 || std::ferror(stdout);
    bool err_failed = std::fflush(stderr) != 0 || std::ferror(stderr);
    if (out_failed && status != program.failure_status) {
        std::fprintf(stderr, "%s: cannot write to standard output\n", program.name);
    }
    return out_failed || err_failed ? program.failure_status : status;
}

bool waits_for_enter(unsigned long processes_on_console, bool input_is_console) {
    return processes_on_console == 1 && input_is_console;
}
