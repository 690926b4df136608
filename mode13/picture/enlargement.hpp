// The picture enlarged for a file: every picture pixel a block of image
// pixels, as MODE13 png and MODE13 run --record write it.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "mode13/picture/picture.hpp"

namespace picture {

// Each picture pixel becomes a block of `across` x `down` image pixels.
struct Enlargement {
    unsigned across;
    unsigned down;
};

// The largest --scale N.
constexpr unsigned kMostScale = 16;

// Mode 13h stretches its 320 x 200 pixels over a 4:3 screen, so each pixel
// is 5 wide for 6 tall; 5 x 6 blocks give 1600 x 1200.
constexpr Enlargement kMonitorAspect{5, 6};
static_assert(kWidth * kMonitorAspect.across * 3 == kHeight * kMonitorAspect.down * 4, "4:3");

// What --scale N and --aspect ask for.
constexpr Enlargement enlargement_of(unsigned scale, bool aspect) {
    return aspect ? Enlargement{scale * kMonitorAspect.across, scale * kMonitorAspect.down} : Enlargement{scale, scale};
}

// Writes `count` pixels of kBytes bytes each from `source` into `row`, each
// repeated `across` times.
template <size_t kBytes>
inline void enlarge_row(const uint8_t* source, unsigned count, unsigned across, uint8_t* row) {
    if constexpr (kBytes == 1) {
        for (unsigned x = 0; x < count; ++x, row += across) memset(row, source[x], across);
    } else {
        for (unsigned x = 0; x < count; ++x, source += kBytes)
            for (unsigned i = 0; i < across; ++i, row += kBytes) memcpy(row, source, kBytes);
    }
}

}  // namespace picture
