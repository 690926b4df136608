// The small interface between the kit and the machine it runs on.
//
// Everything the tools do to the outside world goes through these
// operations: the command tail, text output, the end of the run, the
// interrupt mask, the display memory window, the I/O ports and the two
// facilities of the circle tracer (a held centre and a rounded square root).
//
// Each platform folder (dos/, host/) provides "platform_ops.hpp" with the
// definitions; the build puts exactly one of those folders on the include
// path. The interface holds nothing a 16-bit real-mode build cannot have:
// no heap, no exceptions, no iostreams, no standard library beyond
// <stdint.h>.
#pragma once

#include <stdint.h>

namespace platform {

// The command tail as DOS keeps it at offset 80h of the program segment
// prefix: a length byte, then the text and a closing CR. A command line
// hands over at most 126 characters.
constexpr unsigned kLongestTail = 126;
struct CommandTail {
    uint8_t length;
    uint8_t text[kLongestTail + 1];
};

constexpr uint8_t kCarriageReturn = 0x0D;

// The VGA as the kit programs it in mode 13h: display memory at segment
// A000h, and the DAC's read index, write index and data ports (the host
// emulates the write side).
constexpr uint16_t kDisplaySegment = 0xA000;
constexpr uint16_t kDacReadIndexPort = 0x3C7;
constexpr uint16_t kDacWriteIndexPort = 0x3C8;
constexpr uint16_t kDacDataPort = 0x3C9;

// Each platform also says, as `constexpr bool kExplainsMistakes`, whether a
// failing tool adds an English line naming its mistake on standard error
// (the host does; DOS and the page write the DOS texts alone).

// Takes the program's arguments where the platform hands the command line
// over that way (the host); DOS keeps the tail in the PSP and ignores them.
void receive_arguments(int argc, char** argv);

// The tail of this run. Valid until the run ends.
const CommandTail& locate_command_tail();

// Writes a "$"-terminated code page 437 text to standard output; the "$"
// itself is not written.
void write_text(const char* text);

// Ends the run with an 8-bit exit status. Never returns.
[[noreturn]] void end_run(uint8_t status);

// Holds off (and again accepts) asynchronous interruptions of the run.
// Called only through InterruptsHeld below.
void mask_interrupts();
void unmask_interrupts();

// Interruptions held off for as long as it lives: masked when it is made,
// accepted again when it goes, on every way out of its scope. The one way
// the kit holds them. The host counts the holds, so that an inner one lets
// nothing in before the outer one ends; on DOS a hold is CLI and its end
// STI, and no DOS program holds twice.
class InterruptsHeld {
  public:
    InterruptsHeld() { mask_interrupts(); }
    ~InterruptsHeld() { unmask_interrupts(); }
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;
};

// Makes display memory and the DAC reachable. Called once per run, after
// every check has passed and just before the action: the host maps its
// adapter file (unless it is attached already, as MODE13 run attaches one
// for all its calls), DOS points a segment register at the display memory.
// Returns 0, or the status the run ends with when there is no adapter to
// draw into (the host's 9, after one line on standard error).
uint8_t attach_adapter();

// Stores into the 64 KiB display memory window: one byte, or one word as a
// single access (low byte at the offset, high byte at the next one).
void window_write_byte(uint16_t offset, uint8_t value);
void window_write_word(uint16_t offset, uint16_t value);

// Writes one byte to an I/O port.
void port_write_byte(uint16_t port, uint8_t value);

// The circle tracer's centre, stored once per run and read back before
// every point.
void hold_centre(uint16_t column, uint16_t row);
uint16_t held_column();
uint16_t held_row();

// The nearest whole number to the square root of a 16-bit integer.
uint16_t rounded_square_root(uint16_t radicand);

}  // namespace platform

#include "platform_ops.hpp"
