// MODE13 load's decoders of the formats beside PNG (png.hpp), each with the
// bounds, the exact path and the failures of the PNG decoder: a picture
// of 320 x 200 colour numbers and palette, or an enlargement of one, comes
// back exactly (Kind::Indexed); anything else is decoded to 8-bit sRGB
// with alpha (Kind::Photo). The declared size is checked before any pixel
// is decoded.
#pragma once

#include <stdint.h>

#include <vector>

#include "mode13/photo/decode.hpp"
#include "mode13/picture/picture.hpp"
#include "result/result.hpp"

namespace photo {

// PCX as DOS paint programs wrote it: 256 colours (one plane of 8 bits,
// the palette behind the image), 16 colours (four planes of one bit) and
// 2 (one plane of one bit), and true colour (three planes of 8 bits).
kit::Result decode_pcx(const std::vector<uint8_t>& bytes, Kind& kind, picture::Picture& picture, Rgba8Image& photo);

// BMP: 2, 16 and 256 colours (256 also run-length coded) with the
// palette, read here; true colour (16, 24 and 32 bits) through stb_image.
kit::Result decode_bmp(const std::vector<uint8_t>& bytes, Kind& kind, picture::Picture& picture, Rgba8Image& photo);

// Targa and binary PNM (PGM and PPM), through stb_image.
kit::Result decode_tga(const std::vector<uint8_t>& bytes, Kind& kind, picture::Picture& picture, Rgba8Image& photo);
kit::Result decode_pnm(const std::vector<uint8_t>& bytes, Kind& kind, picture::Picture& picture, Rgba8Image& photo);

// JPEG, baseline and progressive, through libjpeg-turbo: turned as its
// Exif orientation says, and taken as sRGB.
kit::Result decode_jpeg(const std::vector<uint8_t>& bytes, Kind& kind, picture::Picture& picture, Rgba8Image& photo);

// GIF's first frame, through giflib, on its logical screen.
kit::Result decode_gif(const std::vector<uint8_t>& bytes, Kind& kind, picture::Picture& picture, Rgba8Image& photo);

}  // namespace photo
