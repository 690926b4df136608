// The picture as an 8-bit paletted PNG, and the two ways MODE13 puts one
// into a file.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "mode13/picture/enlargement.hpp"
#include "mode13/picture/picture.hpp"
#include "result/result.hpp"

namespace picture {

// Told after each encoded row how many of `total` rows are done.
class RowProgress {
  public:
    virtual void rows_done(unsigned done, unsigned total) = 0;

  protected:
    ~RowProgress() = default;
};

// Encodes the picture, enlarged, as a PNG of colour type 3: the pixels are
// the colour numbers and the palette holds all 256 DAC entries widened to 8
// bits. The bytes depend on the picture and the enlargement alone.
kit::Result encode_png(const Picture& picture, Enlargement enlargement, std::vector<uint8_t>& png,
                       RowProgress* progress);

// Encodes `rgb` (red, green, blue per pixel, row by row) as a PNG of colour
// type 2, with the same fixed settings.
kit::Result encode_rgb_png(const std::vector<uint8_t>& rgb, unsigned width, unsigned height, std::vector<uint8_t>& png);

// Puts `bytes` into `path`: a regular file (or a missing one) is replaced
// whole through a temporary file beside it, so that it never holds half a
// picture, keeping the file's owner and mode; a symbolic link stays and the
// file it names is replaced; a file the caller may not write is left
// alone. A FIFO or character device such as /dev/stdout is written
// straight, and a FIFO that no program reads fails at once. "-" is
// standard output.
kit::Result write_replacing(const char* path, const std::vector<uint8_t>& bytes);

}  // namespace picture
