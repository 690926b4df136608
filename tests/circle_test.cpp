// The circle tracer: the offsets of each step, the heights, the pair writes
// and the extent of a ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "tests/support/memory_window.hpp"
#include "tools/circle/circle_tracer.hpp"

namespace {

using Offsets = std::vector<std::pair<int, int>>;
using test_support::MemoryWindow;

// The tracer takes its plot function as a template argument, which cannot carry state of its own,
// so the calls are gathered in this global. offsets_of empties it before each trace.
Offsets recorded;
void record(uint16_t a, uint16_t b, uint16_t) { recorded.push_back({a, b}); }

Offsets offsets_of(uint16_t r) {
    recorded.clear();
    circle::trace_circle<record>(r, 0);
    return recorded;
}

// The heights h of the steps, read off the (x, h) calls.
std::vector<int> heights_of(uint16_t r) {
    // Each step makes two calls, (x, h) and then (h, x), so every second entry gives the height.
    std::vector<int> heights;
    const Offsets calls = offsets_of(r);
    for (size_t i = 0; i < calls.size(); i += 2) heights.push_back(calls[i].second);
    return heights;
}

TEST(TraceCircle, HandsTheMirroredPlotItsOffsets) {
    EXPECT_EQ(offsets_of(1), (Offsets{{1, 1}, {1, 1}}));
    EXPECT_EQ(offsets_of(2), (Offsets{{1, 2}, {2, 1}, {2, 2}, {2, 2}}));
    EXPECT_EQ(offsets_of(5), (Offsets{{1, 5}, {5, 1}, {2, 5}, {5, 2}, {3, 5}, {5, 3}, {4, 4}, {4, 4}, {5, 3}, {3, 5}}));
    // Radius 0: the first step alone.
    EXPECT_EQ(offsets_of(0), (Offsets{{1, 0}, {0, 1}}));
}

TEST(TraceCircle, ComputesEachHeightBeforeTheCounterAdvances) {
    // The height at step x is the rounded root of r*r - (x-1)*(x-1). For radius 10 the last step
    // gives the root of 100 - 81 = 19, so 4; with x itself it would be 0.
    EXPECT_EQ(heights_of(10), (std::vector<int>{10, 10, 10, 10, 9, 9, 8, 7, 6, 4}));
    const std::vector<int> h182 = heights_of(182);
    EXPECT_TRUE(std::all_of(h182.begin(), h182.begin() + 14, [](int h) { return h == 182; }));
    EXPECT_TRUE(std::all_of(h182.begin() + 14, h182.begin() + 20, [](int h) { return h == 181; }));
    const std::vector<int> h255 = heights_of(255);
    EXPECT_EQ(h255.front(), 255);
    EXPECT_EQ(h255.back(), 23);
    for (uint16_t r = 1; r <= 255; ++r) EXPECT_EQ(offsets_of(r).size(), 2u * r) << r;  // 8r pair writes
}

TEST(RoundedSquareRoot, IsTheNearestWholeNumberForEvery16BitValue) {
    // The counter is wider than 16 bits, since a uint16_t would wrap after FFFFh and never end the
    // loop.
    for (uint32_t n = 0; n <= 0xFFFF; ++n) {
        uint32_t root = 0;
        while ((root + 1) * (root + 1) <= n) ++root;
        // Nearest: root + 1 when n lies above (root + 1/2)^2 = root^2 + root + 1/4.
        const uint32_t nearest = n > root * root + root ? root + 1 : root;
        // For 6 the whole root is 2 and 6 is not above 4 + 2, so 2; for 7 it is 3. The top value,
        // 65535, rounds to 256, which no longer fits a byte.
        ASSERT_EQ(platform::rounded_square_root(static_cast<uint16_t>(n)), nearest) << n;
    }
}

TEST(TraceCircle, RadiusOneColoursFourPixelsInTwoRows) {
    MemoryWindow window;
    circle::hold_centre(160, 100);
    circle::trace_circle(1, 0x0F0F);
    std::set<std::pair<int, int>> expected;
    // Rows are centre + h - 3 and centre + 2 - h, here 98 and 101. Each write colours two columns,
    // 159 and 160 or 161 and 162.
    for (int x = 159; x <= 162; ++x) expected.insert({x, 98}), expected.insert({x, 101});
    EXPECT_EQ(window.visible_pixels(), expected);
}

TEST(TraceCircle, RadiusZeroWritesItsFirstStepOnly) {
    MemoryWindow window;
    circle::hold_centre(160, 100);
    circle::trace_circle(0, 0x0505);
    std::set<std::pair<int, int>> expected;
    // Eight pairs are written but six differ, because offsets +0 and -0 across fall on the same
    // place.
    for (auto [a, b] : {std::pair{1, -3}, {-1, -3}, {1, 2}, {-1, 2}, {0, -2}, {0, 1}})
        expected.insert({160 + a, 100 + b}), expected.insert({161 + a, 100 + b});
    EXPECT_EQ(window.visible_pixels(), expected);
}

TEST(TraceCircle, RingOfRadiusHundredStaysOnScreen) {
    MemoryWindow window;
    circle::hold_centre(160, 100);
    circle::trace_circle(100, 0x0F0F);
    const auto pixels = window.visible_pixels();
    // Equal counts mean that no byte went into the part of the window below the screen.
    EXPECT_EQ(window.written().size(), pixels.size());
    int left = 999, right = -1, top = 999, bottom = -1;
    for (auto [x, y] : pixels)
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    EXPECT_EQ(std::vector<int>({left, right, top, bottom}), std::vector<int>({60, 261, 2, 197}));
    // A second trace with the same radius and paint writes the same pairs again.
    const auto first = window.written();
    // The centre is not set again: it stays held from one trace to the next.
    circle::trace_circle(100, 0x0F0F);
    EXPECT_EQ(window.written(), first);
}

TEST(TraceCircle, ShapeOfEveryRadiusIsTwoRPlusTwoWideAndTwoRMinusFourTall) {
    // Below radius 4 the rows of the small offsets reach further out than those of the radius, so
    // the height formula fails: radius 1 spans four rows, not -2.
    for (uint16_t r = 4; r <= 98; ++r) {
        MemoryWindow window;
        circle::hold_centre(160, 100);
        circle::trace_circle(r, 0x0101);
        int left = 999, right = -1, top = 999, bottom = -1;
        for (auto [x, y] : window.visible_pixels())
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        EXPECT_EQ(right - left + 1, 2 * r + 2) << r;
        EXPECT_EQ(bottom - top + 1, 2 * r - 4) << r;
    }
}

}  // namespace
