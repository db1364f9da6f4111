#include "image_shape.hpp"

#include <algorithm>
#include <cstring>

#include "byte_order.hpp"
#include "game_header.hpp"
#include "uef_format.hpp"

namespace {

// A type byte's header is looked at once the bytes from its count fields to the end of a save
// state's identifier are fed.
constexpr uint64_t before_header = image_counts_size;
constexpr uint64_t header_and_identifier = game_header_size + uef_identifier_size;
constexpr uint64_t type_to_end = header_and_identifier - header_offset::type;
// Bytes kept from one piece for the next: enough for a waiting header and its count fields.
constexpr size_t kept_bytes = before_header + header_and_identifier + 8;

// Whether any of 32 bytes at `lane`, `lane` + 4, ... is 1 or 2, a record's type. Written for
// the compiler's vectors where it has them.
#if defined(__GNUC__) || defined(__clang__)
using byte_vector = uint8_t __attribute__((vector_size(16)));
bool holds_type_byte(const uint8_t* bytes, const byte_vector& lanes) {
    byte_vector first, second;
    std::memcpy(&first, bytes, 16);
    std::memcpy(&second, bytes + 16, 16);
    byte_vector hits = ((first - 1 < 2) | (second - 1 < 2)) & lanes;
    uint64_t words[2];
    std::memcpy(words, &hits, 16);
    return (words[0] | words[1]) != 0;
}
byte_vector lane_mask(uint64_t lane) {
    byte_vector mask{};
    for (uint64_t i = lane; i < 16; i += 4) {
        mask[i] = 0xff;
    }
    return mask;
}
#else
bool holds_type_byte(const uint8_t* bytes, uint64_t lane) {
    for (uint64_t i = lane; i < 32; i += 4) {
        if (static_cast<uint8_t>(bytes[i] - 1) < 2) {
            return true;
        }
    }
    return false;
}
uint64_t lane_mask(uint64_t lane) {
    return lane;
}
#endif

// Past every 16-bit count field, so that counting stops there.
constexpr uint32_t count_ceiling = 0x10000;

}  // namespace

uint8_t image_shape_scan::byte_at(uint64_t offset) const {
    if (offset >= fed_) {
        return piece_[offset - fed_];
    }
    return before_[before_.size() - (fed_ - offset)];
}

// The header whose type byte stands at `offset`, if it could begin a record of an image.
void image_shape_scan::look_at_type_byte(uint64_t offset) {
    uint64_t at = offset - header_offset::type;
    if ((size_ - at) % 4 != 0) {
        return;  // records end a multiple of 4 bytes after they begin
    }
    if (byte_at(at + header_offset::name_end) != 0 || byte_at(at + header_offset::reserved) != 0) {
        return;
    }
    uint8_t length_bytes[4];
    for (uint64_t i = 0; i < 4; ++i) {
        length_bytes[i] = byte_at(at + header_offset::length + i);
    }
    uint64_t length = get_le32(length_bytes);
    uint64_t padding = alignment_bytes(length);  // the records before it come to a multiple of 4
    if (length + padding > size_ - at - game_header_size) {
        return;
    }
    bool uef_state = byte_at(offset) == game_type_uef_state;
    if (uef_state) {
        if (length < uef_header_size) {
            return;
        }
        for (uint64_t i = 0; i < uef_identifier_size; ++i) {
            if (byte_at(at + game_header_size + i) != static_cast<uint8_t>(uef_identifier[i])) {
                return;
            }
        }
    }
    image_counts_bytes count_bytes;
    for (uint64_t i = 0; i < image_counts_size; ++i) {
        count_bytes[i] = byte_at(at - before_header + i);
    }
    const image_counts counts = decode_image_counts(count_bytes);
    places_.push_back({at, game_header_size + length + padding, uef_state, counts.uef_states,
                       counts.disc_images});
    if (padding > 0) {
        zeros_.push(
            {at + game_header_size + length, static_cast<uint32_t>(padding), places_.size() - 1});
    }
}

// Alignment bytes that lie wholly before `end` are checked.
void image_shape_scan::check_zeros_up_to(uint64_t end) {
    while (!zeros_.empty() && zeros_.top().from + zeros_.top().count <= end) {
        zero_check check = zeros_.top();
        zeros_.pop();
        for (uint64_t i = 0; i < check.count; ++i) {
            if (byte_at(check.from + i) != 0) {
                places_[check.place].sound = false;
            }
        }
    }
}

void image_shape_scan::feed(std::span<const uint8_t> bytes) {
    piece_ = bytes;
    uint64_t end = fed_ + bytes.size();
    auto ready = [&](uint64_t type_offset) {
        return type_offset + type_to_end <= end || type_offset + type_to_end > size_;
    };
    // Headers that waited for these bytes.
    std::vector<uint64_t> still_waiting;
    for (uint64_t offset : waiting_) {
        if (ready(offset)) {
            look_at_type_byte(offset);
        } else {
            still_waiting.push_back(offset);
        }
    }
    waiting_ = std::move(still_waiting);

    // A header begins at least 4 bytes in (the count fields) and ends inside the file.
    uint64_t first = before_header + header_offset::type;
    if (size_ < game_header_size + before_header) {
        first = end;
    }
    uint64_t last = size_ - game_header_size + header_offset::type;  // valid once first < end
    auto take = [&](uint64_t offset) {
        if (offset < first || offset > last) {
            return;
        }
        uint8_t type = bytes[offset - fed_];
        if (type != game_type_disc_image && type != game_type_uef_state) {
            return;
        }
        if (ready(offset)) {
            look_at_type_byte(offset);
        } else {
            waiting_.push_back(offset);
        }
    };
    // Most files hold few such bytes where a type byte can stand (every fourth byte, counted
    // from the end): 32 bytes are passed over at a time, testing those eight.
    uint64_t offset = fed_;
    uint64_t lane = (size_ + header_offset::type - offset) % 4;  // the first to test, in a word
    const auto lanes = lane_mask(lane);
    for (; end - offset >= 32; offset += 32) {
        if (holds_type_byte(bytes.data() + (offset - fed_), lanes)) {
            for (uint64_t b = offset + lane; b < offset + 32; b += 4) {
                take(b);
            }
        }
    }
    for (; offset < end; ++offset) {
        take(offset);
    }
    check_zeros_up_to(end);

    // Keep the last bytes for the next piece.
    std::vector<uint8_t> kept;
    size_t from_piece = std::min(bytes.size(), kept_bytes);
    size_t from_before = std::min(before_.size(), kept_bytes - from_piece);
    kept.insert(kept.end(), before_.end() - static_cast<std::ptrdiff_t>(from_before),
                before_.end());
    kept.insert(kept.end(), bytes.end() - static_cast<std::ptrdiff_t>(from_piece), bytes.end());
    before_ = std::move(kept);
    fed_ = end;
    piece_ = {};
}

std::vector<image_shape_scan::image_shape> image_shape_scan::shapes() {
    std::vector<image_shape> sizes;
    if (fed_ != size_) {
        return sizes;
    }
    // A place from which records run exactly to the end of the file, with how many of each kind;
    // walked from the end, each record's successor is known already.
    struct chain_start {
        uint64_t steps;  // its distance from the end, in 4-byte steps
        uint32_t uef_states;
        uint32_t disc_images;
        uint16_t uef_count;
        uint16_t disc_count;
    };
    std::vector<chain_start> chains{{0, 0, 0, 0, 0}};
    for (auto place = places_.rbegin(); place != places_.rend(); ++place) {
        if (!place->sound) {
            continue;
        }
        uint64_t steps = (size_ - place->at) / 4;
        uint64_t after = steps - place->record_size / 4;
        auto next = std::lower_bound(chains.begin(), chains.end(), after,
                                     [](const chain_start& c, uint64_t s) { return c.steps < s; });
        if (next == chains.end() || next->steps != after) {
            continue;
        }
        chain_start start = *next;
        start.steps = steps;
        uint32_t& kind = place->uef_state ? start.uef_states : start.disc_images;
        kind = std::min(kind + 1, count_ceiling);
        start.uef_count = place->uef_count;
        start.disc_count = place->disc_count;
        chains.push_back(start);
    }
    // From the largest distance to the end down: the ROM sizes in ascending order.
    for (auto chain = chains.rbegin(); chain != chains.rend() && chain->steps > 0; ++chain) {
        if (chain->uef_count == chain->uef_states && chain->disc_count == chain->disc_images) {
            sizes.push_back({size_ - 4 * chain->steps, chain->uef_count, chain->disc_count});
        }
    }
    return sizes;
}

std::vector<uint64_t> image_shape_scan::rom_sizes() {
    std::vector<uint64_t> sizes;
    for (const image_shape& shape : shapes()) {
        sizes.push_back(shape.rom_size);
    }
    return sizes;
}

std::vector<uint64_t> image_rom_sizes(std::span<const uint8_t> file) {
    image_shape_scan scan(file.size());
    scan.feed(file);
    return scan.rom_sizes();
}
