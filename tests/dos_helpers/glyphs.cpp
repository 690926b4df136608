// GLYPHS, for the tests in DOSBox, in mode 13h (already set): draws every
// code 0 to 255 with the video BIOS (INT 10h function 09h, colour 15) in a
// grid of 32 codes a row, code N in text row N / 32 and column N % 32.
// GLYPHS T instead writes kTeletypeTest through DOS to standard output
// (INT 21h function 40h) from where the cursor is, so that the BIOS
// teletype's handling of control codes, wrapping and scrolling can be
// compared with the host's console: a batch file cannot carry most control
// codes, as the shell drops them from its lines.
#include "dos_companions/dos_file.hpp"
#include "tests/dos_helpers/teletype_test.hpp"

namespace {

void set_cursor(uint8_t row, uint8_t column) {
    asm volatile("int $0x10"
                 :
                 : "a"(uint16_t{0x0200}), "b"(uint16_t{0}), "d"(static_cast<uint16_t>(row << 8 | column))
                 : "memory");
}

void draw_glyph(uint8_t code) {
    asm volatile("int $0x10"
                 :
                 : "a"(static_cast<uint16_t>(0x0900 | code)), "b"(uint16_t{0x000F}), "c"(uint16_t{1})
                 : "memory");
}

}  // namespace

int main() {
    if (platform::locate_command_tail().length > 0) {
        dos_file::write(1, dos_file::data_segment(), kTeletypeTest, sizeof kTeletypeTest - 1);
        platform::end_run(0);
    }
    for (unsigned code = 0; code < 256; ++code) {
        set_cursor(static_cast<uint8_t>(code / 32), static_cast<uint8_t>(code % 32));
        draw_glyph(static_cast<uint8_t>(code));
    }
    platform::end_run(0);
}
