// Text from outside the kit on its way to a terminal or a pipe: a batch
// file's text, a file name, an argument or a line quoted in a message. A
// terminal acts on control characters (ESC begins sequences that set its
// title, write the clipboard or type an answer into its input), so each one
// is shown instead, as \xHH for each of its bytes: the terminal gets only
// the sequences that the kit itself makes. The controls are C0 but tab,
// DEL, and C1: U+0080 to U+009F in UTF-8, and a byte 80h to 9Fh that is no
// part of a UTF-8 character. Code page 437 converted to UTF-8 holds no C1
// (its bytes 80h to 9Fh are letters), so there only C0 and DEL are shown.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace visible {

// The longest shown form of one byte.
constexpr size_t kShownByte = 4;

// A C0 control but tab, or DEL.
constexpr bool is_control(uint8_t byte) { return (byte < 0x20 && byte != '\t') || byte == 0x7F; }

// Writes "\xHH" for `byte` into `out` (room for kShownByte); returns its length.
inline size_t show_byte(uint8_t byte, char* out) {
    constexpr char kDigits[] = "0123456789abcdef";
    out[0] = '\\';
    out[1] = 'x';
    out[2] = kDigits[byte >> 4];
    out[3] = kDigits[byte & 15];
    return kShownByte;
}

// The length of the UTF-8 character of two or more bytes that begins
// `text` (`left` bytes), or 0 where none does; overlong forms and
// surrogates are none.
constexpr size_t utf8_length(const uint8_t* text, size_t left) {
    const uint8_t lead = text[0];
    size_t length = 0;
    uint8_t low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    if (length == 0 || left < length || text[1] < low || text[1] > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (text[i] < 0x80 || text[i] > 0xBF) return 0;
    return length;
}

// Copies `text` (`length` bytes of host text, UTF-8 or not) into `out`
// (`size` bytes, at least 1) with every control shown, NUL-terminated and
// cut before a character that does not fit; returns the length written.
inline size_t show_text(const char* text, size_t length, char* out, size_t size) {
    const uint8_t* in = reinterpret_cast<const uint8_t*>(text);
    size_t used = 0;
    for (size_t at = 0; at < length;) {
        const size_t character = in[at] >= 0x80 ? utf8_length(in + at, length - at) : 0;
        // U+0080 to U+009F are C2 80 to C2 9F.
        const bool c1 = character == 2 && in[at] == 0xC2 && in[at + 1] <= 0x9F;
        const bool control = is_control(in[at]) || c1 || (character == 0 && in[at] >= 0x80 && in[at] <= 0x9F);
        const size_t taken = character == 0 ? 1 : character;
        const size_t needed = control ? taken * kShownByte : taken;
        if (used + needed >= size) break;
        for (size_t i = 0; i < taken; ++i) {
            if (control)
                used += show_byte(in[at + i], out + used);
            else
                out[used++] = text[at + i];
        }
        at += taken;
    }
    out[used] = '\0';
    return used;
}

}  // namespace visible
