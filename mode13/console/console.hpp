// The DOS console as the video BIOS draws it in mode 13h: text written to
// the screen goes into display memory as 8x8 glyphs in a grid of 40 by 25,
// at a cursor that the teletype moves, scrolling the picture up a text row
// when it passes the last one. Measured on the reference machine (DOSBox):
// every glyph cell is drawn whole, the glyph in colour 15 on colour 0;
// bell draws nothing; backspace moves back a column, but not past the
// first, and erases nothing; tab writes blanks up to the next column
// divisible by 8, from column 0 too; line feed starts the next row at its
// left; once the cursor is in the 41st column (after a glyph in the 40th,
// or a backspace from the 42nd) the text goes on at the left of the next
// row; a scroll moves
// the 200 visible rows up by 8 and clears the 8 new ones, leaving display
// memory beyond the picture alone.
//
// Escape sequences are taken as DOSBox's console takes them: ESC and one
// character other than [ are dropped; ESC [ gathers numbers separated by
// semicolons up to the character that ends it, which acts: m sets the
// attribute (0 normal, 1 bright, 5 blink, 7 reverse, 30-37 text and 40-47
// background colours), which is then the colour index of the glyphs; H and
// f move the cursor to row;column, A, B, C and D up, down, forward and
// back, on a screen of 80 columns, each clamped to that screen's edges, s
// and u save and restore it; J fills the picture with the attribute and
// homes the cursor, K blanks up to the 80th column (from past it, the
// whole window: the BIOS's 16-bit count wraps), M deletes rows at the
// cursor; any other character ends the sequence and does nothing.
//
// Platform-neutral (the host's MODE13 run and the web build share it): it
// draws into the display memory window it is given, nothing else.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace console {

constexpr unsigned kColumns = 40;
constexpr unsigned kRows = 25;
constexpr unsigned kGlyphSize = 8;
constexpr uint8_t kForeground = 15;
constexpr uint8_t kBackground = 0;

class Console {
  public:
    // Mode 13h was set on `window` (64 KiB of display memory): the cursor
    // is at the top left and text is drawn from now on.
    void start(uint8_t* window);
    // Text mode was set: text is no longer drawn.
    void stop() { window_ = nullptr; }
    bool drawing() const { return window_ != nullptr; }

    // Draws code page 437 text at the cursor, as the teletype does.
    void write(const uint8_t* bytes, size_t length);
    // write() for a caller that holds the console as a context pointer.
    static void write_into(void* console, const uint8_t* bytes, size_t length);

  private:
    enum class Escape : uint8_t { None, Started, Sequence };
    static constexpr unsigned kMostArguments = 10;

    void put(uint8_t code);
    void act_on_sequence(uint8_t final);
    void set_attributes();
    void erase_to_the_80th_column();
    void draw(uint8_t code);
    void next_row();
    void scroll_up(unsigned top, unsigned rows, uint8_t fill);

    uint8_t* window_ = nullptr;
    unsigned row_ = 0;
    uint8_t column_ = 0;  // a byte, as the BIOS keeps it: escape sequences can take it past the 40th
    // An escape sequence being read: ESC, then [ and its arguments.
    Escape escape_ = Escape::None;
    uint8_t arguments_[kMostArguments] = {};
    unsigned last_argument_ = 0;
    // What ESC [ ... m set: the colour of text and of clearing, used once a
    // sequence has set it (text is drawn in colour 15 until then).
    uint8_t attribute_ = 7;
    bool attribute_set_ = false;
    unsigned saved_row_ = 0;
    uint8_t saved_column_ = 0;
};

// What setting text mode (CLS, or mode 3 through the BIOS) leaves as seen
// from mode 13h on the reference machine: display memory all 0 and DAC
// entries 0 to 63 loaded with the 64 colours of text mode; entries 64 to
// 255 keep theirs.
void set_text_mode(uint8_t* window, uint8_t* dac);

}  // namespace console
