// The line walk: which pixels a line colours, and that its end point stays
// unplotted.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>

#include "tests/support/memory_window.hpp"
#include "tools/rule_plot/rule_plot.hpp"

namespace {

using Points = std::set<std::pair<int, int>>;
using test_support::MemoryWindow;

// Draws one line in colour 9 into a window of its own, so no pixels carry over between calls, and
// returns the coloured pixels as a set. The order of drawing and repeated plots are therefore not
// compared.
Points drawn(int x0, int y0, int x1, int y1) {
    MemoryWindow window;
    rule_plot::draw_line(static_cast<uint16_t>(x0), static_cast<uint16_t>(y0), static_cast<uint16_t>(x1),
                         static_cast<uint16_t>(y1), 9);
    EXPECT_EQ(window.guard(), 0);
    EXPECT_EQ(window.written().size(), window.visible_pixels().size());  // nothing off screen
    return window.visible_pixels();
}

// Point j lies j steps along the major axis and floor((2mj + M) / 2M)
// along the minor one, each towards the end point.
Points closed_form(int x0, int y0, int x1, int y1) {
    // From (0,0) to (2,1), M is 2 and m is 1: j = 0 gives 2 / 4 = 0 and j = 1 gives 4 / 4 = 1, so
    // the points are (0,0) and (1,1).
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int sx = x1 < x0 ? -1 : 1, sy = y1 < y0 ? -1 : 1;
    const bool column_major = dx >= dy;
    const int major = column_major ? dx : dy, minor = column_major ? dy : dx;
    Points points;
    // Stopping before major leaves the end point out. When start and end coincide, major is 0 and
    // the body never runs, so nothing divides by zero.
    for (int j = 0; j < major; ++j) {
        const int along = (2 * minor * j + major) / (2 * major);
        points.insert(column_major ? std::pair{x0 + sx * j, y0 + sy * along} : std::pair{x0 + sx * along, y0 + sy * j});
    }
    return points;
}

struct LineCase {
    int x0, y0, x1, y1;
    Points points;
};

TEST(DrawLine, ColoursTheExpectedPoints) {
    const LineCase cases[] = {
        {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}}},
        {0, 0, 5, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}},
        {5, 0, 0, 0, {{5, 0}, {4, 0}, {3, 0}, {2, 0}, {1, 0}}},
        {0, 0, 0, 3, {{0, 0}, {0, 1}, {0, 2}}},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
        {0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}}},
        // Exact halves go towards the end point, so a line and its reverse differ.
        {0, 0, 2, 1, {{0, 0}, {1, 1}}},
        {2, 1, 0, 0, {{2, 1}, {1, 0}}},
        {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
        {4, 2, 0, 0, {{4, 2}, {3, 1}, {2, 1}, {1, 0}}},
        {0, 0, 1, 2, {{0, 0}, {1, 1}}},
        {0, 0, 1, 0, {{0, 0}}},
        {0, 0, 0, 1, {{0, 0}}},
        {0, 0, 1, 1, {{0, 0}}},
        // Start equal to end draws nothing.
        {7, 7, 7, 7, {}},
    };
    for (const LineCase& c : cases)
        EXPECT_EQ(drawn(c.x0, c.y0, c.x1, c.y1), c.points) << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
}

TEST(DrawLine, LongLinesKeepTheirEnds) {
    // 290 columns against 130 rows gives one point per column. At j = 289 the row is already 150,
    // so only column 300 is missing at the end.
    const Points line = drawn(10, 20, 300, 150);
    EXPECT_EQ(line.size(), 290u);
    for (std::pair<int, int> p : {std::pair{10, 20}, {11, 20}, {12, 21}, {13, 21}, {297, 149}, {298, 149}, {299, 150}})
        EXPECT_TRUE(line.count(p)) << p.first << "," << p.second;
    EXPECT_FALSE(line.count({300, 150}));

    const Points falling = drawn(319, 199, 0, 0);
    EXPECT_EQ(falling.size(), 319u);
    // The set sorts by column, then row, so its last element is the start of this leftward line
    // and its first is the point plotted last.
    EXPECT_EQ(*falling.rbegin(), (std::pair{319, 199}));
    EXPECT_EQ(*falling.begin(), (std::pair{1, 1}));

    const Points rising = drawn(0, 199, 319, 0);
    EXPECT_EQ(rising.size(), 319u);
    EXPECT_TRUE(rising.count({0, 199}));
    EXPECT_TRUE(rising.count({318, 1}));
    EXPECT_FALSE(rising.count({319, 0}));
}

TEST(DrawLine, EqualsTheClosedFormForRandomLines) {
    std::mt19937 random(1993);
    // Both ranges stay within the 320 x 200 screen, which the off-screen check in drawn relies on.
    std::uniform_int_distribution<int> column(0, 319), row(0, 199);
    for (int i = 0; i < 3000; ++i) {
        const int x0 = column(random), y0 = row(random), x1 = column(random), y1 = row(random);
        ASSERT_EQ(drawn(x0, y0, x1, y1), closed_form(x0, y0, x1, y1)) << x0 << "," << y0 << " to " << x1 << "," << y1;
    }
}

TEST(DrawLine, WritesItsColourOnly) {
    // The fill differs from colour 0, so a pixel drawn in 0 can be told from one left alone, such
    // as the end point at column 319.
    MemoryWindow window(0xAA);
    rule_plot::draw_line(0, 5, 319, 5, 0);
    EXPECT_EQ(window.written().size(), 319u);
    for (int x = 0; x < 319; ++x) EXPECT_EQ(window.pixel(x, 5), 0);
    EXPECT_EQ(window.pixel(319, 5), 0xAA);
}

}  // namespace
