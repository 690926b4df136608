// Decoding through stb_image, for the formats it reads that no other
// decoder here reads: BMP but the 256-colour kind, Targa and binary PNM.
// stb_image does not promise to be safe with hostile files, so the caller
// checks the declared size first, and stb_image is built here to read
// these three formats alone.
#pragma once

#include <stdint.h>

#include <vector>

#include "mode13/photo/decode.hpp"
#include "mode13/picture/picture.hpp"
#include "result/result.hpp"

namespace photo {

// Decodes `bytes` of `format` (its name, for messages), whose header
// declares `width` x `height`: refused beyond load's bounds before
// stb_image sees a byte, otherwise decoded to RGBA (and taken exactly when
// it is a screenshot).
kit::Result decode_through_stb(const std::vector<uint8_t>& bytes, const char* format, uint64_t width, uint64_t height,
                               Kind& kind, picture::Picture& picture, Rgba8Image& photo);

}  // namespace photo
