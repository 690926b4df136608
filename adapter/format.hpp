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
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace adapter {

constexpr char kMagic[8] = {'M', 'O', 'D', 'E', '1', '3', 'A', 'D'};
constexpr uint32_t kVersion = 1;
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

// The DAC as setting mode 13h loads it: the 16 EGA colours, 16 greys, nine
// groups of 24 hues and 8 black entries.
void fill_default_dac(uint8_t dac[kDacSize]);

// The whole file as setting mode 13h leaves it: header, display memory all
// 0, default DAC.
void fill_initial_state(uint8_t file[kFileSize]);

// Checks the header at the start of a file: magic, version and the four
// reserved bytes, which must be 0. False with a reason otherwise.
bool is_valid_header(const uint8_t* bytes, char* reason, size_t reason_size);

// Checks a whole adapter file image held in memory (for example one read
// from a file written on DOS): size, then the header.
bool is_valid_image(const uint8_t* bytes, size_t size, char* reason, size_t reason_size);


}  // namespace adapter
