// VGASAVE FILE on DOS: writes the whole state of the VGA in mode 13h, the
// 64 KiB of display memory at A000h and the 256 DAC entries, into FILE in the
// host's adapter file format, so that a picture made on DOS can be shown or
// compared on the host. An existing FILE is replaced; a FILE that could not be
// written completely is removed again.
#include "platform/host/adapter.hpp"
#include "platform/platform.hpp"

namespace {

constexpr uint16_t kDisplaySegment = 0xA000;
constexpr uint16_t kHalfWindow = 0x8000;
constexpr uint16_t kDacReadIndexPort = 0x3C7;
constexpr uint16_t kDacDataPort = 0x3C9;

enum Status : uint8_t { Saved = 0, NoFileName = 1, CannotCreate = 2, CannotWrite = 3 };

const char kUsage[] = "usage: VGASAVE FILE   saves display memory and palette into FILE\r\n$";
const char kCannotCreate[] = "VGASAVE: cannot create the file\r\n$";
const char kCannotWrite[] = "VGASAVE: cannot write the whole file (disk full?); nothing saved\r\n$";

struct Header {
    char magic[8];
    uint32_t version;
    uint32_t reserved;
};
static_assert(sizeof(Header) == adapter::kHeaderSize);

constexpr Header make_header() {
    Header header{};
    for (unsigned i = 0; i < sizeof adapter::kMagic; ++i) header.magic[i] = adapter::kMagic[i];
    header.version = adapter::kVersion;  // the build is little-endian, as the format
    return header;
}
constexpr Header kHeader = make_header();

char file_name[128];  // ASCIIZ, from the command tail
uint8_t dac[adapter::kDacSize];

uint8_t port_read_byte(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
    return value;
}

// INT 21h function 3Ch: creates (or truncates) the file; false on failure.
bool create_file(const char* name, uint16_t& handle) {
    bool failed;
    uint16_t ax = 0x3C00;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "c"(uint16_t{0}), "d"(name) : "memory");
    handle = ax;
    return !failed;
}

// INT 21h function 40h from segment:offset; true when every byte went out.
bool write_file(uint16_t handle, uint16_t segment, const void* offset, uint16_t size) {
    bool failed;
    uint16_t ax = 0x4000;
    asm volatile(
        "pushw %%ds\n\t"
        "movw %w[segment], %%ds\n\t"
        "int $0x21\n\t"
        "popw %%ds"
        : "+a"(ax), "=@ccc"(failed)
        : "b"(handle), "c"(size), "d"(offset), [segment] "S"(segment)
        : "memory");
    return !failed && ax == size;
}

bool close_file(uint16_t handle) {
    bool failed;
    uint16_t ax = 0x3E00;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "b"(handle) : "memory");
    return !failed;
}

void delete_file(const char* name) {
    uint16_t ax = 0x4100;
    asm volatile("int $0x21" : "+a"(ax) : "d"(name) : "memory", "cc");
}

uint16_t data_segment() {
    uint16_t ds;
    asm("movw %%ds, %0" : "=r"(ds));
    return ds;
}

bool is_blank(uint8_t c) { return c == ' ' || c == '\t'; }

// The first word of the tail; false when there is none.
bool take_file_name(const platform::CommandTail& tail) {
    unsigned at = 0;
    while (at < tail.length && is_blank(tail.text[at])) ++at;
    unsigned length = 0;
    while (at < tail.length && !is_blank(tail.text[at]) && length < sizeof file_name - 1)
        file_name[length++] = static_cast<char>(tail.text[at++]);
    file_name[length] = '\0';
    return length > 0;
}

// The DAC's read side: select entry 0 through 3C7h, then every read of 3C9h
// gives the next component (red, green, blue), entry after entry.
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
    if (!take_file_name(platform::locate_command_tail())) fail(kUsage, NoFileName);
    read_dac();

    uint16_t handle;
    if (!create_file(file_name, handle)) fail(kCannotCreate, CannotCreate);
    const uint16_t ds = data_segment();
    bool complete = write_file(handle, ds, &kHeader, sizeof kHeader) &&
                    write_file(handle, kDisplaySegment, reinterpret_cast<const void*>(0), kHalfWindow) &&
                    write_file(handle, kDisplaySegment, reinterpret_cast<const void*>(kHalfWindow), kHalfWindow) &&
                    write_file(handle, ds, dac, sizeof dac);
    complete = close_file(handle) && complete;
    if (!complete) {
        delete_file(file_name);
        fail(kCannotWrite, CannotWrite);
    }
    platform::end_run(Saved);
}
