// The platform operations on a real-mode MS-DOS machine with an 80386, an
// x87 and a VGA: DOS services through INT 21h, the interrupt flag, the
// display memory at segment A000h reached through FS, the DAC through OUT,
// the held centre in the debug address registers DR0 and DR1, and the root
// on the coprocessor.
//
// The program runs in one 64 KiB segment that begins with its program
// segment prefix (CS = DS = ES = SS, see start.cpp and dos_exe.ld), so data
// pointers are offsets into that segment. GCC's -m16 code computes them in
// 32-bit registers whose upper halves are zero.
#pragma once

#include <stdint.h>

namespace platform {

// A failing tool writes its DOS texts alone (frame/explain.hpp is the
// host's): not a byte more in the programs.
inline constexpr bool kExplainsMistakes = false;

namespace dos {

constexpr uint16_t kCommandTailOffset = 0x80;

}  // namespace dos

// DOS services may change AX (function 09h returns with AL = "$"), so every
// INT 21h below takes AX as an operand that it also writes.

inline void receive_arguments(int, char**) {}

inline const CommandTail& locate_command_tail() {
    // Function 62h gives the PSP's segment in BX; the tail is at its offset
    // 80h, which is reachable from DS when the PSP lies at or below it.
    uint16_t ax = 0x6200, psp_segment, data_segment;
    asm volatile("int $0x21" : "+a"(ax), "=b"(psp_segment) : : "memory");
    asm("movw %%ds, %0" : "=r"(data_segment));
    const uint32_t offset =
        (static_cast<uint32_t>(static_cast<uint16_t>(psp_segment - data_segment)) << 4) + dos::kCommandTailOffset;
    return *reinterpret_cast<const CommandTail*>(offset);
}

inline void write_text(const char* text) {
    uint16_t ax = 0x0900;
    asm volatile("int $0x21" : "+a"(ax) : "d"(text) : "memory");
}

inline void end_run(uint8_t status) {
    asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | status)) : "memory");
    __builtin_unreachable();
}

inline void mask_interrupts() { asm volatile("cli" : : : "memory"); }
inline void unmask_interrupts() { asm volatile("sti" : : : "memory"); }

// FS points at the display memory from here to the end of the run. It is
// loaded once interrupts are masked, so no handler can disturb it before the
// last store.
inline uint8_t attach_adapter() {
    asm volatile("movw %w0, %%fs" : : "r"(kDisplaySegment) : "memory");
    return 0;
}

inline void window_write_byte(uint16_t offset, uint8_t value) {
    asm volatile("movb %b1, %%fs:(%0)" : : "r"(static_cast<uint32_t>(offset)), "q"(value) : "memory");
}

inline void window_write_word(uint16_t offset, uint16_t value) {
    asm volatile("movw %w1, %%fs:(%0)" : : "r"(static_cast<uint32_t>(offset)), "r"(value) : "memory");
}

inline void port_write_byte(uint16_t port, uint8_t value) {
    asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port) : "memory");
}

// DR0 and DR1 only store: with no enable bits set in DR7 they never match.
inline void hold_centre(uint16_t column, uint16_t row) {
    asm volatile("movl %0, %%dr0" : : "r"(static_cast<uint32_t>(column)));
    asm volatile("movl %0, %%dr1" : : "r"(static_cast<uint32_t>(row)));
}

// Volatile: the centre is read back from its register before every point.
inline uint16_t held_column() {
    uint32_t column;
    asm volatile("movl %%dr0, %0" : "=r"(column));
    return static_cast<uint16_t>(column);
}

inline uint16_t held_row() {
    uint32_t row;
    asm volatile("movl %%dr1, %0" : "=r"(row));
    return static_cast<uint16_t>(row);
}

// FILD, FSQRT, FISTP through one 32-bit cell (a 16-bit FILD would read
// radicands from 32768 up as negative). FISTP rounds in the coprocessor's
// mode, round to nearest since the FNINIT at start-up.
inline uint16_t rounded_square_root(uint16_t radicand) {
    uint32_t cell = radicand;
    asm volatile("fildl %0\n\tfsqrt\n\tfistpl %0" : "+m"(cell));
    return static_cast<uint16_t>(cell);
}

}  // namespace platform
