// What changed on the screen between two moments of a run: the DAC entries
// that show another colour and the smallest rectangle holding every pixel
// whose colour changed. A frame of a recording stores only that.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "mode13/picture/picture.hpp"

namespace record {

using picture::kHeight;
using picture::kPixels;
using picture::kWidth;

// The visible picture and the DAC, where they are: in the adapter or in a
// picture held.
struct View {
    const uint8_t* pixels;  // kPixels colour numbers
    const uint8_t* dac;     // adapter::kDacSize intensities
};
inline View view_of(const picture::Picture& picture) { return {picture.pixels, picture.dac}; }

struct Rect {
    unsigned x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width == 0; }
};
constexpr Rect kWholePicture{0, 0, kWidth, kHeight};

struct Difference {
    Rect rect;                // empty when the screen shows the same
    bool entries_changed;     // whether any DAC entry shows another colour
    bool entry_changed[256];  // which ones (only the 6 bits the DAC keeps count)

    // Whether the pixel at `offset` shows another colour in `after`.
    bool pixel_changed(const View& before, const View& after, size_t offset) const {
        const uint8_t colour = after.pixels[offset];
        return before.pixels[offset] != colour || entry_changed[colour];
    }
};

// Rows are compared with memcmp and words, and a few changed DAC entries
// are looked for with memchr, so that a call that changed little costs
// little.
Difference difference(const View& before, const View& after);

// Copies what `view` shows into `picture`, which differs from it at most
// inside `rect`: the rectangle's pixels and the DAC.
void hold(const View& view, const Rect& rect, picture::Picture& picture);

}  // namespace record
