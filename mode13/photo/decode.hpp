// Reading a picture file for MODE13 load. A picture that MODE13 png wrote,
// any 320 x 200 paletted picture and a screenshot of a mode 13h screen
// come back as colour numbers and palette; any other picture is decoded to
// 8-bit sRGB with alpha for the photo path. Everything is decoded and
// checked in memory, so a broken file is found before the adapter is
// touched.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "mode13/picture/picture.hpp"
#include "result/result.hpp"

namespace photo {

// The largest sides the decoders accept at all (MODE13 png --aspect
// --scale 16 writes 25 600 x 19 200), and the most pixels a photo may have:
// it is held whole as RGBA while it is scaled.
constexpr uint32_t kMaxSide = 32768;
constexpr uint64_t kMaxPhotoPixels = uint64_t{1} << 26;  // 64 Mi pixels, 256 MiB as RGBA
// The largest file read, and the largest ancillary chunk and chunk cache.
constexpr size_t kMaxFileBytes = size_t{1} << 30;
constexpr size_t kMaxChunkBytes = size_t{1} << 24;
constexpr size_t kMaxChunkCacheBytes = size_t{1} << 26;

enum class Kind {
    Indexed,  // colour numbers and palette as they are: the picture holds them
    Photo,    // anything else: the photo holds the decoded image
};

struct Rgba8Image {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> pixels;  // red, green, blue, alpha per pixel, row by row
};

// Decodes `bytes`, a file in any format that load reads, into `picture`
// (Kind::Indexed) or `photo` (Kind::Photo).
kit::Result decode(const std::vector<uint8_t>& bytes, Kind& kind, picture::Picture& picture, Rgba8Image& photo);

}  // namespace photo
