#include "utf16_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"

namespace {

// `text`'s UTF-16 code units, each as two bytes in the order asked for.
bytes utf16(std::u16string_view text, bool big_endian) {
    bytes out;
    for (char16_t unit : text) {
        uint8_t high = static_cast<uint8_t>(unit >> 8), low = static_cast<uint8_t>(unit);
        out.push_back(big_endian ? high : low);
        out.push_back(big_endian ? low : high);
    }
    return out;
}

std::string converted(const bytes& in, bool big_endian, bool at_end, size_t* used = nullptr) {
    std::vector<uint8_t> out(utf8_room_for_utf16(in.size()));
    utf16_piece piece = utf16_to_utf8(in, big_endian, at_end, out);
    if (used != nullptr) {
        *used = piece.used;
    }
    return std::string(out.begin(), out.begin() + static_cast<ptrdiff_t>(piece.written));
}

}  // namespace

TEST(TextEncoding, ByteOrderMarks) {
    struct mark_case {
        bytes start;
        text_encoding encoding;
        size_t size;
    };
    const mark_case cases[] = {
        {{0xef, 0xbb, 0xbf}, text_encoding::utf8, 3},
        {{0xff, 0xfe, 'a'}, text_encoding::utf16_little_endian, 2},
        {{0xfe, 0xff}, text_encoding::utf16_big_endian, 2},
        {{0xef, 0xbb}, text_encoding::utf8, 0},  // a file too short to hold the mark
        {{0xbb, 0xef, 0xbf}, text_encoding::utf8, 0},
        {{'a', 0, 'b'}, text_encoding::utf8, 0},
        {{}, text_encoding::utf8, 0},
    };
    for (const auto& c : cases) {
        byte_order_mark mark = byte_order_mark_of(c.start);
        EXPECT_EQ(mark.encoding, c.encoding) << c.start.size();
        EXPECT_EQ(mark.size, c.size) << c.start.size();
    }
}

TEST(TextEncoding, Utf16WithoutAMarkIsKnownByItsZeroBytes) {
    struct unmarked_case {
        bytes start;
        text_encoding encoding;
    };
    const unmarked_case cases[] = {
        {{'a', 0, '.', 0}, text_encoding::utf16_little_endian},
        {{0, 'a', 0, '.'}, text_encoding::utf16_big_endian},
        {{'a', 0, 0, 0}, text_encoding::utf8},  // no pattern of every other byte
        {{'a', 'b', 'c', 'd'}, text_encoding::utf8},
        {{0, 0, 0, 0}, text_encoding::utf8},
        {{'a', 0, '.'}, text_encoding::utf8},  // too short to tell
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unmarked_utf16_of(c.start), c.encoding) << c.start.size() << " " << +c.start[0];
    }
}

TEST(TextEncoding, Utf16BecomesUtf8InAnyPieces) {
    struct text_case {
        std::u16string text;
        std::string utf8;
    };
    const text_case cases[] = {
        {u"a.ssd Z x\r\n", "a.ssd Z x\r\n"},
        {u"\u00e9\u07ff\u0800\u20ac\uffff", "\xc3\xa9\xdf\xbf\xe0\xa0\x80\xe2\x82\xac\xef\xbf\xbf"},
        {u"\U0001F600\U00010000\U0010FFFF", "\xf0\x9f\x98\x80\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
        // Surrogates without their pair: a low one alone, a high one before a plain unit, and
        // a high one at the very end.
        {std::u16string(u"a") + char16_t(0xdc00) + u"b" + char16_t(0xd83d) + u"c" +
             char16_t(0xd800),
         "a\xef\xbf\xbd"
         "b\xef\xbf\xbd"
         "c\xef\xbf\xbd"},
    };
    for (bool big_endian : {false, true}) {
        for (const auto& c : cases) {
            const bytes whole = utf16(c.text, big_endian);
            EXPECT_EQ(converted(whole, big_endian, true), c.utf8);
            // Cut anywhere into two pieces, with what the first left unused carried over.
            for (size_t cut = 0; cut <= whole.size(); ++cut) {
                bytes first(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut));
                size_t used = 0;
                std::string out = converted(first, big_endian, false, &used);
                EXPECT_GE(used + 3, cut);  // at most an odd byte and a high surrogate are kept
                bytes rest(whole.begin() + static_cast<ptrdiff_t>(used), whole.end());
                out += converted(rest, big_endian, true);
                EXPECT_EQ(out, c.utf8) << "big endian " << big_endian << ", cut at " << cut;
            }
        }
    }
    // An odd last byte is kept for the next piece, or is a fault at the end.
    size_t used = 0;
    EXPECT_EQ(converted({'a', 0, 'b'}, false, false, &used), "a");
    EXPECT_EQ(used, 2u);
    EXPECT_EQ(converted({'a', 0, 'b'}, false, true, &used), "a\xef\xbf\xbd");
    EXPECT_EQ(used, 3u);
}
