// Taking a picture exactly, colour numbers and palette as they are: a
// paletted image of 320 x 200, or an enlargement of one in which every
// block is one colour, and a screenshot of a mode 13h screen.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "mode13/photo/decode.hpp"
#include "mode13/picture/picture.hpp"
#include "mode13/picture/png_file.hpp"

namespace photo {

// Each picture pixel of an enlarged picture is a block of this many image
// pixels: N x N for 320N x 200N, 5N x 6N for 1600N x 1200N (MODE13 png
// --aspect); {0, 0} when the size is no enlargement of 320 x 200.
picture::Enlargement enlargement_of(uint32_t width, uint32_t height);

// Reads a paletted image of an enlargement's size into the picture's
// colour numbers row by row, as long as every block is one colour, so
// that even the largest needs no more than a row of memory.
class BlockReader {
  public:
    BlockReader(picture::Enlargement blocks, picture::Picture& picture) : blocks_(blocks), picture_(picture) {}

    // Takes image row `y`, 320 x across colour numbers; false once a block
    // is not one colour.
    bool take(uint32_t y, const uint8_t* indices);
    // The colour numbers of image row `y`, one that take() took whole.
    void row(uint32_t y, uint8_t* indices) const;

  private:
    picture::Enlargement blocks_;
    picture::Picture& picture_;
};

// The colour numbers of a row widened to RGBA through `palette`, 256
// entries of red, green, blue and alpha.
void expand(const uint8_t* indices, uint32_t width, const uint8_t (&palette)[256][4], uint8_t* rgba);

// Sets the DAC from `entries` palette colours, red, green and blue of 8
// bits each, narrowed to 6 bits; entries beyond them 0.
void set_palette(picture::Picture& picture, const uint8_t (*colours)[3], size_t entries);

// A paletted image held whole, as the BMP, PCX and GIF decoders read one.
struct IndexedImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> indices;  // width x height colour numbers, row by row
    uint8_t colours[256][3] = {};  // the palette, red, green and blue of 8 bits
    size_t entries = 0;            // how many of them the file gives
};

// The image's colour numbers and palette as they are (Kind::Indexed) when
// it is 320 x 200 or an enlargement of that in which every block is one
// colour; otherwise a photo of its colours, sRGB, opaque, which may still
// be a screenshot.
kit::Result take_indexed(const IndexedImage& image, Kind& kind, picture::Picture& picture, Rgba8Image& photo);

// Whether a picture of these sides is within the bounds of a decoded
// picture (each side at most kMaxSide, at most kMaxPhotoPixels); when not, a
// failure that names `format` and the sides.
kit::Result within_bounds(const char* format, uint64_t width, uint64_t height);

// Takes `image` as a screenshot of a mode 13h screen when it is one: 320 x
// 200, 320N x 200N with N x N blocks, or 4:3 at 320N x 240N with each
// picture row 1.2N image rows tall (as nearest-neighbour enlarging makes
// them), opaque, with at most 256 colours. Its colours become the DAC,
// narrowed to 6 bits, in the order they first come, and the pixels their
// numbers. False, with `picture` unchanged, for anything else.
bool take_exactly(const Rgba8Image& image, picture::Picture& picture);

}  // namespace photo
