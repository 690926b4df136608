// The circle tracer that RINGPLOT and ORBSHADE share: one ring of pixel
// pairs around a held centre, one square root per step serving eight pairs.
#pragma once

#include <stdint.h>

#include "display/plot.hpp"
#include "platform/platform.hpp"

namespace circle {

// The mirrored rows are shifted: those below the centre row 3 rows up, those
// above it 2 rows down. This is the ring's own shape, not a correction.
constexpr uint16_t kLowerRowShift = 3;
constexpr uint16_t kUpperRowShift = 2;

inline void hold_centre(uint16_t column, uint16_t row) { platform::hold_centre(column, row); }

// Four pairs at (Xc +- a, Yc + b - 3) and (Xc +- a, Yc - b + 2), every sum in
// 16-bit wrap-around, the centre read afresh before each.
inline void plot_mirrored(uint16_t a, uint16_t b, uint16_t paint) {
    display::plot_pair(static_cast<uint16_t>(platform::held_column() + a),
                       static_cast<uint16_t>(platform::held_row() + b - kLowerRowShift), paint);
    display::plot_pair(static_cast<uint16_t>(platform::held_column() - a),
                       static_cast<uint16_t>(platform::held_row() + b - kLowerRowShift), paint);
    display::plot_pair(static_cast<uint16_t>(platform::held_column() + a),
                       static_cast<uint16_t>(platform::held_row() - b + kUpperRowShift), paint);
    display::plot_pair(static_cast<uint16_t>(platform::held_column() - a),
                       static_cast<uint16_t>(platform::held_row() - b + kUpperRowShift), paint);
}

// One ring of radius r around the held centre, every pair in `paint`. Each
// step's height comes from the counter before it advances and is plotted at
// the advanced counter, one column further out. The trace ends once the
// counter has reached or passed r: r steps for r of 1 to 255, and the first
// step alone for r = 0. (Tests put a recorder in place of plot_mirrored.)
using MirroredPlot = void (*)(uint16_t a, uint16_t b, uint16_t paint);

template <MirroredPlot kPlotMirrored = plot_mirrored>
inline void trace_circle(uint16_t r, uint16_t paint) {
    uint16_t x = 0;
    do {
        const uint16_t radicand = static_cast<uint16_t>(static_cast<unsigned>(r) * r - static_cast<unsigned>(x) * x);
        const uint16_t h = platform::rounded_square_root(radicand);
        ++x;
        kPlotMirrored(x, h, paint);
        kPlotMirrored(h, x, paint);
    } while (x < r);
}

}  // namespace circle
