#pragma once

#include <string>

#include "test_support.hpp"

// Save-state bytes for tests: the 12-byte container header and chunks of id, length and data.
class uef_builder {
  public:
    explicit uef_builder(const std::string& identifier = "UEF File!") {
        for (char c : identifier)
            out_.push_back(static_cast<uint8_t>(c));
        for (uint8_t b : {0x00, 0x0a, 0x00})
            out_.push_back(b);
    }
    uef_builder& chunk(uint16_t id, const bytes& data) {
        return chunk_with_length(id, static_cast<uint32_t>(data.size()), data);
    }
    // A chunk whose length field says `length`, whatever follows.
    uef_builder& chunk_with_length(uint16_t id, uint32_t length, const bytes& data) {
        out_.push_back(static_cast<uint8_t>(id));
        out_.push_back(static_cast<uint8_t>(id >> 8));
        for (int i = 0; i < 4; ++i)
            out_.push_back(static_cast<uint8_t>(length >> (8 * i)));
        out_.insert(out_.end(), data.begin(), data.end());
        return *this;
    }
    uef_builder& raw(const bytes& data) {
        out_.insert(out_.end(), data.begin(), data.end());
        return *this;
    }
    const bytes& data() const { return out_; }

  private:
    bytes out_;
};

// One chunk's bytes: its 6-byte chunk header and its data.
inline bytes uef_chunk(uint16_t id, const bytes& data) {
    bytes state = uef_builder().chunk(id, data).data();
    return bytes(state.begin() + 12, state.end());
}

inline const bytes uef_container_header = {'U', 'E', 'F', ' ', 'F', 'i', 'l', 'e', '!', 0, 0x0a, 0};
