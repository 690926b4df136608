#include "mode13/record/changes.hpp"

#include <string.h>

namespace record {

namespace {

// The changed rectangle, with the test of DAC entries made only when one
// changed: most calls draw pixels and leave the DAC alone, and their rows
// compare with memcmp.
template <bool kEntries>
Rect changed_rect(const View& before, const View& after, const Difference& d) {
    auto changed = [&](size_t offset) {
        if constexpr (kEntries)
            return d.pixel_changed(before, after, offset);
        else
            return before.pixels[offset] != after.pixels[offset];
    };
    auto row_changed = [&](unsigned y) {
        const size_t start = size_t{y} * kWidth;
        if constexpr (!kEntries) return memcmp(before.pixels + start, after.pixels + start, kWidth) != 0;
        for (unsigned x = 0; x < kWidth; ++x)
            if (changed(start + x)) return true;
        return false;
    };
    unsigned top = 0;
    while (top < kHeight && !row_changed(top)) ++top;
    if (top == kHeight) return {};
    unsigned bottom = kHeight - 1;
    while (!row_changed(bottom)) --bottom;
    unsigned left = kWidth, right = 0;
    for (unsigned y = top; y <= bottom; ++y) {
        const size_t start = size_t{y} * kWidth;
        for (unsigned x = 0; x < left; ++x)
            if (changed(start + x)) {
                left = x;
                break;
            }
        for (unsigned x = kWidth - 1; x > right; --x)
            if (changed(start + x)) {
                right = x;
                break;
            }
    }
    return {left, top, right - left + 1, bottom - top + 1};
}

}  // namespace

Difference difference(const View& before, const View& after) {
    Difference d;
    d.entries_changed = false;
    for (unsigned entry = 0; entry < 256; ++entry) {
        const uint8_t* b = before.dac + entry * 3;
        const uint8_t* a = after.dac + entry * 3;
        d.entry_changed[entry] = ((b[0] ^ a[0]) | (b[1] ^ a[1]) | (b[2] ^ a[2])) & 63;
        d.entries_changed |= d.entry_changed[entry];
    }
    d.rect = d.entries_changed ? changed_rect<true>(before, after, d) : changed_rect<false>(before, after, d);
    return d;
}

void hold(const View& view, picture::Picture& picture) {
    memcpy(picture.pixels, view.pixels, kPixels);
    memcpy(picture.dac, view.dac, sizeof picture.dac);
}

}  // namespace record
