// VGALOAD FILE on DOS: puts an adapter file (as VGASAVE or the host's tools
// write it) on the screen: its 64 KiB of display memory at A000h and its 256
// DAC entries. Mode 13h must be set (MODE13). The whole file is read into
// memory taken from DOS and checked first, so a short, wrong or unreadable
// file leaves the screen exactly as it was.
#include "dos_companions/dos_file.hpp"
#include "dos_companions/texts.hpp"

namespace {

using namespace dos_file;
using namespace dos_companions;
using namespace dos_companions::vgaload;

constexpr uint16_t kWindowParagraphs = adapter::kWindowSize / 16;

FileName file_name;
uint8_t header[adapter::kHeaderSize];
uint8_t dac[adapter::kDacSize + 1];  // one byte more: a longer file is no adapter either

[[noreturn]] void fail(const char* message, FileStatus status) {
    platform::write_text(message);
    platform::end_run(status);
}

// One read that must fill `size` bytes; a short one is not an adapter file.
void read_exactly(uint16_t handle, uint16_t segment, void* offset, uint16_t size) {
    uint16_t got;
    if (!read(handle, segment, offset, size, got)) fail(kCannotRead, NotWhole);
    if (got != size) fail(kNotAnAdapter, NotWhole);
}

// All 64 KiB from the block into display memory, as 16 384 double words.
void copy_to_display(uint16_t block) {
    asm volatile(
        "pushw %%ds\n\t"
        "movw %w[block], %%ds\n\t"
        "movw %w[display], %%es\n\t"
        "xorw %%si, %%si\n\t"
        "xorw %%di, %%di\n\t"
        "movw $0x4000, %%cx\n\t"
        "rep movsl\n\t"
        "popw %%ds\n\t"
        "pushw %%ds\n\t"
        "popw %%es"
        :
        : [block] "r"(block), [display] "r"(kDisplaySegment)
        : "cx", "si", "di", "memory");
}

// Entry 0 selected through 3C8h (whatever ran before may have left the
// index anywhere), then red, green and blue of each entry in turn.
void write_dac() {
    const platform::InterruptsHeld held;
    platform::port_write_byte(platform::kDacWriteIndexPort, 0);
    for (unsigned i = 0; i < adapter::kDacSize; ++i) platform::port_write_byte(platform::kDacDataPort, dac[i]);
}

}  // namespace

int main() {
    if (!take_file_name(file_name)) fail(kUsage, NoFileName);
    uint16_t handle;
    if (!open_for_reading(file_name, handle)) fail(kCannotOpen, CannotOpen);
    uint16_t block;
    if (!allocate(kWindowParagraphs, block)) fail(kNoMemory, NotWhole);

    const uint16_t ds = data_segment();
    read_exactly(handle, ds, header, sizeof header);
    read_exactly(handle, block, reinterpret_cast<void*>(0), kHalfWindow);
    read_exactly(handle, block, reinterpret_cast<void*>(kHalfWindow), kHalfWindow);
    uint16_t got;
    if (!read(handle, ds, dac, sizeof dac, got)) fail(kCannotRead, NotWhole);
    close(handle);
    const size_t size = adapter::kHeaderSize + adapter::kWindowSize + got;
    if (adapter::check_file(header, size) != adapter::Fault::None) fail(kNotAnAdapter, NotWhole);

    copy_to_display(block);
    write_dac();
    platform::end_run(Done);
}
