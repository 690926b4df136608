// Putting colour numbers into the display window: the address rule and the
// two plot operations.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.hpp"
#include "row_offset_table.hpp"

namespace display {

// Row y's table entry plus the column, modulo 65536 (a negative column is
// its two's complement). Rows 0 to 199. The coordinates come in the
// machine's own width, so that loops holding them in registers need not
// narrow them to 16 bits per point; the sum still wraps at 65536.
inline uint16_t pixel_offset(size_t x, size_t y) { return static_cast<uint16_t>(kRowOffsetTable.offsets[y] + x); }

// For a caller that knows its point lies inside the picture (column 0 to
// 319, row 0 to 199): tells the compiler that the point's offset is then
// below 64000, so that pixel_offset's narrowing to 16 bits can go; the
// 32-bit addition already leaves the upper bits clear. Inlined at once, as
// GCC's size-optimised build otherwise loses the hint.
[[gnu::always_inline]] inline void assume_inside_picture(size_t x, size_t y) {
    if (kRowOffsetTable.offsets[y] + x >= kColumns * kRows) __builtin_unreachable();
}

// One pixel. Its callers range-check the row (0 to 199) before drawing, so
// the per-point work here is one table read, one addition and one store.
inline void plot_pixel(size_t x, size_t y, uint8_t colour) { platform::window_write_byte(pixel_offset(x, y), colour); }

// Two adjacent pixels from one PaintWord in a single 16-bit store: the low
// byte at the pixel's offset, the high byte at the next. A row outside 0 to
// 199 writes nothing; the pair at offset 65535, whose second byte would lie
// beyond the window, writes its first byte only. For the columns that the
// circle tracer hands in (-255 to 574) that offset needs row 0 (column -1),
// so rows 1 to 199 pass with one test and store at once.
inline void plot_pair(uint16_t x, uint16_t y, uint16_t paint) {
    if (static_cast<uint16_t>(y - 1) < kRows - 1) [[likely]] {
        platform::window_write_word(pixel_offset(x, y), paint);
        return;
    }
    if (y != 0) return;
    const uint16_t offset = pixel_offset(x, 0);
    if (offset == 0xFFFF)
        platform::window_write_byte(offset, static_cast<uint8_t>(paint));
    else
        platform::window_write_word(offset, paint);
}

}  // namespace display
