// VGASAVE FILE on DOS: writes the whole state of the VGA in mode 13h, the
// 64 KiB of display memory at A000h and the 256 DAC entries, into FILE in the
// host's adapter file format, so that a picture made on DOS can be shown or
// compared on the host. The picture goes into a new file beside FILE first,
// which replaces FILE once it is whole; a save that fails (a full disk)
// leaves no file behind and an existing FILE as it was.
#include "dos_companions/dos_file.hpp"
#include "dos_companions/texts.hpp"

namespace {

using namespace dos_file;
using namespace dos_companions;
using namespace dos_companions::vgasave;

FileName file_name;
char new_file[sizeof file_name + 2 + 13];  // FILE's directory, maybe ".\", and the name DOS makes up
uint8_t dac[adapter::kDacSize];

// The DAC's read side: select entry 0 through 3C7h (whatever ran before may
// have left the index anywhere), then every read of 3C9h gives the next
// component (red, green, blue), entry after entry.
void read_dac() {
    platform::port_write_byte(platform::kDacReadIndexPort, 0);
    for (uint8_t& component : dac) component = port_read_byte(platform::kDacDataPort) & 0x3F;
}

// FILE's directory, as function 5Ah takes it: up to the last "\", "/" or
// ":", then ".\" where that leaves a drive or nothing (an empty path can
// mean the root directory).
void take_directory_of_file() {
    unsigned end = 0;
    for (unsigned i = 0; file_name[i]; ++i)
        if (file_name[i] == '\\' || file_name[i] == '/' || file_name[i] == ':') end = i + 1;
    unsigned length = 0;
    while (length < end) new_file[length] = file_name[length], ++length;
    if (end == 0 || file_name[end - 1] == ':') new_file[length++] = '.', new_file[length++] = '\\';
    new_file[length] = '\0';
}

[[noreturn]] void fail(const char* message, FileStatus status) {
    platform::write_text(message);
    platform::end_run(status);
}

}  // namespace

int main() {
    if (!take_file_name(file_name)) fail(kUsage, NoFileName);
    read_dac();

    take_directory_of_file();
    uint16_t handle;
    if (!create_unique(new_file, handle)) fail(kCannotCreate, CannotOpen);
    const uint16_t ds = data_segment();
    bool complete = write(handle, ds, &adapter::kHeader, sizeof adapter::kHeader) &&
                    write(handle, kDisplaySegment, reinterpret_cast<const void*>(0), kHalfWindow) &&
                    write(handle, kDisplaySegment, reinterpret_cast<const void*>(kHalfWindow), kHalfWindow) &&
                    write(handle, ds, dac, sizeof dac);
    complete = close(handle) && complete;
    if (!complete) {
        remove(new_file);
        fail(kCannotWrite, NotWhole);
    }
    // DOS renames only onto a free name, so the old FILE goes first; where
    // it cannot (read-only, a directory) the rename fails and it stays.
    remove(file_name);
    if (!rename(new_file, file_name)) {
        remove(new_file);
        fail(kCannotCreate, CannotOpen);
    }
    platform::end_run(Done);
}
