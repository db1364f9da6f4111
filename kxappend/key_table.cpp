#include "key_table.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "file_io.hpp"

namespace {

constexpr size_t block_size = 1 << 20;
constexpr size_t lookahead = 3;  // the most a cursor peeks: the byte on and two ahead

// The key file as a cursor over lines, read in large blocks; a line of any length passes through
// the fixed buffer. peek() gives -1 at the line feed and at the end of the file.
class block_cursor {
  public:
    explicit block_cursor(int fd) : fd_(fd), buffer_(block_size + lookahead) {}

    int peek(size_t ahead) {
        if (end_ - pos_ <= ahead && !fill(ahead + 1)) {
            return -1;
        }
        unsigned char c = buffer_[pos_ + ahead];
        return c == '\n' ? -1 : c;
    }
    void advance() { ++pos_; }

    // True at the end of the file (or a read error, which ends the reading too).
    bool at_end() { return end_ == pos_ && !fill(1); }
    // The byte on, which may be the line feed. Only after at_end() said false.
    unsigned char current() const { return buffer_[pos_]; }

    // Moves past the next line feed, or to the end of the file.
    void skip_line() {
        for (;;) {
            const void* feed = std::memchr(buffer_.data() + pos_, '\n', end_ - pos_);
            if (feed != nullptr) {
                pos_ = static_cast<size_t>(static_cast<const uint8_t*>(feed) - buffer_.data()) + 1;
                return;
            }
            pos_ = end_;
            if (!fill(1)) {
                return;
            }
        }
    }

  private:
    // Makes at least `need` bytes available from pos_; false when the file ends first.
    bool fill(size_t need) {
        if (done_) {
            return end_ - pos_ >= need;
        }
        std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
        while (end_ < need) {
            io_result got = read_some(fd_, std::span(buffer_).subspan(end_, block_size));
            if (got.error != 0 || got.count == 0) {
                done_ = true;
                break;
            }
            end_ += got.count;
        }
        return end_ >= need;
    }

    int fd_;
    std::vector<uint8_t> buffer_;
    size_t pos_ = 0;
    size_t end_ = 0;
    bool done_ = false;
};

}  // namespace

std::optional<keycfg_entry> parse_keycfg_line(std::string_view line) {
    text_cursor in{line};
    keycfg_detail::skip_white(in);
    size_t start = in.pos;
    keycfg_detail::skip_token(in);
    if (in.pos == start) {
        return std::nullopt;
    }
    keycfg_entry entry{std::string(line.substr(start, in.pos - start)), default_header.keys, {}};
    parse_entry_fields(in, entry.keys, entry.settings);
    return entry;
}

key_table initialise_keycfg(const std::string& path,
                            std::span<const std::string_view> lookup_names) {
    key_table table;
    if (lookup_names.empty()) {
        return table;
    }
    opened_file file = open_for_reading(path);
    if (!file.fd.valid() || file.kind == file_kind::directory) {
        return table;
    }
    std::unordered_set<std::string_view> wanted;
    size_t longest = 0;
    for (std::string_view name : lookup_names) {
        wanted.insert(name);
        longest = std::max(longest, name.size());
    }

    block_cursor in(file.fd.get());
    std::string name;
    name.reserve(longest + 1);
    while (!in.at_end()) {
        if (in.current() == '#') {
            in.skip_line();
            continue;
        }
        keycfg_detail::skip_white(in);
        // The name token, held only while it can still be a lookup name.
        name.clear();
        bool too_long = false;
        for (int c = in.peek(0); c >= 0 && !is_white(static_cast<unsigned char>(c));
             c = in.peek(0)) {
            if (name.size() < longest) {
                name.push_back(static_cast<char>(c));
            } else {
                too_long = true;
            }
            in.advance();
        }
        if (!name.empty() && !too_long) {
            if (auto found = wanted.find(name); found != wanted.end()) {
                keycfg_entry entry{name, default_header.keys, {}};
                parse_entry_fields(in, entry.keys, entry.settings);
                table.entries.insert_or_assign(*found, std::move(entry));
            }
        }
        in.skip_line();
    }
    return table;
}

void configure_keys(const key_table& table, std::string_view lookup_name, game_header& header,
                    std::string_view second_name) {
    auto found = table.entries.find(lookup_name);
    if (found == table.entries.end() && !second_name.empty()) {
        found = table.entries.find(second_name);
    }
    if (found == table.entries.end()) {
        return;
    }
    const keycfg_entry& entry = found->second;
    std::printf("Found key entry for %.*s\n", static_cast<int>(entry.name.size()),
                entry.name.data());
    header.keys = entry.keys;
    for (size_t i = 0; i < game_setting_count; ++i) {
        header.settings[i] = static_cast<uint16_t>(static_cast<uint32_t>(entry.settings[i]));
    }
}
