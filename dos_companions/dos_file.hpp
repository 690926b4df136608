// What VGASAVE and VGALOAD share on DOS: the file name from the command
// tail and the DOS file services they use (INT 21h). The adapter file's
// header and its check are adapter/format.hpp's.
//
// The program runs in one segment (CS = DS = ES = SS); reads and writes
// take a segment besides the offset, so that display memory and memory
// taken from DOS can be reached directly.
#pragma once

#include "adapter/format.hpp"
#include "platform/platform.hpp"

namespace dos_file {

using platform::kDisplaySegment;
constexpr uint16_t kHalfWindow = 0x8000;  // a DOS read or write moves at most 65 535 bytes

// A file name as the command tail can carry it, and its closing NUL.
using FileName = char[platform::kLongestTail + 1];

inline bool is_blank(uint8_t c) { return c == ' ' || c == '\t'; }

// The first word of the command tail as an ASCIIZ name; false when the
// tail holds none.
inline bool take_file_name(FileName& name) {
    const platform::CommandTail& tail = platform::locate_command_tail();
    unsigned at = 0;
    while (at < tail.length && is_blank(tail.text[at])) ++at;
    unsigned length = 0;
    while (at < tail.length && !is_blank(tail.text[at]) && length < sizeof name - 1)
        name[length++] = static_cast<char>(tail.text[at++]);
    name[length] = '\0';
    return length > 0;
}

inline uint16_t data_segment() {
    uint16_t ds;
    asm("movw %%ds, %0" : "=r"(ds));
    return ds;
}

// INT 21h function 3Ch: creates (or truncates) the file; false on failure.
inline bool create(const char* name, uint16_t& handle) {
    bool failed;
    uint16_t ax = 0x3C00;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "c"(uint16_t{0}), "d"(name) : "memory");
    handle = ax;
    return !failed;
}

// INT 21h function 3Dh, read-only access; false when it cannot be opened.
inline bool open_for_reading(const char* name, uint16_t& handle) {
    bool failed;
    uint16_t ax = 0x3D00;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "d"(name) : "memory");
    handle = ax;
    return !failed;
}

// INT 21h function 3Fh (read) or 40h (write) on segment:offset: `moved`
// is the number of bytes moved; false on an error.
inline bool transfer(uint8_t function, uint16_t handle, uint16_t segment, const void* offset, uint16_t size,
                     uint16_t& moved) {
    bool failed;
    uint16_t ax = static_cast<uint16_t>(function << 8);
    asm volatile(
        "pushw %%ds\n\t"
        "movw %w[segment], %%ds\n\t"
        "int $0x21\n\t"
        "popw %%ds"
        : "+a"(ax), "=@ccc"(failed)
        : "b"(handle), "c"(size), "d"(offset), [segment] "S"(segment)
        : "memory");
    moved = ax;
    return !failed;
}

// Writes from segment:offset; true when every byte went out.
inline bool write(uint16_t handle, uint16_t segment, const void* offset, uint16_t size) {
    uint16_t moved;
    return transfer(0x40, handle, segment, offset, size, moved) && moved == size;
}

// Reads into segment:offset: the number of bytes read into `got` (fewer
// than asked at the end of the file); false on a read error.
inline bool read(uint16_t handle, uint16_t segment, void* offset, uint16_t size, uint16_t& got) {
    return transfer(0x3F, handle, segment, offset, size, got);
}

inline bool close(uint16_t handle) {
    bool failed;
    uint16_t ax = 0x3E00;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "b"(handle) : "memory");
    return !failed;
}

// INT 21h function 5Ah: creates a file of a name DOS makes up in the
// directory `path` (ending with a backslash), which gets the whole name
// appended; `path` needs 13 bytes to spare.
inline bool create_unique(char* path, uint16_t& handle) {
    bool failed;
    uint16_t ax = 0x5A00;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "c"(uint16_t{0}), "d"(path) : "memory");
    handle = ax;
    return !failed;
}

// INT 21h function 56h, within one drive; false when `to` exists already.
inline bool rename(const char* from, const char* to) {
    bool failed;
    uint16_t ax = 0x5600;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "d"(from), "D"(to) : "memory");
    return !failed;
}

inline void remove(const char* name) {
    uint16_t ax = 0x4100;
    asm volatile("int $0x21" : "+a"(ax) : "d"(name) : "memory", "cc");
}

// INT 21h function 48h: a block of `paragraphs` 16-byte units from DOS,
// given back when the program ends; false when DOS has too little free.
inline bool allocate(uint16_t paragraphs, uint16_t& segment) {
    bool failed;
    uint16_t ax = 0x4800, bx = paragraphs;
    asm volatile("int $0x21" : "+a"(ax), "+b"(bx), "=@ccc"(failed) : : "memory");
    segment = ax;
    return !failed;
}

inline uint8_t port_read_byte(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
    return value;
}

}  // namespace dos_file
