#pragma once

// What the module's entries share: the JSON they answer in, and key codes written as a key file
// line gives them back.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "finding.hpp"
#include "game_header.hpp"

namespace page {

// A small JSON writer: ASCII out, every other byte escaped, so the script can trust the text.
class json {
  public:
    json& raw(std::string_view text) {
        comma();
        out_ += text;
        return *this;
    }
    json& key(std::string_view name) {
        comma();
        put_string(name);
        out_ += ':';
        fresh_ = true;
        return *this;
    }
    json& string(std::string_view text) {
        comma();
        put_string(text);
        return *this;
    }
    json& number(uint64_t value) { return raw(std::to_string(value)); }
    json& boolean(bool value) { return raw(value ? "true" : "false"); }
    json& open(char bracket) {
        comma();
        out_ += bracket;
        fresh_ = true;
        return *this;
    }
    json& close(char bracket) {
        out_ += bracket;
        fresh_ = false;
        return *this;
    }
    json& strings(const std::vector<std::string>& texts) {
        open('[');
        for (const std::string& text : texts) {
            string(text);
        }
        return close(']');
    }
    const std::string& text() const { return out_; }

  private:
    void comma() {
        if (!fresh_ && !out_.empty()) {
            out_ += ',';
        }
        fresh_ = false;
    }
    void put_string(std::string_view text) {
        out_ += '"';
        for (unsigned char c : text) {
            if (c == '"' || c == '\\') {
                out_ += '\\';
                out_ += static_cast<char>(c);
            } else if (c < 0x20 || c >= 0x7f) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out_ += escaped;
            } else {
                out_ += static_cast<char>(c);
            }
        }
        out_ += '"';
    }
    std::string out_;
    bool fresh_ = true;
};

// The answer the script reads; it stays valid until the next call.
inline const char* answer(const json& out) {
    static std::string kept;
    kept = out.text();
    return kept.c_str();
}

// An entry's answer: one JSON object, which `fill` fills from the entry's arguments; empty when
// fewer than `least` are given.
inline const char* object_answer(int argc, char** argv, int least,
                                 void (*fill)(json&, int, char**)) {
    json out;
    out.open('{');
    if (argc >= least) {
        fill(out, argc, argv);
    }
    return answer(out.close('}'));
}

// A size given to an entry in decimal digits.
inline uint64_t size_argument(const char* text) {
    return std::strtoull(text, nullptr, 10);
}

// A key code as a token the key file reader gives back as that code: the character itself when
// it reads as one (a lower-case letter would be read as its capital), else hexadecimal.
inline std::string key_token(uint8_t code) {
    if (code > 0x20 && code < 0x7f && !(code >= 'a' && code <= 'z')) {
        return std::string(1, static_cast<char>(code));
    }
    return format_sentence("0x%02x", code);
}

// The ten key tokens and the four settings of a header, as a key file line writes them.
inline std::string key_fields_text(const game_header& header) {
    std::string text;
    for (uint8_t code : header.keys) {
        text += key_token(code) + " ";
    }
    for (size_t i = 0; i < game_setting_count; ++i) {
        text += std::to_string(header.settings[i]) + (i + 1 < game_setting_count ? " " : "");
    }
    return text;
}

}  // namespace page
