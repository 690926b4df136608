// Decoding the animations that MODE13 run --record writes, with readers
// that are not the kit's: giflib's for GIF, and for animated PNG a small
// reader of the chunks here with zlib's inflate. Each gives the frames as
// a viewer shows them, composed over the ones before.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace test_support {

struct Animation {
    unsigned width = 0, height = 0;
    std::vector<std::vector<uint8_t>> frames;  // red, green, blue per pixel, row by row, the canvas after each frame
    std::vector<unsigned> delays;              // each frame's time in milliseconds
};

// Whether the tests were built with giflib to read GIFs.
bool can_decode_gif();

// Decode; fail the calling test (and return what was read so far) on
// anything that is not a well-formed animation.
Animation decode_gif(const std::vector<uint8_t>& bytes);
Animation decode_apng(const std::vector<uint8_t>& bytes);

// The frames of `file` as an outside program decodes them, each `width` x
// `height`: `decoder` "convert" is ImageMagick's convert -coalesce, "gif"
// and "apng" are ffmpeg with that demuxer. Empty when the program is not
// installed.
std::vector<std::vector<uint8_t>> frames_by(const std::string& decoder, const std::string& file, unsigned width,
                                            unsigned height);

}  // namespace test_support
