// Writes a binary key database of N records to standard output, for the converter benchmark;
// with a second argument, every title is that many bytes long.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    long count = argc > 1 ? std::atol(argv[1]) : 1000000;
    long title_size = argc > 2 ? std::atol(argv[2]) : -1;
    std::string record;
    for (long i = 0; i < count; ++i) {
        record.clear();
        for (int k = 0; k < 14; ++k) {
            unsigned value = static_cast<unsigned>((i * 31 + k * 7) & 0xff);
            record += static_cast<char>(value);
            record += '\0';
        }
        record += title_size < 0 ? "Game title number " + std::to_string(i)
                                 : std::string(static_cast<size_t>(title_size), 't');
        record += '\0';
        record += "game" + std::to_string(i) + ".ssd";
        record += '\0';
        std::fwrite(record.data(), 1, record.size(), stdout);
    }
    return std::fclose(stdout) == 0 ? 0 : 1;
}
