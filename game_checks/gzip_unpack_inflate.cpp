// gzip unpacking of our own, which a build without zlib uses (the page's WebAssembly, or a
// machine without zlib's headers). It gives the bytes zlib gives, and on damaged data it stops at
// the byte where zlib stops: it takes input a byte at a time only when the next step needs it,
// in the steps zlib takes, and refuses what zlib refuses, in zlib's order. A reason then names
// the same byte on every build.
#include <algorithm>
#include <array>
#include <utility>

#include "gzip_unpack.hpp"

namespace {

// How unpacking ended early, thrown from where it showed to gunzip.
struct stopped {
    unpack_error error;
    uint64_t offset;
};

constexpr std::array<uint32_t, 256> crc_table = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}();

uint32_t crc_update(uint32_t crc, std::span<const uint8_t> bytes) {
    crc = ~crc;
    for (uint8_t byte : bytes) {
        crc = crc_table[(crc ^ byte) & 0xff] ^ (crc >> 8);
    }
    return ~crc;
}

// The unpacked bytes, within the bound: one past it is too large once anything more is needed.
class output {
  public:
    output(byte_buffer& bytes, size_t limit) : bytes_(bytes), limit_(limit) {}
    bool full() const { return bytes_.size() > limit_; }
    void put(uint8_t byte, uint64_t at) {
        if (full()) {
            throw stopped{unpack_error::too_large, at};
        }
        bytes_.push_back(byte);
    }
    size_t size() const { return bytes_.size(); }
    uint8_t back(size_t distance) const { return bytes_[bytes_.size() - distance]; }
    std::span<const uint8_t> from(size_t start) const {
        return std::span<const uint8_t>(bytes_).subspan(start);
    }

  private:
    byte_buffer& bytes_;
    size_t limit_;
};

// The input as bits, least significant first, taken from the data a whole byte at a time.
class bit_input {
  public:
    bit_input(std::span<const uint8_t> data, const output& out) : data_(data), out_(out) {}
    size_t position() const { return pos_; }
    void start_at(size_t pos) {
        pos_ = pos;
        hold_ = 0;
        bits_ = 0;
    }
    // At least `n` bits (up to 32) ready. Data that ends first is cut short, unless the output
    // is already past the bound.
    void need(unsigned n) {
        while (bits_ < n) {
            if (pos_ == data_.size()) {
                throw stopped{out_.full() ? unpack_error::too_large : unpack_error::cut, pos_};
            }
            hold_ |= uint64_t{data_[pos_++]} << bits_;
            bits_ += 8;
        }
    }
    uint32_t peek(unsigned n) const { return static_cast<uint32_t>(hold_ & ((1ull << n) - 1)); }
    void drop(unsigned n) {
        hold_ >>= n;
        bits_ -= n;
    }
    uint32_t take(unsigned n) {
        need(n);
        uint32_t value = peek(n);
        drop(n);
        return value;
    }
    void to_byte() { drop(bits_ % 8); }
    // The bytes just taken whole: only where no bits are held.
    std::span<const uint8_t> last(size_t n) const { return data_.subspan(pos_ - n, n); }
    uint8_t byte() { return static_cast<uint8_t>(take(8)); }
    // The last byte read: where the damage showed.
    [[noreturn]] void damaged() const {
        throw stopped{unpack_error::damaged, pos_ > 0 ? pos_ - 1 : 0};
    }

  private:
    std::span<const uint8_t> data_;
    const output& out_;
    size_t pos_ = 0;
    uint64_t hold_ = 0;
    unsigned bits_ = 0;
};

constexpr unsigned longest_code = 15;

// A canonical Huffman code: how many codes of each length, and the symbols in code order.
struct huffman {
    std::array<uint16_t, longest_code + 1> count{};
    std::array<uint16_t, 288> symbol{};
    unsigned longest = 0;
};

// The code-length code must be complete; the literal and distance codes may also be a single
// one-bit code, or (distances) none at all, as zlib takes them.
enum class code_use { code_lengths, literals, distances };

bool build(huffman& code, std::span<const uint8_t> lengths, code_use use) {
    code = huffman{};
    for (uint8_t length : lengths) {
        ++code.count[length];
    }
    code.count[0] = 0;
    for (unsigned length = longest_code; length > 0; --length) {
        if (code.count[length] != 0) {
            code.longest = length;
            break;
        }
    }
    if (code.longest == 0) {
        return true;
    }
    int left = 1;
    for (unsigned length = 1; length <= longest_code; ++length) {
        left = left * 2 - code.count[length];
        if (left < 0) {
            return false;  // over-subscribed
        }
    }
    if (left > 0 && (use == code_use::code_lengths || code.longest != 1)) {
        return false;  // incomplete
    }
    std::array<uint16_t, longest_code + 2> offsets{};
    for (unsigned length = 1; length <= longest_code; ++length) {
        offsets[length + 1] = static_cast<uint16_t>(offsets[length] + code.count[length]);
    }
    for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        if (lengths[symbol] != 0) {
            code.symbol[offsets[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
        }
    }
    return true;
}

// One symbol, a bit at a time; -1 when the bits read are no code. zlib reads as many bits as
// the longest code (at least one) before it says so, and so does this.
int decode(bit_input& in, const huffman& code) {
    int value = 0;
    int first = 0;
    int index = 0;
    const unsigned most = std::max(code.longest, 1u);
    for (unsigned length = 1; length <= most; ++length) {
        value |= static_cast<int>(in.take(1));
        const int count = code.count[length];
        if (value - first < count) {
            return code.symbol[static_cast<size_t>(index + value - first)];
        }
        index += count;
        first = (first + count) * 2;
        value *= 2;
    }
    return -1;
}

constexpr std::array<uint16_t, 29> length_base = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                  15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> length_extra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> distance_base = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> distance_extra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                    4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                    9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// One block's literals and matches, up to its end code; `start` is where the member's output
// begins, as a match reaches no further back.
void inflate_codes(bit_input& in, output& out, const huffman& literals, const huffman& distances,
                   size_t start) {
    for (;;) {
        int symbol = decode(in, literals);
        if (symbol < 0 || symbol > 285) {
            in.damaged();  // invalid literal/length code
        }
        if (symbol < 256) {
            out.put(static_cast<uint8_t>(symbol), in.position());
            continue;
        }
        if (symbol == 256) {
            return;
        }
        const size_t slot = static_cast<size_t>(symbol - 257);
        const size_t length = length_base[slot] + in.take(length_extra[slot]);
        int where = decode(in, distances);
        if (where < 0 || where > 29) {
            in.damaged();  // invalid distance code
        }
        const size_t place = static_cast<size_t>(where);
        const size_t distance = distance_base[place] + in.take(distance_extra[place]);
        if (out.full()) {
            throw stopped{unpack_error::too_large, in.position()};
        }
        if (distance > out.size() - start) {
            in.damaged();  // invalid distance too far back
        }
        for (size_t i = 0; i < length; ++i) {
            out.put(out.back(distance), in.position());
        }
    }
}

void fixed_codes(huffman& literals, huffman& distances) {
    std::array<uint8_t, 288> lengths{};
    std::fill(lengths.begin(), lengths.begin() + 144, 8);
    std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
    std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
    std::fill(lengths.begin() + 280, lengths.end(), 8);
    build(literals, lengths, code_use::literals);
    std::array<uint8_t, 32> distance_lengths{};
    distance_lengths.fill(5);
    build(distances, distance_lengths, code_use::distances);
}

void dynamic_codes(bit_input& in, huffman& literals, huffman& distances) {
    in.need(14);
    const size_t literal_count = in.take(5) + 257;
    const size_t distance_count = in.take(5) + 1;
    const size_t code_count = in.take(4) + 4;
    if (literal_count > 286 || distance_count > 30) {
        in.damaged();  // too many length or distance symbols
    }
    static constexpr std::array<uint8_t, 19> order = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                      11, 4,  12, 3, 13, 2, 14, 1, 15};
    std::array<uint8_t, 19> code_lengths{};
    for (size_t i = 0; i < code_count; ++i) {
        code_lengths[order[i]] = static_cast<uint8_t>(in.take(3));
    }
    huffman lengths_code;
    if (!build(lengths_code, code_lengths, code_use::code_lengths)) {
        in.damaged();  // invalid code lengths set
    }
    std::array<uint8_t, 286 + 30> lengths{};
    const size_t total = literal_count + distance_count;
    for (size_t have = 0; have < total;) {
        // A code-length code with no codes reads one bit for each length, and gives 0, as
        // zlib's table for it does.
        int symbol = std::max(decode(in, lengths_code), 0);
        if (symbol < 16) {
            lengths[have++] = static_cast<uint8_t>(symbol);
            continue;
        }
        uint8_t repeated = 0;
        size_t copies = 0;
        if (symbol == 16) {
            in.need(2);
            if (have == 0) {
                in.damaged();  // invalid bit length repeat
            }
            repeated = lengths[have - 1];
            copies = 3 + in.take(2);
        } else if (symbol == 17) {
            copies = 3 + in.take(3);
        } else {
            copies = 11 + in.take(7);
        }
        if (have + copies > total) {
            in.damaged();  // invalid bit length repeat
        }
        std::fill_n(lengths.begin() + static_cast<std::ptrdiff_t>(have), copies, repeated);
        have += copies;
    }
    std::span<const uint8_t> all(lengths.data(), total);
    if (lengths[256] == 0 || !build(literals, all.first(literal_count), code_use::literals) ||
        !build(distances, all.subspan(literal_count), code_use::distances)) {
        in.damaged();  // no end-of-block code, or an invalid literal or distance code
    }
}

// The gzip header up to the first block: the method, the flags zlib knows, the optional fields
// and the header's own check.
void read_header(bit_input& in, size_t member_start) {
    in.need(16);  // 0x1f 0x8b, known already
    in.drop(16);
    in.need(16);
    const uint32_t method = in.peek(8);
    const uint32_t flags = in.peek(16) >> 8;
    in.drop(16);
    if (method != 8 || (flags & 0xe0) != 0) {
        in.damaged();  // unknown compression method, or unknown header flags set
    }
    in.take(32);  // modification time
    in.take(16);  // extra flags, operating system
    if ((flags & 0x04) != 0) {
        for (size_t length = in.take(16); length > 0; --length) {
            in.byte();
        }
    }
    for (uint32_t text_field : {0x08u, 0x10u}) {  // the name, the comment
        if ((flags & text_field) != 0) {
            while (in.byte() != 0) {
            }
        }
    }
    if ((flags & 0x02) != 0) {
        const size_t header_size = in.position() - member_start;
        const uint32_t check = crc_update(0, in.last(header_size)) & 0xffff;
        if (in.take(16) != check) {
            in.damaged();  // header crc mismatch
        }
    }
}

// One member, from its header to its trailer.
void inflate_member(bit_input& in, output& out) {
    const size_t member_start = in.position();
    read_header(in, member_start);
    const size_t start = out.size();
    huffman literals;
    huffman distances;
    for (bool last = false; !last;) {
        in.need(3);
        last = in.take(1) != 0;
        const uint32_t type = in.peek(2);
        if (type == 3) {
            in.damaged();  // invalid block type
        }
        in.drop(2);
        if (type == 0) {
            in.to_byte();
            in.need(32);
            const uint32_t length = in.peek(16);
            if (length != (in.peek(32) >> 16 ^ 0xffff)) {
                in.damaged();  // invalid stored block lengths
            }
            in.drop(32);
            for (uint32_t i = 0; i < length; ++i) {
                if (out.full()) {
                    throw stopped{unpack_error::too_large, in.position()};
                }
                out.put(in.byte(), in.position());
            }
            continue;
        }
        if (type == 1) {
            fixed_codes(literals, distances);
        } else {
            dynamic_codes(in, literals, distances);
        }
        inflate_codes(in, out, literals, distances, start);
    }
    in.to_byte();
    if (in.take(32) != crc_update(0, out.from(start))) {
        in.damaged();  // incorrect data check
    }
    if (in.take(32) != static_cast<uint32_t>(out.size() - start)) {
        in.damaged();  // incorrect length check
    }
}

}  // namespace

unpack_result own_gunzip(std::span<const uint8_t> data, size_t limit, byte_buffer room) {
    unpack_result result;
    result.bytes = std::move(room);
    result.bytes.clear();
    if (!is_gzip(data)) {
        result.error = unpack_error::damaged;
        return result;
    }
    result.bytes.reserve(std::min(limit + 1, std::max<size_t>(64 * 1024, data.size() * 4)));
    output out(result.bytes, limit);
    bit_input in(data, out);
    try {
        size_t pos = 0;
        for (; pos < data.size() && is_gzip(data.subspan(pos)); pos = in.position()) {
            in.start_at(pos);
            inflate_member(in, out);
            if (out.full()) {
                throw stopped{unpack_error::too_large, in.position()};
            }
        }
        note_trailing_bytes(result, data, pos);
    } catch (const stopped& stop) {
        result.error = stop.error;
        result.offset = stop.offset;
        result.bytes.clear();
    }
    return result;
}
