// Writes the bundled sample inputs: a stand-in for the emulator ROM (which is not ours to ship),
// two small disc images with a DFS catalogue, a save state laid out as a desktop emulator writes
// one, and a binary key database. Run: make_samples DIR
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

void put16(bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool save(const std::string& path, const bytes& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

// 4 KiB of recognisable filler; a real run takes the emulator ROM instead.
bytes stand_in_rom() {
    std::string banner = "Stand-in emulator ROM for the kxappend samples. Not an emulator.\n";
    bytes rom(banner.begin(), banner.end());
    while (rom.size() < 4096)
        rom.push_back(static_cast<uint8_t>(rom.size() * 7));
    // A cartridge header as a real ROM has one: title, game code, maker code, the fixed byte,
    // version and the complement check over 0xa0-0xbc.
    const std::string title("KXSTANDIN\0\0\0", 12), code = "KXSA", maker = "00";
    std::copy(title.begin(), title.end(), rom.begin() + 0xa0);
    std::copy(code.begin(), code.end(), rom.begin() + 0xac);
    std::copy(maker.begin(), maker.end(), rom.begin() + 0xb0);
    rom[0xb2] = 0x96;
    std::fill(rom.begin() + 0xb3, rom.begin() + 0xbc, 0);
    rom[0xbc] = 0;  // version
    unsigned sum = 0x19;
    for (size_t i = 0xa0; i < 0xbd; ++i)
        sum += rom[i];
    rom[0xbd] = static_cast<uint8_t>(0x100 - (sum & 0xff));
    return rom;
}

struct dfs_file {
    std::string name;  // at most 7 characters, in directory $
    uint32_t load, exec;
    bytes data;
};

// A single-sided 80-track DFS disc: catalogue in sectors 0 and 1, files from sector 2.
bytes dfs_disc(const std::string& title, uint8_t boot_option, const std::vector<dfs_file>& files) {
    bytes disc(512, 0);
    std::string padded = title + std::string(12 - title.size(), ' ');
    for (size_t i = 0; i < 8; ++i)
        disc[i] = static_cast<uint8_t>(padded[i]);
    for (size_t i = 0; i < 4; ++i)
        disc[256 + i] = static_cast<uint8_t>(padded[8 + i]);
    const uint16_t total_sectors = 800;
    disc[256 + 4] = 1;  // catalogue cycle
    disc[256 + 5] = static_cast<uint8_t>(files.size() * 8);
    disc[256 + 6] = static_cast<uint8_t>(boot_option << 4 | (total_sectors >> 8));
    disc[256 + 7] = static_cast<uint8_t>(total_sectors);
    uint32_t sector = 2;
    // The catalogue lists files from the highest start sector down.
    for (size_t i = 0; i < files.size(); ++i) {
        const dfs_file& f = files[i];
        size_t slot = files.size() - 1 - i;
        std::string name = f.name + std::string(7 - f.name.size(), ' ');
        for (size_t c = 0; c < 7; ++c)
            disc[8 + slot * 8 + c] = static_cast<uint8_t>(name[c]);
        disc[8 + slot * 8 + 7] = '$';
        uint8_t* e = &disc[256 + 8 + slot * 8];
        uint32_t length = static_cast<uint32_t>(f.data.size());
        e[0] = static_cast<uint8_t>(f.load);
        e[1] = static_cast<uint8_t>(f.load >> 8);
        e[2] = static_cast<uint8_t>(f.exec);
        e[3] = static_cast<uint8_t>(f.exec >> 8);
        e[4] = static_cast<uint8_t>(length);
        e[5] = static_cast<uint8_t>(length >> 8);
        e[6] = static_cast<uint8_t>(((f.exec >> 16) & 3) << 6 | ((length >> 16) & 3) << 4 |
                                    ((f.load >> 16) & 3) << 2 | ((sector >> 8) & 3));
        e[7] = static_cast<uint8_t>(sector);
        disc.resize(sector * 256, 0);
        disc.insert(disc.end(), f.data.begin(), f.data.end());
        sector += static_cast<uint32_t>((f.data.size() + 255) / 256);
        disc.resize(sector * 256, 0);
    }
    return disc;
}

bytes text(const std::string& s) {
    return bytes(s.begin(), s.end());
}

bytes pattern(size_t n, uint8_t seed) {
    bytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(seed + i * 13);
    return out;
}

void chunk(bytes& out, uint16_t id, const bytes& data) {
    put16(out, id);
    put32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

// A Model B save state: identification, registers, memory, VIAs, video, then chunks the
// image does not keep.
bytes save_state() {
    bytes out = text("UEF File!");
    out.push_back(0);
    out.push_back(12);  // minor version
    out.push_back(0);   // major version
    chunk(out, 0x046c, pattern(16, 1));
    bytes machine = pattern(8, 2);
    machine[0] = 0;  // a Model B
    machine[2] = 0;  // without a second processor
    chunk(out, 0x046a, machine);
    chunk(out, 0x0460, pattern(16, 3));
    chunk(out, 0x0461, pattern(4, 4));
    chunk(out, 0x0462, pattern(32768, 5));
    chunk(out, 0x0467, pattern(22, 6));
    chunk(out, 0x0467, pattern(22, 7));
    chunk(out, 0x0468, pattern(47, 8));
    chunk(out, 0x046b, pattern(30, 9));
    chunk(out, 0x046f, pattern(40, 10));
    return out;
}

void key_record(bytes& out, const uint16_t (&keys)[10], const std::string& title,
                const std::string& name) {
    for (uint16_t k : keys)
        put16(out, k);
    for (uint16_t v : {128, 256, 0, 0})
        put16(out, static_cast<uint16_t>(v));
    out.insert(out.end(), title.begin(), title.end());
    out.push_back(0);
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
}

bytes key_database() {
    bytes out;
    key_record(out, {0x5a, 0x58, 0x3a, 0x2f, 0x0d, 0x20, 0x2e, 0x0c, 0x04, 0x03}, "Rocks",
               "ROCKS.ssd");
    key_record(out, {0x41, 0x5a, 0x2c, 0x2e, 0x20, 0x0d, 0x51, 0x53, 0x04, 0x03}, "Maze",
               "maze.uef");
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 1;
    }
    std::string dir = argv[1];
    std::vector<dfs_file> rocks_files;
    rocks_files.push_back({"!BOOT", 0, 0, text("CHAIN \"ROCKS\"\r")});
    rocks_files.push_back({"ROCKS", 0x1900, 0x8023, pattern(1500, 11)});
    std::vector<dfs_file> galaxy_files;
    // *RUN of $.!BOOT: the game itself, run where it loads.
    galaxy_files.push_back({"!BOOT", 0x1100, 0x1100, pattern(3000, 12)});
    bool ok = save(dir + "/bbc.gba", stand_in_rom()) &&
              save(dir + "/ROCKS.ssd", dfs_disc("ROCKS", 3, rocks_files)) &&
              save(dir + "/Galaxy.ssd", dfs_disc("GALAXY", 2, galaxy_files)) &&
              save(dir + "/maze.uef", save_state()) && save(dir + "/keys.db", key_database());
    if (!ok) {
        std::fprintf(stderr, "%s: cannot write the samples in %s\n", argv[0], dir.c_str());
        return 1;
    }
    return 0;
}
