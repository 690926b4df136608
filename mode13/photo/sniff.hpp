// Which format a picture file is in, told by its first bytes, not by its
// name: load goes by what a file holds.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace photo {

enum class Format : uint8_t {
    Unknown,
    // Those that load reads.
    Png,
    Jpeg,
    Gif,
    Bmp,
    Pcx,
    Tga,
    Pnm,
    // Those that it knows by name only.
    WebP,
    Tiff,
    Jpeg2000,
    Heif,
    JpegXl,
    Qoi,
    PnmText,  // PBM, PGM and PPM in text, and PAM
};

// The format whose signature `bytes` begin with.
Format format_of(const std::vector<uint8_t>& bytes);

// The format's name, as a user knows it.
const char* name_of(Format format);

// How many bytes a file begins with tell its format.
constexpr size_t kSniffedBytes = 18;

// Whether the first `size` bytes of a file may begin a picture in a format
// that load knows, so that reading goes on: fewer than kSniffedBytes may.
bool may_begin_a_picture(const uint8_t* bytes, size_t size);

// Whether `bytes` begin with the PNG signature.
bool is_png(const uint8_t* bytes, size_t size);

}  // namespace photo
