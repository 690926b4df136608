// Host text quoted to a terminal: letters of every UTF-8 length pass, each
// control is shown as \xHH of its bytes, and a text cut for room is cut
// before a character, never inside one.
#include <gtest/gtest.h>

#include <string>

#include "encoding/visible.hpp"

namespace {

std::string shown(const std::string& text, size_t room = 256) {
    char out[256];
    const size_t length = visible::show_text(text.data(), text.size(), out, room);
    EXPECT_EQ(out[length], '\0');
    return std::string(out, length);
}

TEST(VisibleText, ShowsEveryControlAndKeepsEveryLetter) {
    const struct {
        const char* what;
        std::string text, expected;
    } cases[] = {
        {"letters of two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 a\tb",
         "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 a\tb"},
        {"C0 and DEL", std::string("\x1b]2;T\x07\r\n\x7f\x01", 10), "\\x1b]2;T\\x07\\x0d\\x0a\\x7f\\x01"},
        {"NUL", std::string("a\0b", 3), "a\\x00b"},
        {"C1 as UTF-8, first and last", "\xc2\x80\xc2\x9b\xc2\x9f\xc2\xa0", "\\xc2\\x80\\xc2\\x9b\\xc2\\x9f\xc2\xa0"},
        {"C1 as raw bytes; other stray bytes kept", "\x9b\x80\xa0\xff", "\\x9b\\x80\xa0\xff"},
        {"an overlong form is no character", "\xc0\x9b\xe0\x82\x9b", "\xc0\\x9b\xe0\\x82\\x9b"},
        {"a surrogate is no character", "\xed\xa0\x80", "\xed\xa0\\x80"},
        {"nor is a code point past U+10FFFF", "\xf4\x90\x80\x80", "\xf4\\x90\\x80\\x80"},
        {"a character cut short at the end", "a\xe2\x82", "a\xe2\\x82"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(c.text), c.expected) << c.what;
}

TEST(VisibleText, CutsBeforeACharacterThatDoesNotFit) {
    EXPECT_EQ(shown("ab\x1b", 6), "ab");  // "\x1b" needs 4 more, and the NUL 1
    EXPECT_EQ(shown("ab\x1b", 7), "ab\\x1b");
    EXPECT_EQ(shown("a\xe2\x82\xac", 4), "a");  // the euro sign whole or not at all
    EXPECT_EQ(shown("abc", 1), "");
}

}  // namespace
