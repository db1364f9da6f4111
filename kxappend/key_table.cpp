#include "key_table.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "byte_buffer.hpp"
#include "byte_order.hpp"
#include "file_io.hpp"
#include "name_patterns.hpp"
#include "printable_text.hpp"
#include "utf16_text.hpp"

namespace {

constexpr size_t block_size = 1 << 20;
constexpr size_t lookahead = 3;  // the most a cursor peeks: the byte on and two ahead

// The key file as a cursor over lines, read in large blocks; a line of any length passes through
// the fixed buffer. peek() gives -1 at the line feed and at the end of the file.
class block_cursor {
  public:
    // The first bytes tell the encoding: a byte order mark is skipped, and UTF-16 (after its mark,
    // or known by its zero bytes) is read as UTF-8, so that the rest of the reading sees one
    // encoding.
    explicit block_cursor(int fd) : fd_(fd) {
        resize_for_overwrite(buffer_, block_size + lookahead);
        std::array<uint8_t, 4> start;
        io_result got = read_full(fd_, start);
        if (got.error != 0) {
            done_ = true;
            return;
        }
        std::span<const uint8_t> first = std::span(start).first(got.count);
        byte_order_mark mark = byte_order_mark_of(first);
        if (mark.size == 0) {
            mark.encoding = unmarked_utf16_of(first);
        }
        first = first.subspan(mark.size);
        if (mark.encoding == text_encoding::utf8) {
            std::memcpy(buffer_.data(), first.data(), first.size());
            end_ = first.size();
            return;
        }
        big_endian_ = mark.encoding == text_encoding::utf16_big_endian;
        resize_for_overwrite(utf16_, utf16_block);
        std::memcpy(utf16_.data(), first.data(), first.size());
        utf16_kept_ = first.size();
    }

    int peek(size_t ahead) {
        if (end_ - pos_ > ahead) {
            unsigned char c = buffer_[pos_ + ahead];
            return c == '\n' ? -1 : c;
        }
        return peek_after_fill(ahead);
    }
    void advance() { ++pos_; }

    // True at the end of the file (or a read error, which ends the reading too).
    bool at_end() { return end_ == pos_ && !fill(1); }
    // The byte on, which may be the line feed. Only after at_end() said false.
    unsigned char current() const { return buffer_[pos_]; }

    // The run of non-white bytes at the cursor when the buffer holds all of it (and the byte
    // after it), consumed; nothing when it reaches the end of the buffer.
    std::optional<std::string_view> token_in_buffer() {
        const uint8_t* start = buffer_.data() + pos_;
        const uint8_t* stop = buffer_.data() + end_;
        const uint8_t* p = start;
        // Eight bytes at a time while eight are left: names are short, most fit in two words.
        for (; stop - p >= 8; p += 8) {
            if (uint64_t white = white_bytes(get_le64(p)); white != 0) {
                p += std::countr_zero(white) / 8;
                return consume_token(start, p);
            }
        }
        while (p < stop && !is_white(*p)) {
            ++p;
        }
        if (p == stop) {
            return std::nullopt;
        }
        return consume_token(start, p);
    }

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
    int peek_after_fill(size_t ahead) {
        if (!fill(ahead + 1)) {
            return -1;
        }
        unsigned char c = buffer_[pos_ + ahead];
        return c == '\n' ? -1 : c;
    }

    std::string_view consume_token(const uint8_t* start, const uint8_t* end) {
        pos_ += static_cast<size_t>(end - start);
        return std::string_view(reinterpret_cast<const char*>(start),
                                static_cast<size_t>(end - start));
    }

    // Makes at least `need` bytes available from pos_; false when the file ends first.
    bool fill(size_t need) {
        if (done_) {
            return end_ - pos_ >= need;
        }
        std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
        while (end_ < need) {
            io_result got = read_block(std::span(buffer_).subspan(end_, block_size));
            if (got.error != 0 || got.count == 0) {
                done_ = true;
                break;
            }
            end_ += got.count;
        }
        return end_ >= need;
    }

    // A block of the file as UTF-8: as read, or converted from UTF-16.
    io_result read_block(std::span<uint8_t> into) {
        if (utf16_.empty()) {
            return read_some(fd_, into);
        }
        for (;;) {
            io_result got = read_some(fd_, std::span(utf16_).subspan(utf16_kept_));
            if (got.error != 0) {
                return got;
            }
            const size_t have = utf16_kept_ + got.count;
            utf16_piece piece =
                utf16_to_utf8(std::span(utf16_).first(have), big_endian_, got.count == 0, into);
            utf16_kept_ = have - piece.used;
            std::memmove(utf16_.data(), utf16_.data() + piece.used, utf16_kept_);
            if (piece.written > 0 || got.count == 0) {
                return {piece.written, 0};
            }
        }
    }

    // UTF-16 is read in blocks whose UTF-8 fills at most one block of the buffer.
    static constexpr size_t utf16_block = block_size / 3 * 2;
    static_assert(utf8_room_for_utf16(utf16_block) <= block_size);

    int fd_;
    byte_buffer utf16_;  // a UTF-16 file's bytes not yet converted; empty for UTF-8
    size_t utf16_kept_ = 0;
    bool big_endian_ = false;
    byte_buffer buffer_;  // never zero-filled: only what a read gave is looked at
    size_t pos_ = 0;
    size_t end_ = 0;
    bool done_ = false;
};

// A first, cheap test of a name token against the lookup names: one bit per hash of its length
// and its first and last eight bytes. Most entries of a large key file are for other games and
// stop here; a set bit still goes to the exact set.
class name_filter {
  public:
    void add(std::string_view name) {
        size_t at = slot(name);
        bits_[at / 64] |= uint64_t{1} << (at % 64);
    }
    bool may_hold(std::string_view name) const {
        size_t at = slot(name);
        return (bits_[at / 64] >> (at % 64) & 1) != 0;
    }

  private:
    static constexpr size_t bit_count = size_t{1} << 18;  // 32 KiB: stays in the first-level cache
    // Names that differ only in the case of A-Z share their slot: bit 5 of every byte is set
    // (which folds more than A-Z together, and the exact test after the filter sorts that out).
    static size_t slot(std::string_view name) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
        uint64_t head = 0, tail = 0;
        if (name.size() >= 8) {  // most names: two loads, which may overlap
            head = get_le64(bytes);
            tail = get_le64(bytes + name.size() - 8);
        } else {
            for (size_t i = 0; i < name.size(); ++i) {
                head = head << 8 | bytes[i];
            }
            tail = head;
        }
        head |= ~uint64_t{0} / 255 * 0x20;
        tail |= ~uint64_t{0} / 255 * 0x20;
        uint64_t h = (head * 0x9e3779b97f4a7c15u) ^ (tail * 0xc2b2ae3d27d4eb4fu) ^ name.size();
        return static_cast<size_t>((h ^ (h >> 29)) * 0xbf58476d1ce4e5b9u >> 46);
    }
    std::vector<uint64_t> bits_ = std::vector<uint64_t>(bit_count / 64);
};

// The lookup names in two open-addressed tables: one of the names as they are, and one of the
// names with A-Z folded, a slot for each folded spelling. Names that differ only in case share
// a slot of the folded table, so however many twins a name has, a probe of either table walks
// a short run. Both are built with no allocation per name, which matters for thousands of games.
class lookup_set {
  public:
    explicit lookup_set(std::span<const std::string_view> names) : names_(names) {
        size_t size = std::bit_ceil(std::max<size_t>(names.size() * 2, 16));
        exact_slots_.assign(size, empty);
        folded_slots_.assign(size, empty);
        spellings_.assign(names.size(), 0);
        for (uint32_t i = 0; i < names.size(); ++i) {
            insert(i);
        }
    }

    struct match {
        const std::string_view* exact = nullptr;  // the lookup name equal to the token
        bool exact_has_twin = false;  // another lookup name differs from that one only in case
        bool folded = false;          // some lookup name equals the token apart from case
        uint32_t group = 0;  // when folded: which spelling apart from case, below group_count()
    };
    match find(std::string_view token) const {
        match found;
        uint32_t group = find_folded(token);
        if (group == empty) {
            return found;
        }
        found.folded = true;
        found.group = group;
        if (uint32_t index = find_exact(token); index != empty) {
            found.exact = &names_[index];
            found.exact_has_twin = spellings_[group] > 1;
        }
        return found;
    }

    // Groups are numbered by the first lookup name of each.
    size_t group_count() const { return names_.size(); }

  private:
    static constexpr uint32_t empty = UINT32_MAX;

    static bool same_folded(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (size_t i = 0; i < a.size(); ++i) {
            if (fold_letter(a[i]) != fold_letter(b[i])) {
                return false;
            }
        }
        return true;
    }
    // FNV-1a, over the bytes as they are or with A-Z folded.
    template <bool folded>
    static size_t hash(std::string_view name) {
        uint64_t h = 0xcbf29ce484222325u;
        for (char c : name) {
            h = (h ^ static_cast<unsigned char>(folded ? fold_letter(c) : c)) * 0x100000001b3u;
        }
        return static_cast<size_t>(h ^ (h >> 32));
    }
    size_t mask() const { return exact_slots_.size() - 1; }

    // The first lookup name of the token's folded spelling, or empty.
    uint32_t find_folded(std::string_view token) const {
        for (size_t at = hash<true>(token) & mask(); folded_slots_[at] != empty;
             at = (at + 1) & mask()) {
            if (same_folded(names_[folded_slots_[at]], token)) {
                return folded_slots_[at];
            }
        }
        return empty;
    }
    uint32_t find_exact(std::string_view token) const {
        for (size_t at = hash<false>(token) & mask(); exact_slots_[at] != empty;
             at = (at + 1) & mask()) {
            if (names_[exact_slots_[at]] == token) {
                return exact_slots_[at];
            }
        }
        return empty;
    }

    // Adds names_[index] unless the same name is there already, and counts it among the
    // spellings of its folded name.
    void insert(uint32_t index) {
        std::string_view name = names_[index];
        size_t at = hash<false>(name) & mask();
        for (; exact_slots_[at] != empty; at = (at + 1) & mask()) {
            if (names_[exact_slots_[at]] == name) {
                return;
            }
        }
        exact_slots_[at] = index;
        uint32_t group = find_folded(name);
        if (group == empty) {
            group = index;
            size_t slot = hash<true>(name) & mask();
            while (folded_slots_[slot] != empty) {
                slot = (slot + 1) & mask();
            }
            folded_slots_[slot] = index;
        }
        ++spellings_[group];
    }

    std::span<const std::string_view> names_;
    std::vector<uint32_t> exact_slots_;   // indexes into names_, or empty
    std::vector<uint32_t> folded_slots_;  // the first index of each folded spelling, or empty
    std::vector<uint32_t> spellings_;     // by first index: how many different names fold to it
};

}  // namespace

key_table initialise_keycfg(const std::string& path,
                            std::span<const std::string_view> lookup_names) {
    key_table table;
    if (lookup_names.empty()) {
        return table;
    }
    opened_file file = open_for_reading(path);
    if (!file.fd.valid() || file.kind == file_kind::directory) {
        table.open_error = file.fd.valid() ? EISDIR : file.error;
        return table;
    }
    const lookup_set wanted(lookup_names);
    name_filter filter;
    size_t longest = 0;
    for (std::string_view name : lookup_names) {
        filter.add(name);
        longest = std::max(longest, name.size());
    }
    // Of entries that differ only in case, the first name in byte order; of one name, the last
    // line, as for exact names. Kept by group while the file is read, so that a line that would
    // not be kept is not even parsed, and folded once at the end.
    std::vector<keycfg_entry> folded_entries;
    std::vector<uint32_t> folded_at(wanted.group_count(), UINT32_MAX);  // by group
    block_cursor in(file.fd.get());
    std::string name;
    name.reserve(longest + 1);
    while (!in.at_end()) {
        if (in.current() == keycfg_comment_mark) {
            in.skip_line();
            continue;
        }
        if (is_white(in.current())) {  // most lines begin with their name
            skip_white(in);
        }
        // The name token, held only while it can still be a lookup name.
        std::optional<std::string_view> token = in.token_in_buffer();
        bool too_long = false;
        if (!token) {
            name.clear();
            for (int c = in.peek(0); c >= 0 && !is_white(static_cast<unsigned char>(c));
                 c = in.peek(0)) {
                if (name.size() < longest) {
                    name.push_back(static_cast<char>(c));
                } else {
                    too_long = true;
                }
                in.advance();
            }
            token = name;
        }
        too_long |= token->size() > longest;
        if (!token->empty() && !too_long && filter.may_hold(*token)) {
            if (lookup_set::match found = wanted.find(*token); found.folded) {
                keycfg_entry* folded = nullptr;
                if (found.exact == nullptr || found.exact_has_twin) {
                    uint32_t& at = folded_at[found.group];
                    if (at == UINT32_MAX) {
                        at = static_cast<uint32_t>(folded_entries.size());
                        folded = &folded_entries.emplace_back();
                    } else if (*token <= folded_entries[at].name) {
                        folded = &folded_entries[at];
                    }
                }
                if (found.exact != nullptr || folded != nullptr) {
                    keycfg_entry entry{std::string(*token), default_header.keys, {}};
                    parse_entry_fields(in, entry.keys, entry.settings);
                    if (folded != nullptr) {
                        *folded = entry;
                    }
                    if (found.exact != nullptr) {
                        table.entries.insert_or_assign(*found.exact, std::move(entry));
                    }
                }
            }
        }
        in.skip_line();
    }
    for (keycfg_entry& entry : folded_entries) {
        std::string key = fold_case(entry.name);
        table.by_folded_name.emplace(std::move(key), std::move(entry));
    }
    return table;
}

const keycfg_entry* find_entry(const key_table& table, std::string_view lookup_name,
                               std::string_view second_name) {
    if (auto found = table.entries.find(lookup_name); found != table.entries.end()) {
        return &found->second;
    }
    if (auto found = table.entries.find(second_name);
        !second_name.empty() && found != table.entries.end()) {
        return &found->second;
    }
    if (table.by_folded_name.empty()) {
        return nullptr;
    }
    if (auto found = table.by_folded_name.find(fold_case(lookup_name));
        found != table.by_folded_name.end()) {
        return &found->second;
    }
    if (auto found = table.by_folded_name.find(fold_case(second_name));
        !second_name.empty() && found != table.by_folded_name.end()) {
        return &found->second;
    }
    return nullptr;
}

void apply_entry(const keycfg_entry& entry, game_header& header) {
    header.keys = entry.keys;
    for (size_t i = 0; i < game_setting_count; ++i) {
        header.settings[i] = static_cast<uint16_t>(static_cast<uint32_t>(entry.settings[i]));
    }
}

const keycfg_entry* configure_keys(const key_table& table, std::string_view lookup_name,
                                   game_header& header, std::string_view second_name) {
    const keycfg_entry* found = find_entry(table, lookup_name, second_name);
    if (found != nullptr) {
        apply_entry(*found, header);
    }
    return found;
}
