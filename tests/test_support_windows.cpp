// Running programs and making folders, the Windows way (the tests run under wine in CI).
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <random>
#include <stdexcept>
#include <thread>

#include "test_support.hpp"

namespace {

// UTF-8 to UTF-16, where a surrogate's own three-byte form (ED A0 80 ...) becomes that lone
// surrogate, so that a test can hand a program a name Windows holds but UTF-8 cannot.
std::wstring wide(const std::string& utf8) {
    std::wstring out;
    for (size_t i = 0; i < utf8.size();) {
        auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(utf8[k])); };
        uint32_t lead = byte(i);
        // The lead byte alone gives the length of the sequence: 0xe2, for example, means three
        // bytes.
        int length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        // A sequence cut off by the end of the string is dropped.
        if (i + length > utf8.size()) {
            break;
        }
        // The mask strips the length marker from the lead byte, leaving 5, 4 or 3 bits for lengths
        // 2, 3 and 4. E2 82 AC starts as 2, becomes 0x82 and ends as 0x20ac.
        uint32_t c = length == 1 ? lead : lead & (0x3f >> (length - 1));
        for (int k = 1; k < length; ++k) {
            c = (c << 6) | (byte(i + k) & 0x3f);
        }
        i += length;
        // Code points beyond 16 bits need a surrogate pair: 0x1f600 less 0x10000 is 0xf600, which
        // splits into d83d and de00.
        if (c >= 0x10000) {
            out.push_back(static_cast<wchar_t>(0xd800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<wchar_t>(0xdc00 + ((c - 0x10000) & 0x3ff)));
        } else {
            out.push_back(static_cast<wchar_t>(c));
        }
    }
    return out;
}

// An argument quoted so that the C run-time's parser gives it back unchanged.
std::wstring quoted(const std::wstring& argument) {
    // An empty argument has to be quoted, or it would vanish from the command line. Backslashes
    // alone need no quoting, as they are special only before a quote.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring out = L"\"";
    // Backslashes are held back until the next character shows what they mean. Before a quote they
    // are doubled and one more escapes the quote, so one becomes three; before anything else they
    // are written as they came.
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    // Trailing backslashes will stand before the closing quote, so they are doubled to keep it
    // from being escaped.
    out.append(2 * backslashes, L'\\');
    out.push_back(L'"');
    return out;
}

// The build names programs by their Unix path when it runs under wine, whose drive Z: is "/".
std::wstring program_path(const std::string& path) {
    std::wstring p = wide(path);
    // For example, /tmp/x becomes Z:\tmp\x once the slashes are turned below.
    if (!p.empty() && p[0] == L'/') {
        p = L"Z:" + p;
    }
    for (wchar_t& c : p) {
        c = c == L'/' ? L'\\' : c;
    }
    return p;
}

std::string drain(HANDLE pipe) {
    std::string text;
    char buffer[65536];
    DWORD got = 0;
    // ReadFile fails once every write handle of the pipe is closed, which is the normal end here.
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        text.append(buffer, got);
    }
    return text;
}

// Console lines end in CRLF here; the tests compare them as lines.
std::string without_carriage_returns(std::string text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a carriage return directly before a newline goes; one standing alone is kept, so a
        // test can still see it.
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

temp_dir::temp_dir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ = std::filesystem::temp_directory_path() / ("kxtest." + std::to_string(random()));
        std::error_code ec;
        // create_directory returns false for a folder that already exists, so another test's
        // folder is never taken over; a new random number is tried instead.
        if (std::filesystem::create_directory(path_, ec)) {
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

run_result run_program(const std::vector<std::string>& argv, const run_options& options) {
    return run_program_appending(argv, options, "");
}

run_result run_program_appending(const std::vector<std::string>& argv, const run_options& options,
                                 const std::string& appends_to) {
    if (!options.shell_prefix.empty()) {
        throw std::runtime_error("a shell prefix needs a POSIX shell");
    }
    // argv[0] reaches the program as given (the tests expect it in messages); the program
    // itself is named separately.
    std::wstring application = program_path(argv[0]);
    std::wstring command_line;
    for (size_t i = 0; i < argv.size(); ++i) {
        // Windows passes a single string, which the started program splits again, so each argument
        // is quoted before they are joined with spaces.
        command_line += (i > 0 ? L" " : L"") + quoted(wide(argv[i]));
    }
    // The environment, less POSIXLY_CORRECT unless the options set it.
    std::wstring environment;
    wchar_t* block = GetEnvironmentStringsW();
    // The block is a run of zero-terminated strings closed by an empty one, hence the step of one
    // past each string's length.
    for (const wchar_t* e = block; *e != L'\0'; e += wcslen(e) + 1) {
        if (wcsncmp(e, L"POSIXLY_CORRECT=", 16) != 0) {
            environment.append(e).push_back(L'\0');
        }
    }
    FreeEnvironmentStringsW(block);
    for (const std::string& e : options.env) {
        environment.append(wide(e)).push_back(L'\0');
    }
    // This extra zero is the empty string that closes the block.
    environment.push_back(L'\0');

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read, out_write, err_read, err_write;
    CreatePipe(&out_read, &out_write, &inherit, 0);
    CreatePipe(&err_read, &err_write, &inherit, 0);
    // The pipes were made with both ends inheritable. The read ends are for this process alone, so
    // they are taken out of the inheritance again.
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
    // Opened as cmd opens the target of ">>": for writing, at its end.
    HANDLE appended = INVALID_HANDLE_VALUE;
    if (!appends_to.empty()) {
        appended = CreateFileW(wide(appends_to).c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (appended == INVALID_HANDLE_VALUE) {
            throw std::runtime_error("cannot open " + appends_to);
        }
        // The inherited handle shares this file position, so the program's output continues after
        // the existing content.
        SetFilePointer(appended, 0, nullptr, FILE_END);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without this flag the three handles below would be ignored.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_in;
    startup.hStdOutput = appended != INVALID_HANDLE_VALUE ? appended : out_write;
    startup.hStdError = err_write;
    PROCESS_INFORMATION process{};
    std::wstring cwd = wide(options.cwd);
    // CreateProcessW may modify the command line, so it gets a writable buffer. The Unicode flag
    // is needed because the environment block is made of wide characters.
    BOOL started = CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                  CREATE_UNICODE_ENVIRONMENT, environment.data(),
                                  cwd.empty() ? nullptr : cwd.c_str(), &startup, &process);
    // The program holds its own copies by now. If these write ends stayed open here, drain would
    // never see the end of the output.
    CloseHandle(out_write);
    CloseHandle(err_write);
    CloseHandle(null_in);
    if (appended != INVALID_HANDLE_VALUE) {
        CloseHandle(appended);
    }
    // Only the read ends are left to close at this point, since the others were closed above
    // whether or not the start succeeded.
    if (!started) {
        CloseHandle(out_read);
        CloseHandle(err_read);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    run_result result;
    // Standard error is read on a second thread, because a program filling one pipe while this
    // process waited on the other would block both. The join must come before result.err is used.
    std::thread err_reader([&] { result.err = drain(err_read); });
    result.out = drain(out_read);
    err_reader.join();
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    // A program ended by an exception reports its code here, so 0xc0000005 appears as a negative
    // status; signal stays 0.
    result.status = static_cast<int>(code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(out_read);
    CloseHandle(err_read);
    result.out = without_carriage_returns(result.out);
    result.err = without_carriage_returns(result.err);
    return result;
}

bool make_fifo(const std::string&) {
    return false;
}

standard_output_swap::standard_output_swap(int fd) : saved_(::_dup(1)) {
    // Buffered text is sent to the old output before the descriptor is replaced, and the
    // destructor likewise flushes before putting it back.
    std::fflush(stdout);
    ::_dup2(fd, 1);
}

standard_output_swap::~standard_output_swap() {
    std::fflush(stdout);
    ::_dup2(saved_, 1);
    ::_close(saved_);
}

std::optional<std::vector<int>> run_in_child_processes(int, const std::function<int(int)>&) {
    return std::nullopt;  // no fork here
}

std::optional<std::vector<std::string>> unprivileged_runner(const std::string&, const std::string&,
                                                            std::string&) {
    return std::vector<std::string>{};  // the read-only attribute binds every user
}
