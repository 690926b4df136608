// The first display offset of each of the 200 rows of mode 13h.
#pragma once

#include <stdint.h>

namespace display {

constexpr uint16_t kColumns = 320;
constexpr uint16_t kRows = 200;

struct RowOffsetTable {
    uint16_t offsets[kRows];
};

consteval RowOffsetTable make_row_offset_table() {
    RowOffsetTable table{};
    for (uint16_t y = 0; y < kRows; ++y) table.offsets[y] = static_cast<uint16_t>(y * kColumns);
    return table;
}

inline constexpr RowOffsetTable kRowOffsetTable = make_row_offset_table();
static_assert(sizeof kRowOffsetTable == 400, "200 entries of 16 bits");
static_assert(kRowOffsetTable.offsets[1] == 320 && kRowOffsetTable.offsets[199] == 63680);

}  // namespace display
