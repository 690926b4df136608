// KEYPUSH TEXT, for the tests in DOSBox: puts the characters of TEXT into
// the BIOS keyboard buffer (INT 16h function 05h), as if they had been
// typed, so that a PAUSE after it gets its key without a keyboard.
#include "dos_companions/dos_file.hpp"

int main() {
    const platform::CommandTail& tail = platform::locate_command_tail();
    for (unsigned at = 1; at < tail.length; ++at)  // past the blank after the name
        asm volatile("int $0x16" : : "a"(uint16_t{0x0500}), "c"(uint16_t{tail.text[at]}) : "memory");
    platform::end_run(0);
}
