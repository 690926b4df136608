// Code page 437, the character set of the DOS console, and the compile-time
// conversion of the kit's UTF-8 source texts into it.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace cp437 {

// The Unicode code points of bytes 80h to FFh.
inline constexpr uint16_t kUpperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Writes the UTF-8 form of one code page 437 byte into `out` (room for 3)
// and returns its length.
inline size_t to_utf8(uint8_t byte, char* out) {
    if (byte < 0x80) {
        out[0] = static_cast<char>(byte);
        return 1;
    }
    const uint16_t point = kUpperHalf[byte - 0x80];
    if (point < 0x800) {
        out[0] = static_cast<char>(0xC0 | (point >> 6));
        out[1] = static_cast<char>(0x80 | (point & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (point >> 12));
    out[1] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (point & 0x3F));
    return 3;
}

// The code page 437 byte of one Unicode code point, and "?" for one that
// code page 437 lacks, as a DOS editor saves it.
constexpr uint8_t byte_or_question_mark(uint32_t code_point) {
    if (code_point < 0x80) return static_cast<uint8_t>(code_point);
    for (unsigned i = 0; i < 128; ++i)
        if (kUpperHalf[i] == code_point) return static_cast<uint8_t>(0x80 + i);
    return '?';
}
static_assert(byte_or_question_mark(0x00C4) == 0x8E && byte_or_question_mark(0x20AC) == '?');

// Reached only by a text that cannot be converted; being no constexpr
// function, it turns that into a compile-time error.
void error_character_not_in_code_page_437();
void error_malformed_utf8();

// The code page 437 byte of one Unicode code point.
consteval uint8_t byte_of(uint32_t code_point) {
    if (code_point < 0x80) return static_cast<uint8_t>(code_point);
    for (unsigned i = 0; i < 128; ++i)
        if (kUpperHalf[i] == code_point) return static_cast<uint8_t>(0x80 + i);
    error_character_not_in_code_page_437();
    return 0;
}

// Decodes the UTF-8 character at text[i] and advances i past it.
consteval uint32_t next_code_point(const char* text, size_t& i) {
    auto unit = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    uint8_t lead = unit(i);
    if (lead < 0x80) {
        i += 1;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0 && (unit(i + 1) & 0xC0) == 0x80) {
        uint32_t point = (static_cast<uint32_t>(lead & 0x1F) << 6) | (unit(i + 1) & 0x3F);
        i += 2;
        return point;
    }
    if ((lead & 0xF0) == 0xE0 && (unit(i + 1) & 0xC0) == 0x80 && (unit(i + 2) & 0xC0) == 0x80) {
        uint32_t point = (static_cast<uint32_t>(lead & 0x0F) << 12) | (static_cast<uint32_t>(unit(i + 1) & 0x3F) << 6) |
                         (unit(i + 2) & 0x3F);
        i += 3;
        return point;
    }
    error_malformed_utf8();
    return 0;
}

// The number of characters (and so of code page 437 bytes) in a
// NUL-terminated UTF-8 text.
consteval size_t length_of(const char* utf8) {
    size_t count = 0;
    for (size_t i = 0; utf8[i] != '\0'; ++count) next_code_point(utf8, i);
    return count;
}

// Converts a NUL-terminated UTF-8 text into `out`; returns the bytes written.
consteval size_t encode(const char* utf8, char* out) {
    size_t count = 0;
    for (size_t i = 0; utf8[i] != '\0';) out[count++] = static_cast<char>(byte_of(next_code_point(utf8, i)));
    return count;
}

}  // namespace cp437
