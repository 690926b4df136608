// The host's emulated VGA adapter: one file that holds the 64 KiB display
// memory window and the 256-entry DAC, mapped shared by every call so that
// the calls of a script draw into one picture.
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

// Writes into `path` (of `size` bytes) the adapter file to use: the value of
// MODE13_ADAPTER when set, otherwise the per-user default inside a private
// directory, which is created (mode 0700) when `make_directory` is set.
// Returns false with a reason in `reason` when no usable path can be had.
bool resolve_path(char* path, size_t size, bool make_directory, char* reason, size_t reason_size);

// An adapter file mapped shared for reading and writing.
struct Mapping {
    uint8_t* bytes;  // kFileSize bytes; nullptr when the open failed
    uint8_t* window() const { return bytes + kWindowOffset; }
    uint8_t* dac() const { return bytes + kDacOffset; }
};

enum class Missing { Create, Fail };

// Opens and maps the adapter at `path`. A missing file is created in the
// initial state (atomically, with its blocks reserved) when `missing` says
// so. Anything that is not an adapter file is left untouched and reported in
// `reason`; then the mapping's bytes are nullptr.
Mapping open(const char* path, Missing missing, char* reason, size_t reason_size);

// Checks that an open file can be an adapter: a regular file of exactly
// kFileSize bytes. The header is checked separately, once it is read.
bool is_adapter_sized_file(int fd, char* reason, size_t reason_size);

// Checks a whole adapter file image held in memory (for example one read
// from a file written on DOS): size, magic, version, reserved bytes.
bool is_valid_image(const uint8_t* bytes, size_t size, char* reason, size_t reason_size);

}  // namespace adapter
