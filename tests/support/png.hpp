// Decoding the PNG files that MODE13 writes, with the library that wrote
// them, and random adapters to feed it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace test_support {

struct DecodedPng {
    unsigned width = 0, height = 0;
    unsigned colour_type = 0, bit_depth = 0;
    std::vector<uint8_t> indices;  // width * height colour numbers, row by row
    std::vector<uint8_t> palette;  // red, green, blue per entry
};

// Decodes a paletted PNG; fails the calling test (and returns an empty
// picture) when the bytes are not one.
DecodedPng decode_png(const std::vector<uint8_t>& bytes);

struct DecodedRgb {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgb;  // red, green, blue per pixel, row by row
};

// Decodes any PNG to 8-bit red, green and blue (as MODE13 palette writes
// them); fails the calling test (and returns an empty picture) otherwise.
DecodedRgb decode_rgb_png(const std::vector<uint8_t>& bytes);

// The image data of a PNG as its encoder left it: the IDAT chunks' zlib
// stream and, inflated, the filter byte that begins each row.
struct PngStream {
    std::vector<uint8_t> deflated;  // the IDAT chunks' data, back to back
    std::vector<uint8_t> filtered;  // the same inflated: the rows with their filter bytes
    std::vector<uint8_t> filters;   // the filter byte of each row (0 None, 2 Up, ...)
};

// Takes apart a PNG of `bytes_per_pixel` bytes per pixel; fails the calling
// test (and returns what it found so far) when the bytes are not one.
PngStream png_stream(const std::vector<uint8_t>& bytes, unsigned bytes_per_pixel);

// `data` deflated in one go as a zlib stream with these settings (window,
// memory level and strategy as MODE13 png sets them: 15, 8 and 0).
std::vector<uint8_t> deflated(const std::vector<uint8_t>& data, int level);

// An adapter file with every byte of display memory random and every DAC
// intensity random in 0 to 63, the same for the same seed.
std::vector<uint8_t> random_adapter(unsigned seed);

}  // namespace test_support
