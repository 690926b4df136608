// A photo made into a mode 13h picture: scaled as a 4:3 monitor shows the
// 320 x 200 screen, then reduced to 256 colours of the DAC's 6 bits.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "mode13/photo/decode.hpp"
#include "mode13/picture/picture.hpp"
#include "result/result.hpp"

namespace quantize {

// Where the photo lands on the screen: a 4:3 photo fills it, any other
// shape is centred with black bars, never stretched.
struct Placement {
    unsigned left, top, width, height;
};

// The placement of a `width` x `height` photo. The screen's 320 x 200
// pixels fill a 4:3 monitor, so each is 5 wide for 6 tall: the photo's
// aspect is kept on the monitor, not on the pixel grid.
constexpr Placement place(uint64_t width, uint64_t height) {
    using picture::kHeight, picture::kWidth;
    if (width * 3 >= height * 4) {  // as wide as 4:3 or wider: full width, bars above and below
        uint64_t rows = (uint64_t{kHeight} * 4 * 2 * height + 3 * width) / (3 * 2 * width);
        rows = rows < 1 ? 1 : rows > kHeight ? kHeight : rows;
        return {0, static_cast<unsigned>((kHeight - rows) / 2), kWidth, static_cast<unsigned>(rows)};
    }
    uint64_t columns = (uint64_t{kWidth} * 3 * 2 * width + 4 * height) / (4 * 2 * height);
    columns = columns < 1 ? 1 : columns;
    return {static_cast<unsigned>((kWidth - columns) / 2), 0, static_cast<unsigned>(columns), kHeight};
}
static_assert(place(1600, 1200).width == 320 && place(1600, 1200).height == 200, "4:3 fills the screen");
static_assert(place(1920, 1080).top == 25 && place(1920, 1080).height == 150, "16:9: bars above and below");
static_assert(place(1080, 1920).left == 92 && place(1080, 1920).width == 135, "9:16: bars left and right");
static_assert(place(320, 200).height == 167, "square pixels at 16:10 are wider than the 4:3 screen");

// The photo scaled onto the screen: 320 x 200 x RGB, black outside the
// placement. The filter works in linear light (sRGB decoded), and an
// alpha channel is laid over black there. A failure when memory runs out.
kit::Result scale_to_screen(const photo::Rgba8Image& photo, std::vector<uint8_t>& screen, Placement& placement);

// What ends the call where libimagequant runs out of memory: some of its
// allocations are not checked, so one that fails cannot be answered with a
// failure. It must not return.
using OutOfMemory = void (*)();

// Reduces the scaled screen to at most 256 colours whose 6-bit DAC values
// are what the colour numbers are chosen (and, with `dither`, diffused)
// against. Fills every pixel and the whole DAC; unused entries are 0.
kit::Result reduce(const std::vector<uint8_t>& screen, const Placement& placement, bool dither,
                   picture::Picture& picture, OutOfMemory out_of_memory);

}  // namespace quantize
