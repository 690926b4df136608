// VGASAVE FILE on DOS: writes the whole state of the VGA in mode 13h, the
// 64 KiB of display memory at A000h and the 256 DAC entries, into FILE in the
// host's adapter file format, so that a picture made on DOS can be shown or
// compared on the host. An existing FILE is replaced; a FILE that could not be
// written completely is removed again.
#include "dos_file.hpp"

namespace {

using namespace dos_file;

enum Status : uint8_t { Saved = 0, NoFileName = 1, CannotCreate = 2, CannotWrite = 3 };

const char kUsage[] = "usage: VGASAVE FILE   saves display memory and palette into FILE\r\n$";
const char kCannotCreate[] = "VGASAVE: cannot create the file\r\n$";
const char kCannotWrite[] = "VGASAVE: cannot write the whole file (disk full?); nothing saved\r\n$";

char file_name[128];
uint8_t dac[adapter::kDacSize];

// The DAC's read side: select entry 0 through 3C7h (whatever ran before may
// have left the index anywhere), then every read of 3C9h gives the next
// component (red, green, blue), entry after entry.
void read_dac() {
    platform::port_write_byte(kDacReadIndexPort, 0);
    for (uint8_t& component : dac) component = port_read_byte(kDacDataPort) & 0x3F;
}

[[noreturn]] void fail(const char* message, Status status) {
    platform::write_text(message);
    platform::end_run(status);
}

}  // namespace

int main() {
    if (!take_file_name(file_name)) fail(kUsage, NoFileName);
    read_dac();

    uint16_t handle;
    if (!create(file_name, handle)) fail(kCannotCreate, CannotCreate);
    const uint16_t ds = data_segment();
    bool complete = write(handle, ds, &kHeader, sizeof kHeader) &&
                    write(handle, kDisplaySegment, reinterpret_cast<const void*>(0), kHalfWindow) &&
                    write(handle, kDisplaySegment, reinterpret_cast<const void*>(kHalfWindow), kHalfWindow) &&
                    write(handle, ds, dac, sizeof dac);
    complete = close(handle) && complete;
    if (!complete) {
        remove(file_name);
        fail(kCannotWrite, CannotWrite);
    }
    platform::end_run(Saved);
}
