#pragma once

#include <string>
#include <string_view>

// How the programs show bytes that come from an image or a path on a terminal: an escape "\xNN" for
// each byte that could act on the terminal or would not read as what it is.

// Whether a byte of a name shows as itself: printable ASCII, the backslash aside, since it
// begins the escapes.
constexpr bool shows_as_itself(unsigned char c) {
    return c >= 0x20 && c < 0x7f && c != '\\';
}

// The digits of the "\xNN" escapes (and of the listing's key codes).
inline constexpr char escape_hex_digits[] = "0123456789abcdef";

// A name from the image: every byte outside printable ASCII, and the backslash, as "\xNN".
std::string printable(std::string_view text);

// "\xNN" for the byte `c` at `out`; returns the end.
inline char* put_escape(unsigned char c, char* out) {
    out[0] = '\\';
    out[1] = 'x';
    out[2] = escape_hex_digits[c >> 4];
    out[3] = escape_hex_digits[c & 0xf];
    return out + 4;
}

// The same written at `out`, which has room for 4 bytes a byte of `text`; returns the end.
inline char* put_printable(std::string_view text, char* out) {
    for (unsigned char c : text) {
        if (shows_as_itself(c)) {
            *out++ = static_cast<char>(c);
        } else {
            out = put_escape(c, out);
        }
    }
    return out;
}

// The same for a text shown between double quotes: `"` is escaped too, so that the closing
// quote is the only one.
inline char* put_printable_quoted(std::string_view text, char* out) {
    for (unsigned char c : text) {
        if (shows_as_itself(c) && c != '"') {
            *out++ = static_cast<char>(c);
        } else {
            out = put_escape(c, out);
        }
    }
    return out;
}

// The same as its own string.
std::string printable_quoted(std::string_view text);

// Whether printable_path gives `text` back as it is: printable ASCII only.
bool path_shows_as_itself(std::string_view text);

// A path as it is when it is valid UTF-8: only control bytes (C0, DEL and C1) and bytes that
// are not part of a well-formed UTF-8 sequence become "\xNN".
std::string printable_path(std::string_view text);

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0 when there is none
// (an ASCII byte counts as a sequence of 1). `code` receives its code point.
size_t utf8_sequence(std::string_view text, char32_t& code);

// Whether all of `text` is well-formed UTF-8.
bool is_utf8(std::string_view text);
// `text` as one word of a POSIX shell's command line: as it is when it holds only bytes the
// shell takes literally (letters, digits, bytes beyond ASCII and _ - . / : @ % + = ,), else in
// single quotes, each ' written '\''.
std::string quoted_for_sh(std::string_view text);
// The same for Windows' cmd: in double quotes when it holds a space or one of the bytes cmd
// reads (& ( ) [ ] { } ^ = ; ! ' + , ` ~ %), as cmd's own name completion quotes them. A file
// name cannot hold a double quote there.
std::string quoted_for_cmd(std::string_view text);
