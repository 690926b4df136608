// Putting colour numbers into the display window: the address rule and the
// two plot operations.
#pragma once

#include <stdint.h>

#include "platform/platform.hpp"
#include "row_offset_table.hpp"

namespace display {

// Row y's table entry plus the column, modulo 65536 (a negative column is
// its two's complement). Rows 0 to 199.
inline uint16_t pixel_offset(uint16_t x, uint16_t y) { return static_cast<uint16_t>(kRowOffsetTable.offsets[y] + x); }

// One pixel. Its callers range-check the row (0 to 199) before drawing, so
// the per-point work here is one table read, one addition and one store.
inline void plot_pixel(uint16_t x, uint16_t y, uint8_t colour) { platform::window_write_byte(pixel_offset(x, y), colour); }

// Two adjacent pixels from one PaintWord in a single 16-bit store: the low
// byte at the pixel's offset, the high byte at the next. A row outside 0 to
// 199 writes nothing; the pair at offset 65535, whose second byte would lie
// beyond the window, writes its first byte only.
inline void plot_pair(uint16_t x, uint16_t y, uint16_t paint) {
    if (y >= kRows) return;
    const uint16_t offset = pixel_offset(x, y);
    if (offset == 0xFFFF) [[unlikely]] {
        platform::window_write_byte(offset, static_cast<uint8_t>(paint));
        return;
    }
    platform::window_write_word(offset, paint);
}

}  // namespace display
