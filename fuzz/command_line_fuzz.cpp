// A Windows command line split into arguments, and wildcard patterns matched against names and
// expanded in a small folder made once: every split ends, a name always matches "*" and a
// pattern without wildcards matches itself, and an expansion never names what is not there.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "command_line.hpp"
#include "file_io.hpp"

namespace {

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

// A folder of a few games, whose path ends in a separator; removed when the process ends.
struct games_folder {
    games_folder() {
        path = std::filesystem::temp_directory_path() /
               ("kx-command-line-fuzz-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(path / "sub.uef");
        for (const char* name : {"Elite.uef", "Elite.uefstate", "a.ssd", "B.SSD", "\xc3\x89.ssd"}) {
            std::ofstream(path / std::filesystem::u8path(name)) << "x";
        }
        typed = path.string() + "/";
    }
    ~games_folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
    std::string typed;
};

const std::string& games_folder_path() {
    static const games_folder folder;
    return folder.typed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    std::vector<command_argument> split = split_command_line(line);
    check(!split.empty());
    for (const command_argument& argument : split) {
        check(argument.text.size() <= size);
        check(!argument.pattern || argument.text.find_first_of("*?") != std::string::npos);
    }

    size_t half = line.find('\n');
    std::string_view pattern = line.substr(0, half);
    std::string_view name = half == std::string_view::npos ? "" : line.substr(half + 1);
    bool matched = matches_wildcard(pattern, name);
    check(matches_wildcard("*", name));
    if (pattern.find_first_of("*?") == std::string_view::npos) {
        check(matches_wildcard(pattern, pattern));
    }
    std::string starred(1, '*');
    starred.append(pattern);
    check(!matched || matches_wildcard(starred, name));

    std::string leaf(pattern.substr(0, 64));
    for (char& c : leaf) {
        c = c == '/' || c == '\\' || c == '\0' ? '_' : c;
    }
    const std::string typed = games_folder_path() + leaf;
    std::vector<std::string> paths = expand_wildcard(typed);
    check(!paths.empty());
    if (paths.size() > 1 || paths.front() != typed) {
        for (const std::string& path : paths) {
            check(path.starts_with(games_folder_path()) && status_of(path).exists);
        }
    }
    return 0;
}
