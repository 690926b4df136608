// DACINDEX, for the tests in DOSBox: leaves the DAC's read and write index
// where a program that read the palette might leave them, at entry 77 one
// component in (writing 3C7h selects an entry for reading and the next one
// for writing). A companion that does not select entry 0 itself then reads
// or writes the palette rotated.
#include "dos_companions/dos_file.hpp"

int main() {
    platform::port_write_byte(platform::kDacReadIndexPort, 77);
    dos_file::port_read_byte(platform::kDacDataPort);
    platform::end_run(0);
}
