// VGAPEEK FILE, for the tests in DOSBox: writes the VGA's state into FILE in
// the adapter file format, read another way than VGASAVE reads it, so that a
// fault VGASAVE shares with VGALOAD cannot hide: the picture pixel by pixel
// through the BIOS (INT 10h function 0Dh), the bytes of display memory
// beyond it (64 000 to 65 535) by plain loads through ES, and the DAC
// through the BIOS (INT 10h function 1017h). Ends with 1 when FILE cannot be
// written whole.
#include "dos_companions/dos_file.hpp"

namespace {

using namespace dos_file;

constexpr uint16_t kPictureSize = adapter::kVisibleWidth * adapter::kVisibleHeight;

FileName file_name;
uint8_t row[adapter::kVisibleWidth];
uint8_t beyond[adapter::kWindowSize - kPictureSize];
uint8_t dac[adapter::kDacSize];

uint8_t bios_pixel(uint16_t x, uint16_t y) {
    uint16_t ax = 0x0D00;
    asm volatile("int $0x10" : "+a"(ax) : "b"(uint16_t{0}), "c"(x), "d"(y) : "memory");
    return static_cast<uint8_t>(ax);
}

void bios_dac() {
    uint16_t ax = 0x1017;
    asm volatile("int $0x10" : "+a"(ax) : "b"(uint16_t{0}), "c"(uint16_t{256}), "d"(dac) : "memory");
}

void copy_beyond_picture() {
    for (uint16_t i = 0; i < sizeof beyond; ++i) {
        uint8_t value;
        asm volatile(
            "pushw %%es\n\t"
            "movw %w2, %%es\n\t"
            "movb %%es:(%1), %0\n\t"
            "popw %%es"
            : "=q"(value)
            : "r"(static_cast<uint32_t>(kPictureSize + i)), "r"(kDisplaySegment));
        beyond[i] = value;
    }
}

}  // namespace

int main() {
    uint16_t handle;
    if (!take_file_name(file_name) || !create(file_name, handle)) platform::end_run(1);
    const uint16_t ds = data_segment();
    bool complete = write(handle, ds, &adapter::kHeader, sizeof adapter::kHeader);
    for (uint16_t y = 0; y < adapter::kVisibleHeight; ++y) {
        for (uint16_t x = 0; x < adapter::kVisibleWidth; ++x) row[x] = bios_pixel(x, y);
        complete = write(handle, ds, row, sizeof row) && complete;
    }
    copy_beyond_picture();
    bios_dac();
    complete = write(handle, ds, beyond, sizeof beyond) && write(handle, ds, dac, sizeof dac) && complete;
    complete = close(handle) && complete;
    platform::end_run(complete ? 0 : 1);
}
