// The adapter's visible picture as MODE13 shows it, read from the adapter
// file without changing it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/host/adapter.hpp"
#include "result/result.hpp"

namespace picture {

constexpr unsigned kWidth = adapter::kVisibleWidth;
constexpr unsigned kHeight = adapter::kVisibleHeight;
constexpr size_t kPixels = size_t{kWidth} * kHeight;
static_assert(kPixels == 64000, "offsets 0 to 63 999 are the visible picture");

struct Picture {
    uint8_t pixels[kPixels];         // colour numbers, display memory offset 0 first
    uint8_t dac[adapter::kDacSize];  // red, green, blue per entry, as the file holds them
};

struct Rgb {
    uint8_t red, green, blue;
};

// A DAC intensity widened from 6 to 8 bits so that 0 stays 0 and 63 becomes
// 255. The DAC keeps only 6 bits, so higher bits in a file are ignored.
constexpr uint8_t widen(uint8_t intensity) {
    const unsigned v = intensity & 63u;
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}
static_assert(widen(0) == 0 && widen(1) == 4 && widen(32) == 130 && widen(63) == 255, "6 to 8 bits");
static_assert(widen(64 + 63) == 255, "only the DAC's 6 bits count");

// A DAC intensity narrowed from 8 bits to the nearest of the 64 the DAC
// holds; it undoes widen exactly.
constexpr uint8_t narrow(uint8_t value) { return static_cast<uint8_t>((value * 63u + 127u) / 255u); }

constexpr bool narrow_undoes_widen() {
    for (unsigned v = 0; v < 64; ++v)
        if (narrow(widen(static_cast<uint8_t>(v))) != v) return false;
    return true;
}
static_assert(narrow_undoes_widen(), "every 6-bit intensity survives widening and narrowing");
static_assert(narrow(0) == 0 && narrow(255) == 63 && narrow(2) == 0 && narrow(3) == 1, "nearest 6-bit value");

// The colour that palette entry `index` shows, 8 bits per component.
inline Rgb colour_of(const Picture& picture, uint8_t index) {
    const uint8_t* entry = picture.dac + size_t{index} * 3;
    return Rgb{widen(entry[0]), widen(entry[1]), widen(entry[2])};
}

// Sets palette entry `index` to the nearest of the DAC's colours.
inline void set_colour(Picture& picture, uint8_t index, Rgb colour) {
    uint8_t* entry = picture.dac + size_t{index} * 3;
    entry[0] = narrow(colour.red);
    entry[1] = narrow(colour.green);
    entry[2] = narrow(colour.blue);
}

// Reads the adapter file at `path` into `picture`. Nothing is written to the
// file. Fails when the file cannot be read or is no adapter file.
kit::Result load(const char* path, Picture& picture);

// Writes into `path` (of `size` bytes) the adapter file to read: `chosen`
// when given (from --adapter), otherwise the one the tools draw into.
// Creates nothing.
kit::Result adapter_path(const char* chosen, char* path, size_t size);

}  // namespace picture
