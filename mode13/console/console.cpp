#include "mode13/console/console.hpp"

#include <string.h>

#include "adapter/format.hpp"
#include "encoding/cp437_glyphs.hpp"

namespace console {

namespace {

constexpr uint8_t kBell = 0x07;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kEscape = 0x1B;
constexpr unsigned kTabWidth = 8;
constexpr size_t kTextRowBytes = adapter::kVisibleWidth * kGlyphSize;
constexpr size_t kPictureBytes = adapter::kVisibleWidth * adapter::kVisibleHeight;
static_assert(kTextRowBytes * kRows == kPictureBytes, "25 text rows fill the picture");

// Text mode's 64 colours: bits 0 to 2 add two thirds of blue, green and
// red, bits 3 to 5 one third.
constexpr uint8_t text_mode_component(unsigned entry, unsigned colour) {
    return static_cast<uint8_t>(42 * (entry >> (2 - colour) & 1) + 21 * (entry >> (5 - colour) & 1));
}

// Within ESC [, digits and ; are the sequence's arguments; any other
// character ends it.
bool continues_sequence(uint8_t byte) { return (byte >= '0' && byte <= '9') || byte == ';'; }

}  // namespace

void Console::start(uint8_t* window) {
    window_ = window;
    row_ = column_ = 0;
    escape_ = Escape::None;
}

void Console::write(const uint8_t* bytes, size_t length) {
    if (!window_) return;
    for (size_t i = 0; i < length; ++i) put(bytes[i]);
}

void Console::write_into(void* console, const uint8_t* bytes, size_t length) {
    static_cast<Console*>(console)->write(bytes, length);
}

void Console::put(uint8_t code) {
    if (escape_ == Escape::Started) {
        escape_ = code == '[' ? Escape::Sequence : Escape::None;
        return;
    }
    if (escape_ == Escape::Sequence) {
        if (!continues_sequence(code)) escape_ = Escape::None;
        return;
    }
    switch (code) {
        case kEscape: escape_ = Escape::Started; return;
        case kBell: return;
        case kBackspace:
            if (column_ > 0) --column_;
            return;
        case kTab:
            do {
                put(' ');
            } while (column_ % kTabWidth != 0);
            return;
        case kCarriageReturn: column_ = 0; return;
        case kLineFeed:
            column_ = 0;
            next_row();
            return;
        default:
            draw(code);
            if (++column_ == kColumns) {
                column_ = 0;
                next_row();
            }
    }
}

void Console::draw(uint8_t code) {
    uint8_t* cell = window_ + row_ * kTextRowBytes + column_ * kGlyphSize;
    for (unsigned y = 0; y < kGlyphSize; ++y, cell += adapter::kVisibleWidth) {
        const uint8_t bits = cp437::kGlyphs[code][y];
        for (unsigned x = 0; x < kGlyphSize; ++x) cell[x] = (bits & (0x80 >> x)) ? kForeground : kBackground;
    }
}

void Console::next_row() {
    if (++row_ < kRows) return;
    row_ = kRows - 1;
    memmove(window_, window_ + kTextRowBytes, kPictureBytes - kTextRowBytes);
    memset(window_ + kPictureBytes - kTextRowBytes, kBackground, kTextRowBytes);
}

void set_text_mode(uint8_t* window, uint8_t* dac) {
    memset(window, 0, adapter::kWindowSize);
    for (unsigned entry = 0; entry < 64; ++entry)
        for (unsigned colour = 0; colour < 3; ++colour) dac[entry * 3 + colour] = text_mode_component(entry, colour);
}

}  // namespace console
