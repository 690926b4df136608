// RULEPLOT: draws a straight line of one colour from a start point towards
// an end point, which itself stays unplotted.
#pragma once

#include "display/plot.hpp"
#include "frame/texts.hpp"
#include "frame/tool_profile.hpp"
#include "tools/range_messages.hpp"

namespace rule_plot {

using namespace frame;

inline constexpr const char* kUsageRows[] = {
    kTopFrameRow,
    kBlankBoxRow,
    "║           SYNTAX:       RULEPLOT.exe X-Anfang,Y-Anfang,X-Ende,Y-Ende,Farbe   ║",
    kBlankBoxRow,
    "║ ┌────────────────────┐         X-Positionen:  von  0  bis  319               ║",
    "║ │        LINIEN      │                                             benutze   ║",
    "║ │                    │         Y-Positionen:  von  0  bis  199               ║",
    "║ │ für GRAFIK-MODE: 19│                                           5 Parameter ║",
    "║ └────────────────────┘         Farbe:         von  0  bis  255               ║",
    kBlankBoxRow,
    kCreditRowKit,
    "║                                                                 Version  2.0 ║",
    "║   (c) 2026 die Entwickler des MODE13-Kits, MIT-Lizenz           ──────────── ║",
    kBlankBoxRow,
    kBottomFrameRow,
};
inline constexpr auto kUsageScreen = make_usage_screen<false>(kUsageRows);
static_assert(written_length(kUsageScreen.bytes) == 1202);

inline constexpr auto kStartXTooHigh = make_message("X-Anfang zu hoch = Fehler !");
inline constexpr auto kStartYTooHigh = make_message("Y-Anfang zu hoch = Fehler !");
inline constexpr auto kEndXTooHigh = make_message("X-Ende zu hoch = Fehler !");
inline constexpr auto kEndYTooHigh = make_message("Y-Ende zu hoch = Fehler !");

enum Parameter : uint8_t { XAnfang, YAnfang, XEnde, YEnde, Farbe };

inline constexpr ToolProfile kProfile = {
    .parameter_count = 5,
    .shortest_tail = 9,
    .longest_tail = 20,
    .forms = {kThreeDigits16, kThreeDigits16, kThreeDigits16, kThreeDigits16, kThreeDigits16},
    .usage_screen = kUsageScreen.bytes,
    .range_check_count = 5,
    .range_checks = {{XAnfang, 319, kStartXTooHigh.bytes},
                     {YAnfang, 199, kStartYTooHigh.bytes},
                     {XEnde, 319, kEndXTooHigh.bytes},
                     {YEnde, 199, kEndYTooHigh.bytes},
                     {Farbe, 255, tools::kColourNumberTooHigh.bytes}},
};

// What the walk settles before its first point; column, row, error term and
// count are its moving state.
struct LineWalk {
    uint8_t colour;
    uint16_t column;
    uint16_t row;
    uint16_t count;              // M, the major length: the number of points plotted
    int16_t error;               // starts at 2m - M
    int16_t straight_increment;  // 2m
    int16_t diagonal_increment;  // 2m - 2M
};

// The walk for one direction of travel along each axis and one major axis.
// An error term of 0 or more takes the diagonal step, a negative one the
// straight step along the major axis; the point reached by the M-th step is
// the end point and is not plotted.
//
// Every point lies between the start and the end, both inside the picture,
// so column and row never leave 0 to 319 and 0 to 199: the walk keeps them
// in the machine's own width, where 16-bit arithmetic would cost a
// narrowing per point and compute the same, and tells the compiler so,
// which spares the offset's narrowing too.
//
// The M-th step is the one that brings the major coordinate to the end
// point's, so the walk stops there instead of counting M down: the same
// test, in a form that GCC keeps as one comparison per point for every
// direction, where a count of its own it would sometimes trade for a
// longer test of the coordinate.
template <int kColumnStep, int kRowStep, bool kColumnMajor>
void walk(LineWalk w) {
    size_t column = w.column, row = w.row;
    int16_t error = w.error;
    const size_t end = kColumnMajor ? column + kColumnStep * w.count : row + kRowStep * w.count;
    do {
        display::assume_inside_picture(column, row);
        display::plot_pixel(column, row, w.colour);
        if (error >= 0) {
            column += kColumnStep;
            row += kRowStep;
            error = static_cast<int16_t>(error + w.diagonal_increment);
        } else {
            if constexpr (kColumnMajor)
                column += kColumnStep;
            else
                row += kRowStep;
            error = static_cast<int16_t>(error + w.straight_increment);
        }
    } while ((kColumnMajor ? column : row) != end);
}

using Walk = void (*)(LineWalk);

// Indexed by (column step -1) << 2 | (row step -1) << 1 | (row axis major).
inline constexpr Walk kWalks[8] = {
    walk<+1, +1, true>, walk<+1, +1, false>, walk<+1, -1, true>, walk<+1, -1, false>,
    walk<-1, +1, true>, walk<-1, +1, false>, walk<-1, -1, true>, walk<-1, -1, false>,
};

// Plots the M points from the start towards the end, M being the larger of
// the two distances; a line whose start is its end draws nothing.
inline void draw_line(uint16_t start_x, uint16_t start_y, uint16_t end_x, uint16_t end_y, uint8_t colour) {
    const bool column_back = end_x < start_x;
    const bool row_back = end_y < start_y;
    const uint16_t column_distance = static_cast<uint16_t>(column_back ? start_x - end_x : end_x - start_x);
    const uint16_t row_distance = static_cast<uint16_t>(row_back ? start_y - end_y : end_y - start_y);
    const bool column_major = column_distance >= row_distance;
    const uint16_t major = column_major ? column_distance : row_distance;
    const uint16_t minor = column_major ? row_distance : column_distance;
    if (major == 0) return;
    kWalks[(column_back << 2) | (row_back << 1) | !column_major]({
        colour,
        start_x,
        start_y,
        major,
        static_cast<int16_t>(2 * minor - major),
        static_cast<int16_t>(2 * minor),
        static_cast<int16_t>(2 * minor - 2 * major),
    });
}

inline void draw(const ParameterList& p) {
    draw_line(p.values[XAnfang], p.values[YAnfang], p.values[XEnde], p.values[YEnde],
              static_cast<uint8_t>(p.values[Farbe]));
}

}  // namespace rule_plot
