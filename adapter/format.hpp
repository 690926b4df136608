// The adapter file: the 64 KiB display memory window and the 256-entry DAC
// of an emulated VGA in mode 13h, one file that the host's calls map and
// draw into and that VGASAVE writes and VGALOAD reads on DOS.
//
// Layout (66 320 bytes, little-endian):
//   0-7        ASCII magic "MODE13AD"
//   8-11       format version, 1
//   12-15      zero
//   16-65551   display memory, offset 0 first
//   65552-     DAC: 256 entries of red, green, blue, 0-63 each
//
// Everything here is constant data and inline code with no library behind
// it, so that the DOS companions (built freestanding) and the host write
// and check the file with the same code. The host's reason texts for a
// refused file are in format.cpp.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace adapter {

constexpr char kMagic[8] = {'M', 'O', 'D', 'E', '1', '3', 'A', 'D'};
constexpr uint32_t kVersion = 1;
constexpr size_t kVersionOffset = sizeof kMagic;
constexpr size_t kReservedOffset = kVersionOffset + 4;
constexpr size_t kHeaderSize = 16;
constexpr size_t kWindowSize = 65536;
constexpr size_t kDacEntries = 256;
constexpr size_t kDacSize = kDacEntries * 3;
constexpr size_t kWindowOffset = kHeaderSize;
constexpr size_t kDacOffset = kWindowOffset + kWindowSize;
constexpr size_t kFileSize = kDacOffset + kDacSize;
static_assert(kFileSize == 66320, "adapter file layout");

constexpr unsigned kVisibleWidth = 320;
constexpr unsigned kVisibleHeight = 200;

struct Header {
    uint8_t bytes[kHeaderSize];
};

constexpr Header make_header() {
    Header header{};
    for (size_t i = 0; i < sizeof kMagic; ++i) header.bytes[i] = static_cast<uint8_t>(kMagic[i]);
    for (size_t i = 0; i < 4; ++i) header.bytes[kVersionOffset + i] = static_cast<uint8_t>(kVersion >> (8 * i));
    return header;
}

// The only header an adapter file has: magic, version 1, four zero bytes.
inline constexpr Header kHeader = make_header();

// Why a file is not an adapter file, in the order the checks find it.
enum class Fault : uint8_t { None, WrongSize, WrongMagic, WrongVersion, ReservedNotZero };

// The version in a header, as stored: little-endian.
constexpr uint32_t version_of(const uint8_t* header) {
    uint32_t version = 0;
    for (size_t i = 0; i < 4; ++i) version |= static_cast<uint32_t>(header[kVersionOffset + i]) << (8 * i);
    return version;
}

// Checks the header at the start of a file: magic, version and the four
// reserved bytes, which must be 0.
constexpr Fault check_header(const uint8_t* header) {
    for (size_t i = 0; i < sizeof kMagic; ++i)
        if (header[i] != static_cast<uint8_t>(kMagic[i])) return Fault::WrongMagic;
    if (version_of(header) != kVersion) return Fault::WrongVersion;
    for (size_t i = kReservedOffset; i < kHeaderSize; ++i)
        if (header[i] != 0) return Fault::ReservedNotZero;
    return Fault::None;
}

constexpr Fault check_size(size_t size) { return size == kFileSize ? Fault::None : Fault::WrongSize; }

// Checks a file of `size` bytes that begins with `header`: the size, then
// the header.
constexpr Fault check_file(const uint8_t* header, size_t size) {
    return check_size(size) == Fault::None ? check_header(header) : Fault::WrongSize;
}

static_assert(check_header(kHeader.bytes) == Fault::None);
static_assert(check_file(kHeader.bytes, kFileSize - 1) == Fault::WrongSize);

struct Dac {
    uint8_t bytes[kDacSize];
};

namespace default_dac {

constexpr void set_entry(Dac& dac, unsigned index, uint8_t red, uint8_t green, uint8_t blue) {
    dac.bytes[index * 3 + 0] = red;
    dac.bytes[index * 3 + 1] = green;
    dac.bytes[index * 3 + 2] = blue;
}

// 24 hues at one intensity `high` and one saturation floor `low`: five
// levels per edge of the colour wheel, round blue, magenta, red, yellow,
// green, cyan and back towards blue.
constexpr void fill_hue_group(Dac& dac, unsigned first, uint8_t high, uint8_t low) {
    uint8_t level[5] = {};
    for (unsigned k = 0; k < 5; ++k) level[k] = static_cast<uint8_t>(low + ((high - low) * k + 1) / 4);
    unsigned entry = first;
    for (unsigned k = 0; k <= 4; ++k) set_entry(dac, entry++, level[k], low, high);      // red rises
    for (unsigned k = 1; k <= 4; ++k) set_entry(dac, entry++, high, low, level[4 - k]);  // blue falls
    for (unsigned k = 1; k <= 4; ++k) set_entry(dac, entry++, high, level[k], low);      // green rises
    for (unsigned k = 1; k <= 4; ++k) set_entry(dac, entry++, level[4 - k], high, low);  // red falls
    for (unsigned k = 1; k <= 4; ++k) set_entry(dac, entry++, low, high, level[k]);      // blue rises
    for (unsigned k = 1; k <= 3; ++k) set_entry(dac, entry++, low, level[4 - k], high);  // green falls
}

// The 16 EGA colours, 16 greys, nine groups of 24 hues and 8 black entries.
constexpr Dac make() {
    Dac dac{};
    // The EGA colours: bits 2, 1, 0 give red, green and blue at 42, bit 3
    // adds 21 to all three; entry 6 is brown, not dark yellow.
    for (unsigned i = 0; i < 16; ++i) {
        const uint8_t bright = (i & 8) ? 21 : 0;
        set_entry(dac, i, static_cast<uint8_t>(((i & 4) ? 42 : 0) + bright),
                  static_cast<uint8_t>(((i & 2) ? 42 : 0) + bright), static_cast<uint8_t>(((i & 1) ? 42 : 0) + bright));
    }
    dac.bytes[6 * 3 + 1] = 21;

    constexpr uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (unsigned i = 0; i < 16; ++i) set_entry(dac, 16 + i, greys[i], greys[i], greys[i]);

    struct Intensity {
        uint8_t high;
        uint8_t lows[3];
    };
    constexpr Intensity intensities[3] = {{63, {0, 31, 45}}, {28, {0, 14, 20}}, {16, {0, 8, 11}}};
    unsigned first = 32;
    for (const Intensity& intensity : intensities)
        for (uint8_t low : intensity.lows) {
            fill_hue_group(dac, first, intensity.high, low);
            first += 24;
        }
    // Entries 248 to 255 stay black.
    return dac;
}

constexpr bool has_entry(const Dac& dac, unsigned index, uint8_t red, uint8_t green, uint8_t blue) {
    return dac.bytes[index * 3] == red && dac.bytes[index * 3 + 1] == green && dac.bytes[index * 3 + 2] == blue;
}

}  // namespace default_dac

// The DAC as setting mode 13h loads it.
inline constexpr Dac kDefaultDac = default_dac::make();

static_assert(default_dac::has_entry(kDefaultDac, 6, 42, 21, 0), "brown");
static_assert(default_dac::has_entry(kDefaultDac, 15, 63, 63, 63), "bright white");
static_assert(default_dac::has_entry(kDefaultDac, 23, 24, 24, 24), "a grey");
static_assert(default_dac::has_entry(kDefaultDac, 34, 31, 0, 63), "a hue");
static_assert(default_dac::has_entry(kDefaultDac, 247, 11, 12, 16), "the last hue");
static_assert(default_dac::has_entry(kDefaultDac, 248, 0, 0, 0), "the black tail");

inline void fill_default_dac(uint8_t dac[kDacSize]) {
    for (size_t i = 0; i < kDacSize; ++i) dac[i] = kDefaultDac.bytes[i];
}

// The whole file as setting mode 13h leaves it: header, display memory all
// 0, default DAC.
inline void fill_initial_state(uint8_t file[kFileSize]) {
    for (size_t i = 0; i < kHeaderSize; ++i) file[i] = kHeader.bytes[i];
    for (size_t i = kWindowOffset; i < kDacOffset; ++i) file[i] = 0;
    fill_default_dac(file + kDacOffset);
}

// The host's reason texts for the faults are in reasons.hpp.

}  // namespace adapter
