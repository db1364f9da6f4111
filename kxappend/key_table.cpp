#include "key_table.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "name_patterns.hpp"

std::vector<keycfg_entry> g_keycfg;
int32_t g_keycfg_entries = 0;

namespace {

bool is_white(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

size_t skip_white(std::string_view text, size_t pos) {
    while (pos < text.size() && is_white(text[pos]))
        ++pos;
    return pos;
}

// The next run of non-white characters from `pos`; empty at the end of the line.
std::string_view next_token(std::string_view text, size_t& pos) {
    pos = skip_white(text, pos);
    size_t start = pos;
    while (pos < text.size() && !is_white(text[pos]))
        ++pos;
    return text.substr(start, pos - start);
}

struct file_closer {
    void operator()(FILE* f) const { std::fclose(f); }
};

// One line at a time, whole, whatever its length.
class line_reader {
  public:
    explicit line_reader(FILE* file) : file_(file) {}
    ~line_reader() { std::free(buffer_); }
    line_reader(const line_reader&) = delete;
    line_reader& operator=(const line_reader&) = delete;

    // False at the end of the file or on a read error; out_of_memory() tells the two apart.
    bool next(std::string_view& line) {
        errno = 0;
        ssize_t n = ::getline(&buffer_, &capacity_, file_);
        if (n < 0) {
            out_of_memory_ = errno == ENOMEM;
            return false;
        }
        line = std::string_view(buffer_, static_cast<size_t>(n));
        return true;
    }
    // The NUL-terminated line, for the comment pattern.
    const char* c_str() const { return buffer_; }
    bool out_of_memory() const { return out_of_memory_; }

  private:
    FILE* file_;
    char* buffer_ = nullptr;
    size_t capacity_ = 0;
    bool out_of_memory_ = false;
};

}  // namespace

std::optional<leading_integer> parse_leading_integer(std::string_view text) {
    size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') {
        return std::nullopt;
    }
    unsigned base = 10;
    if (text[pos] == '0') {
        base = 8;
        if (pos + 2 < text.size() && (text[pos + 1] == 'x' || text[pos + 1] == 'X') &&
            digit_value(text[pos + 2]) < 16) {
            base = 16;
            pos += 2;
        }
    }
    uint64_t value = 0;
    while (pos < text.size() && digit_value(text[pos]) < static_cast<int>(base)) {
        value = value * base + static_cast<uint64_t>(digit_value(text[pos]));
        ++pos;
    }
    return leading_integer{negative ? 0 - value : value, pos};
}

uint8_t key_code(std::string_view token) {
    if (token.size() == 1) {
        char c = token[0];
        if (c >= 'a' && c <= 'z') {
            return static_cast<uint8_t>(c - 'a' + 'A');
        }
        return static_cast<uint8_t>(c);
    }
    auto integer = parse_leading_integer(token);
    return integer ? static_cast<uint8_t>(integer->value) : 0;
}

std::optional<keycfg_entry> parse_keycfg_line(std::string_view line) {
    size_t pos = 0;
    std::string_view name = next_token(line, pos);
    if (name.empty()) {
        return std::nullopt;
    }
    keycfg_entry entry{std::string(name), default_header.keys, {0, 0, 0, 0}};
    for (size_t i = 0; i < game_key_count; ++i) {
        std::string_view token = next_token(line, pos);
        if (token.empty()) {
            return entry;  // fewer than ten key tokens: no settings are read
        }
        entry.keys[i] = key_code(token);
    }
    // Settings follow from right after the tenth key token, not from the next field: "12abc"
    // gives 12 and ends them, "09" gives 0 and then 9.
    for (size_t i = 0; i < game_setting_count; ++i) {
        pos = skip_white(line, pos);
        auto integer = parse_leading_integer(line.substr(pos));
        if (!integer) {
            break;
        }
        entry.settings[i] = static_cast<int32_t>(static_cast<uint32_t>(integer->value));
        pos += integer->length;
    }
    return entry;
}

int keycfgcmp(const keycfg_entry& a, const keycfg_entry& b) {
    // std::string compares as unsigned bytes (char_traits<char> is memcmp-like).
    int c = a.name.compare(b.name);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool initialise_keycfg(const char* path) {
    std::unique_ptr<FILE, file_closer> file(std::fopen(path, "r"));
    if (!file) {
        return true;
    }
    compiled_pattern comment("^#", REG_ICASE | REG_NOSUB);
    try {
        line_reader reader(file.get());
        std::string_view line;
        size_t count = 0;
        while (reader.next(line)) {
            if (!comment.matches(reader.c_str()))
                ++count;
        }
        if (reader.out_of_memory()) {
            return false;
        }
        std::rewind(file.get());
        g_keycfg.reserve(count);
        // The table holds no more than the first pass counted, even if the file grew since.
        while (g_keycfg.size() < count && reader.next(line)) {
            if (comment.matches(reader.c_str()))
                continue;
            if (auto entry = parse_keycfg_line(line)) {
                g_keycfg.push_back(std::move(*entry));
                ++g_keycfg_entries;
            }
        }
        if (reader.out_of_memory()) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Stable, so that among equal names the file's order remains and the last can win.
    std::stable_sort(
        g_keycfg.begin(), g_keycfg.end(),
        [](const keycfg_entry& a, const keycfg_entry& b) { return keycfgcmp(a, b) < 0; });
    return true;
}

void configure_keys(const char* lookup_name, game_header& header) {
    if (g_keycfg_entries == 0) {
        return;
    }
    keycfg_entry key{lookup_name, {}, {}};
    auto after = std::upper_bound(
        g_keycfg.begin(), g_keycfg.begin() + g_keycfg_entries, key,
        [](const keycfg_entry& a, const keycfg_entry& b) { return keycfgcmp(a, b) < 0; });
    if (after == g_keycfg.begin() || keycfgcmp(*(after - 1), key) != 0) {
        return;
    }
    const keycfg_entry& entry = *(after - 1);
    std::printf("Found key entry for %s\n", lookup_name);
    header.keys = entry.keys;
    for (size_t i = 0; i < game_setting_count; ++i) {
        header.settings[i] = static_cast<uint16_t>(static_cast<uint32_t>(entry.settings[i]));
    }
}

void destroy_keycfg() {
    std::vector<keycfg_entry>().swap(g_keycfg);
    g_keycfg_entries = 0;
}
