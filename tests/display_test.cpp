// The address rule and the two plot operations, on an in-memory window.
#include <gtest/gtest.h>

#include <map>

#include "display/plot.hpp"
#include "tests/support/memory_window.hpp"

namespace {

using test_support::MemoryWindow;

// The offset is y * 320 + x, so 319,199 gives 63680 + 319 = 63999. Comparing the whole map also
// shows that no other byte was written.
TEST(Display, PlotPixelWritesOneByteAtRowStartPlusColumn) {
    const struct {
        uint16_t x, y;
        size_t offset;
    } cases[] = {{0, 0, 0}, {319, 199, 63999}, {5, 1, 325}};
    for (const auto& c : cases) {
        MemoryWindow window;
        display::plot_pixel(c.x, c.y, 7);
        EXPECT_EQ(window.written(), (std::map<size_t, uint8_t>{{c.offset, 7}})) << c.x << "," << c.y;
    }
}

// The offset wraps at 65536: -1,5 gives 65535 + 1600 = 67135, less 65536 is 1599. Only the row is
// checked, so a column past 319 runs on into later rows, as 574,199 does at 64254.
TEST(Display, PlotPairWritesTheWordLowByteFirst) {
    const struct {
        // Signed, so that the table can hold negative values; the cast in the call turns -3 into
        // 65533, which is a row above 199.
        int x, y;
        uint16_t paint;
        std::map<size_t, uint8_t> bytes;
    } cases[] = {
        {10, 2, 0x0404, {{650, 4}, {651, 4}}},
        {319, 0, 0x0505, {{319, 5}, {320, 5}}},
        {319, 199, 0x0606, {{63999, 6}, {64000, 6}}},
        {-1, 5, 0x0707, {{1599, 7}, {1600, 7}}},
        {-255, 0, 0x0808, {{65281, 8}, {65282, 8}}},
        {574, 199, 0x0909, {{64254, 9}, {64255, 9}}},
        {0, 0, 0xFEFF, {{0, 0xFF}, {1, 0xFE}}},
        // The last offset: the second byte would leave the window.
        {-1, 0, 0x0A0A, {{65535, 10}}},
        // Rows outside 0 to 199 write nothing.
        {0, 200, 0x0B0B, {}},
        {10, -3, 0x0B0B, {}},
        {100, 451, 0x0B0B, {}},
    };
    for (const auto& c : cases) {
        MemoryWindow window;
        display::plot_pair(static_cast<uint16_t>(c.x), static_cast<uint16_t>(c.y), c.paint);
        EXPECT_EQ(window.written(), c.bytes) << c.x << "," << c.y;
    }
}

}  // namespace
