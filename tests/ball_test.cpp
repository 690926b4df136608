// The ball's ring loop: which rings, in which order, in which colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "tests/support/memory_window.hpp"
#include "tools/orb_shade/orb_shade.hpp"

namespace {

using test_support::MemoryWindow;

struct Ring {
    int radius, left, right;  // colours of the left and right pixel of each pair
    bool operator==(const Ring&) const = default;
};
std::vector<Ring> rings;
void record(uint16_t radius, uint16_t paint) { rings.push_back({radius, paint & 0xFF, paint >> 8}); }

std::vector<Ring> rings_of(uint8_t limit, uint8_t colour, uint8_t decrement) {
    rings.clear();
    orb_shade::draw_ball<record>(160, 100, limit, colour, decrement);
    return rings;
}

Ring ring(const std::vector<Ring>& all, int radius) {
    for (const Ring& r : all)
        if (r.radius == radius) return r;
    return {-1, -1, -1};
}

TEST(DrawBall, LowersThePaintWordAfterEveryRing) {
    EXPECT_EQ(rings_of(5, 10, 4), (std::vector<Ring>{{1, 10, 10}, {2, 6, 6}, {3, 2, 2}, {4, 254, 253}}));
    const std::vector<Ring> all = rings_of(0, 10, 4);
    const std::pair<int, Ring> colours[] = {
        {5, {5, 250, 249}}, {67, {67, 2, 1}},       {68, {68, 254, 252}},
        {131, {131, 2, 0}}, {132, {132, 254, 251}}, {255, {255, 18, 14}},
    };
    for (auto [radius, expected] : colours) EXPECT_EQ(ring(all, radius), expected) << radius;
    EXPECT_EQ(rings_of(3, 0, 1), (std::vector<Ring>{{1, 0, 0}, {2, 255, 254}}));
    EXPECT_EQ(rings_of(4, 255, 255), (std::vector<Ring>{{1, 255, 255}, {2, 0, 0}, {3, 1, 0}}));
    for (const Ring& r : rings_of(0, 77, 0)) EXPECT_EQ(std::pair(r.left, r.right), std::pair(77, 77));
}

TEST(DrawBall, StopsWhenTheRingCounterReachesTheLimit) {
    auto radii = [](uint8_t limit) {
        std::vector<int> result;
        for (const Ring& r : rings_of(limit, 9, 1)) result.push_back(r.radius);
        return result;
    };
    EXPECT_EQ(radii(2), std::vector<int>{1});
    EXPECT_EQ(radii(3), (std::vector<int>{1, 2}));
    std::vector<int> all(255);
    for (int i = 0; i < 255; ++i) all[i] = i + 1;
    EXPECT_EQ(radii(0), all);
    all.push_back(0);  // R = 1 wraps through 0 before it meets the limit again
    EXPECT_EQ(radii(1), all);
}

TEST(DrawBall, StaysWithinItsOuterRing) {
    MemoryWindow window;
    orb_shade::draw_ball(160, 100, 50, 200, 3);
    int left = 999, right = -1, top = 999, bottom = -1;
    for (auto [x, y] : window.visible_pixels())
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    EXPECT_EQ(std::vector<int>({left, right, top, bottom}), std::vector<int>({111, 210, 53, 146}));
    EXPECT_EQ(window.written().size(), window.visible_pixels().size());
    // The outermost ring, radius 49, is 48 decrements of 3 below 200.
    std::set<int> colours;
    for (auto [offset, value] : window.written()) colours.insert(value);
    EXPECT_EQ(*colours.begin(), 56);
}

TEST(DrawBall, LaterRingsDrawOverEarlierOnes) {
    // (159, 98) is written by ring 1 (10), ring 2 (6), then ring 4: first as
    // the left pixel of a pair (254), last as the right one (253).
    const std::pair<uint8_t, int> cases[] = {{2, 10}, {3, 6}, {4, 6}, {5, 253}};
    for (auto [limit, colour] : cases) {
        MemoryWindow window;
        orb_shade::draw_ball(160, 100, limit, 10, 4);
        EXPECT_EQ(window.pixel(159, 98), colour) << int(limit);
    }
}

TEST(DrawBall, RadiusLimitOneEndsWithTheRadiusZeroTrace) {
    std::map<size_t, uint8_t> rings_1_to_255, with_radius_0;
    {
        MemoryWindow window;
        orb_shade::draw_ball(160, 100, 0, 100, 1);
        rings_1_to_255 = window.written();
    }
    {
        MemoryWindow window;
        orb_shade::draw_ball(160, 100, 1, 100, 1);
        with_radius_0 = window.written();
    }
    // The 256th trace, radius 0, paints its eight pairs around the centre in
    // the colour after ring 255's: 100 - 255 = 101 on the left, 100 on the right.
    std::map<size_t, uint8_t> expected = rings_1_to_255;
    for (auto [a, b] : {std::pair{1, -3}, {-1, -3}, {1, 2}, {-1, 2}, {0, -2}, {0, 1}}) {
        expected[(100 + b) * 320 + 160 + a] = 101;
        expected[(100 + b) * 320 + 161 + a] = 100;
    }
    EXPECT_EQ(with_radius_0, expected);
}

TEST(DrawBall, AWrappedPaintWordLeavesItsLowByteAtTheLastOffset) {
    // Ring 2 around (1, 0) reaches offset 65535 (column -1 of row 0) with the
    // PaintWord 0 - 257 = FEFFh: the pair's first byte, FFh, lands there and
    // its second byte, beyond the window, is dropped.
    MemoryWindow window;
    orb_shade::draw_ball(1, 0, 3, 0, 1);
    EXPECT_EQ(window.at(65535), 255);
    EXPECT_EQ(window.guard(), 0);
}

}  // namespace
