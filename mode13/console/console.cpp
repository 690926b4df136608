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
// The console's escape sequences place the cursor on a screen of 80
// columns and 25 rows whatever the mode; in mode 13h's 40 columns a glyph
// beyond the 40th lands further on in display memory, 16-bit offsets
// wrapping round the window as the BIOS computes them.
constexpr unsigned kSequenceColumns = 80;
constexpr size_t kTextRowBytes = adapter::kVisibleWidth * kGlyphSize;
constexpr size_t kPictureBytes = adapter::kVisibleWidth * adapter::kVisibleHeight;
static_assert(kTextRowBytes * kRows == kPictureBytes, "25 text rows fill the picture");

// Text mode's 64 colours: bits 0 to 2 add two thirds of blue, green and
// red, bits 3 to 5 one third.
constexpr uint8_t text_mode_component(unsigned entry, unsigned colour) {
    return static_cast<uint8_t>(42 * (entry >> (2 - colour) & 1) + 21 * (entry >> (5 - colour) & 1));
}

}  // namespace

void Console::start(uint8_t* window) {
    window_ = window;
    row_ = column_ = 0;
}

void Console::write(const uint8_t* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) put(bytes[i]);
}

void Console::write_into(void* console, const uint8_t* bytes, size_t length) {
    static_cast<Console*>(console)->write(bytes, length);
}

// The escape sequences are read also while nothing is drawn, as the
// attribute they set stays for the text after the next MODE13.
void Console::put(uint8_t code) {
    if (escape_ == Escape::Started) {
        escape_ = code == '[' ? Escape::Sequence : Escape::None;
        return;
    }
    if (escape_ == Escape::Sequence) {
        if (code >= '0' && code <= '9') {
            arguments_[last_argument_] = static_cast<uint8_t>(arguments_[last_argument_] * 10 + (code - '0'));
        } else if (code == ';') {
            if (last_argument_ + 1 < kMostArguments) ++last_argument_;
        } else {
            act_on_sequence(code);
            escape_ = Escape::None;
        }
        return;
    }
    if (code == kEscape) {
        escape_ = Escape::Started;
        memset(arguments_, 0, sizeof arguments_);
        last_argument_ = 0;
        return;
    }
    if (!window_) return;
    switch (code) {
        case kBell: break;
        case kBackspace:
            if (column_ > 0) --column_;
            break;
        case kTab: do { put(' ');
            } while (column_ % kTabWidth != 0);
            return;
        case kCarriageReturn: column_ = 0; break;
        case kLineFeed:
            column_ = 0;
            next_row();
            return;
        default: draw(code); ++column_;
    }
    // Whatever the teletype did, a cursor in the 41st column goes on at the
    // left of the next row: a backspace from the 42nd (where a sequence put
    // it) lands there too.
    if (column_ == kColumns) {
        column_ = 0;
        next_row();
    }
}

void Console::act_on_sequence(uint8_t final) {
    if (final == 'm') return set_attributes();
    if (!window_) return;
    const unsigned count = arguments_[0] ? arguments_[0] : 1;
    switch (final) {
        case 'H':
        case 'f': {
            const unsigned row = arguments_[0] ? arguments_[0] : 1, column = arguments_[1] ? arguments_[1] : 1;
            row_ = (row > kRows ? kRows : row) - 1;
            column_ = static_cast<uint8_t>((column > kSequenceColumns ? kSequenceColumns : column) - 1);
            return;
        }
        case 'A': row_ = count > row_ ? 0 : row_ - count; return;
        case 'B': row_ = row_ + count >= kRows ? kRows - 1 : row_ + count; return;
        case 'C':
            column_ =
                static_cast<uint8_t>(column_ + count >= kSequenceColumns ? kSequenceColumns - 1 : column_ + count);
            return;
        case 'D': column_ = static_cast<uint8_t>(count > column_ ? 0 : column_ - count); return;
        case 's':
            saved_row_ = row_;
            saved_column_ = column_;
            return;
        case 'u':
            row_ = saved_row_;
            column_ = saved_column_;
            return;
        case 'J':
            memset(window_, attribute_, kPictureBytes);
            row_ = column_ = 0;
            return;
        case 'K': return erase_to_the_80th_column();
        case 'M': scroll_up(row_, count, attribute_); return;
        default: return;
    }
}

// Blanks from the cursor up to the 80th column, going on in the next row
// after the 40th; the cursor stays. The count of blanks is the BIOS's 16-bit
// one: from past the 80th column it wraps to nearly 65536 blanks, which
// cover every byte of the window (26 text rows do, the rows 2560 bytes apart
// and the offsets wrapping at 64 KiB), so that the window is then all
// background: what DOSBox draws, without drawing each of them.
void Console::erase_to_the_80th_column() {
    if (column_ > kSequenceColumns) {
        memset(window_, kBackground, adapter::kWindowSize);
        return;
    }
    const unsigned row = row_;
    const uint8_t column = column_;
    for (unsigned left = kSequenceColumns - column_; left > 0; --left) {
        draw(' ');
        if (++column_ == kColumns) {
            column_ = 0;
            ++row_;
        }
    }
    row_ = row;
    column_ = column;
}

void Console::set_attributes() {
    constexpr uint8_t kColourOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI's order of colours, as the VGA's
    for (unsigned i = 0; i <= last_argument_; ++i) {
        const uint8_t argument = arguments_[i];
        attribute_set_ = true;
        if (argument == 0) {
            attribute_ = 7;
            attribute_set_ = false;
        } else if (argument == 1) {
            attribute_ |= 0x08;
        } else if (argument == 5) {
            attribute_ |= 0x80;
        } else if (argument == 7) {
            attribute_ = 0x70;
        } else if (argument >= 30 && argument <= 37) {
            attribute_ = static_cast<uint8_t>((attribute_ & 0xF8) | kColourOf[argument - 30]);
        } else if (argument >= 40 && argument <= 47) {
            attribute_ = static_cast<uint8_t>((attribute_ & 0x8F) | kColourOf[argument - 40] << 4);
        }
    }
}

void Console::draw(uint8_t code) {
    const uint8_t colour = attribute_set_ ? attribute_ : kForeground;
    const unsigned left = column_ * kGlyphSize, top = row_ * kGlyphSize;
    for (unsigned y = 0; y < kGlyphSize; ++y) {
        const uint8_t bits = cp437::kGlyphs[code][y];
        for (unsigned x = 0; x < kGlyphSize; ++x) {
            const uint16_t offset = static_cast<uint16_t>((top + y) * adapter::kVisibleWidth + left + x);
            window_[offset] = (bits & (0x80 >> x)) ? colour : kBackground;
        }
    }
}

void Console::next_row() {
    if (++row_ < kRows) return;
    row_ = kRows - 1;
    scroll_up(0, 1, kBackground);
}

// Moves text rows `top` to the last up by `rows`, filling the rows that
// open at the bottom with `fill`.
void Console::scroll_up(unsigned top, unsigned rows, uint8_t fill) {
    const unsigned height = kRows - top;
    if (rows > height) rows = height;
    uint8_t* first = window_ + top * kTextRowBytes;
    memmove(first, first + rows * kTextRowBytes, (height - rows) * kTextRowBytes);
    memset(first + (height - rows) * kTextRowBytes, fill, rows * kTextRowBytes);
}

void set_text_mode(uint8_t* window, uint8_t* dac) {
    memset(window, 0, adapter::kWindowSize);
    for (unsigned entry = 0; entry < 64; ++entry)
        for (unsigned colour = 0; colour < 3; ++colour) dac[entry * 3 + colour] = text_mode_component(entry, colour);
}

}  // namespace console
