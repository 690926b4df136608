// Reading a PNG file for MODE13 load, through libspng, in one pass: a
// picture that MODE13 png wrote, any 320 x 200 paletted PNG and a
// screenshot of a mode 13h screen come back as colour numbers and palette;
// any other PNG is decoded to 8-bit sRGB with alpha for the photo path.
#pragma once

#include <stdint.h>

#include <vector>

#include "mode13/photo/decode.hpp"
#include "mode13/picture/picture.hpp"
#include "result/result.hpp"

namespace photo {

// Decodes the PNG `bytes`. A paletted PNG of 320 x 200, of 320N x 200N or
// of 1600N x 1200N in which every N x N (or 5N x 6N) block is one colour
// gives Kind::Indexed: the colour numbers of the blocks, and the DAC from
// the palette narrowed to 6 bits, entries beyond the palette 0. So does a
// screenshot of a mode 13h screen (see take_exactly). Everything else gives
// Kind::Photo. Samples are converted to sRGB as the PNG's sRGB, gAMA and
// cHRM chunks say (see ToSrgb). Every chunk's CRC is checked, up to IEND.
kit::Result decode_png(const std::vector<uint8_t>& bytes, Kind& kind, picture::Picture& picture, Rgba8Image& photo);

}  // namespace photo
