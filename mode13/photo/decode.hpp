// Reading a PNG file for MODE13 load: a picture that MODE13 png wrote, any
// 320 x 200 paletted PNG and a screenshot of a mode 13h screen come back as
// colour numbers and palette; any other PNG is decoded to 8-bit sRGB with
// alpha for the photo path. Everything is
// decoded and checked in memory, so a broken file is found before the
// adapter is touched.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "mode13/picture/picture.hpp"

namespace load {

// The largest sides the decoder accepts at all (MODE13 png --aspect
// --scale 16 writes 25 600 x 19 200), and the most pixels a photo may have:
// it is held whole as RGBA while it is scaled.
constexpr uint32_t kMaxSide = 32768;
constexpr uint64_t kMaxPhotoPixels = uint64_t{1} << 26;  // 64 Mi pixels, 256 MiB as RGBA
// The largest file read, and the largest ancillary chunk and chunk cache.
constexpr size_t kMaxFileBytes = size_t{1} << 30;
constexpr size_t kMaxChunkBytes = size_t{1} << 24;
constexpr size_t kMaxChunkCacheBytes = size_t{1} << 26;

// Makes `buffer` hold `size` bytes. When memory runs out it is false with
// "not enough memory for `what`" in `reason`, so that no allocation ends the
// program and the adapter stays as it was.
bool make_room(std::vector<uint8_t>& buffer, size_t size, const char* what, char* reason, size_t reason_size);
// The reason for any allocation that failed, in the same words.
void no_memory_for(const char* what, char* reason, size_t reason_size);
// Ends the call with those words and status 1, where an allocation fails
// that cannot be answered with a reason (inside a library that does not
// check, or a small one of the C++ library's). The adapter is touched only
// once the picture is whole, with no allocation left, so it stays as it was.
[[noreturn]] void end_for_memory(const char* what);

// Reads the whole file at `path` ("-" is standard input) into `bytes`,
// stopping as soon as its first 8 bytes are no PNG signature, so that an
// endless input (/dev/zero) is refused at once; decode() says why.
bool read_file(const char* path, std::vector<uint8_t>& bytes, char* reason, size_t reason_size);

// The name of the image format whose signature `bytes` begin with, when it
// is one that load does not read (JPEG, GIF, ...); nullptr otherwise.
const char* other_image_format(const std::vector<uint8_t>& bytes);

enum class Kind {
    Indexed,  // colour numbers and palette as they are: `picture` holds them
    Photo,    // anything else: `rgba` holds the decoded image
    Broken,   // not a PNG, cut short or damaged: `reason` says why
};

struct Rgba8Image {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> pixels;  // red, green, blue, alpha per pixel, row by row
};

// Decodes `bytes`. A paletted PNG of 320 x 200, of 320N x 200N or of
// 1600N x 1200N in which every N x N (or 5N x 6N) block is one colour
// gives Kind::Indexed: the colour numbers of the blocks, and the DAC from
// the palette narrowed to 6 bits, entries beyond the palette 0. So does a
// screenshot of a mode 13h screen (see take_exactly). Everything else
// gives Kind::Photo, or Kind::Broken with a reason. Samples are converted
// to sRGB as the PNG's sRGB, gAMA and cHRM chunks say (see ToSrgb).
Kind decode(const std::vector<uint8_t>& bytes, picture::Picture& picture, Rgba8Image& rgba, char* reason,
            size_t reason_size);

// Takes `image` as a screenshot of a mode 13h screen when it is one: 320 x
// 200, 320N x 200N with N x N blocks, or 4:3 at 320N x 240N with each
// picture row 1.2N image rows tall (as nearest-neighbour enlarging makes
// them), opaque, with at most 256 colours. Its colours become the DAC,
// narrowed to 6 bits, in the order they first come, and the pixels their
// numbers. False, with `picture` unchanged, for anything else.
bool take_exactly(const Rgba8Image& image, picture::Picture& picture);

}  // namespace load
