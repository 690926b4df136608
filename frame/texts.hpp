// The usage screens and messages, written in the source as UTF-8 and stored
// as "$"-terminated code page 437 bytes, built and checked at compile time.
#pragma once

#include <stddef.h>

#include "encoding/cp437.hpp"

namespace frame {

constexpr size_t kUsageRowWidth = 80;
constexpr size_t kMessageIndent = 19;
constexpr char kTextEnd = '$';
constexpr char kBell = 0x07;

// The rows that every usage screen shares.
inline constexpr const char kTopFrameRow[] =
    "╔══════════════════════════════════════════════════════════════════════════════╗";
inline constexpr const char kBlankBoxRow[] =
    "║                                                                              ║";
// The kit's credit, for the programs whose credit rows span the whole box.
inline constexpr const char kCreditRowKit[] =
    "║   MODE13-Kit: fünf kleine Zeichenwerkzeuge für den VGA-Modus 13h             ║";
inline constexpr const char kCreditRowLicence[] =
    "║   (c) 2026 die Entwickler des MODE13-Kits, freie Software (MIT-Lizenz)       ║";
inline constexpr const char kBottomFrameRow[] =
    "╚══════════════════════════════════════════════════════════════════════════════╝";
// Reached only by a malformed text; being no constexpr function, it turns
// that into a compile-time error.
void error_usage_row_is_not_80_characters();
void error_text_contains_dollar();

consteval void require_no_dollar(const char* utf8) {
    for (size_t i = 0; utf8[i] != '\0'; ++i)
        if (utf8[i] == kTextEnd) error_text_contains_dollar();
}

// A boxed usage screen: CR LF, the rows of 80 characters back to back, CR LF
// once more when `kCrLfAfter`, then "$".
template <size_t kRows, bool kCrLfAfter>
struct UsageScreen {
    static constexpr size_t kWrittenSize = 2 + kRows * kUsageRowWidth + (kCrLfAfter ? 2 : 0);
    char bytes[kWrittenSize + 1];
};

template <bool kCrLfAfter, size_t kRows>
consteval UsageScreen<kRows, kCrLfAfter> make_usage_screen(const char* const (&rows)[kRows]) {
    UsageScreen<kRows, kCrLfAfter> screen{};
    size_t at = 0;
    screen.bytes[at++] = '\r';
    screen.bytes[at++] = '\n';
    for (const char* row : rows) {
        require_no_dollar(row);
        if (cp437::length_of(row) != kUsageRowWidth) error_usage_row_is_not_80_characters();
        at += cp437::encode(row, screen.bytes + at);
    }
    if (kCrLfAfter) {
        screen.bytes[at++] = '\r';
        screen.bytes[at++] = '\n';
    }
    screen.bytes[at] = kTextEnd;
    return screen;
}

// A one-line message: 19 blanks, the text, BEL, "$". `kUtf8Size` bounds the
// stored length; the bytes after the "$" are never written.
template <size_t kUtf8Size>
struct Message {
    char bytes[kMessageIndent + kUtf8Size + 2];
};

template <size_t kUtf8Size>
consteval Message<kUtf8Size> make_message(const char (&text)[kUtf8Size]) {
    Message<kUtf8Size> message{};
    require_no_dollar(text);
    size_t at = 0;
    while (at < kMessageIndent) message.bytes[at++] = ' ';
    at += cp437::encode(text, message.bytes + at);
    message.bytes[at++] = kBell;
    message.bytes[at] = kTextEnd;
    return message;
}

// The number of bytes that writing a "$"-terminated text puts out.
constexpr size_t written_length(const char* text) {
    size_t length = 0;
    while (text[length] != kTextEnd) ++length;
    return length;
}

}  // namespace frame
