// DOT_PLOT: sets one pixel of the 320 x 200 picture to one colour number.
#pragma once

#include "display/plot.hpp"
#include "frame/texts.hpp"
#include "frame/tool_profile.hpp"
#include "tools/range_messages.hpp"

namespace dot_plot {

using namespace frame;

// The limits printed here are plain text; a change to range_checks in kProfile needs the same
// change in these rows.
inline constexpr const char* kUsageRows[] = {
    kTopFrameRow,
    kBlankBoxRow,
    "║           SYNTAX:       DOT_PLOT.exe X-Position,Y-Position,Farbe             ║",
    kBlankBoxRow,
    "║ ┌────────────────────┐       X-Position:  von  0  bis  319                   ║",
    "║ │    PIXEL-SETZER    │                                                       ║",
    "║ │                    │       Y-Position:  von  0  bis  199                   ║",
    "║ │ für GRAFIK-MODE: 19│                                        Version  1.0   ║",
    "║ └────────────────────┘       Farbe:       von  0  bis  255    ────────────   ║",
    kBlankBoxRow,
    kCreditRowKit,
    kBlankBoxRow,
    kCreditRowLicence,
    kBlankBoxRow,
    kBottomFrameRow,
};
inline constexpr auto kUsageScreen = make_usage_screen<true>(kUsageRows);
// Pins the screen's written size, so an edit to the rows that alters it stops the build.
static_assert(written_length(kUsageScreen.bytes) == 1204);

inline constexpr auto kColourTooHigh = make_message("Farb-Wert zu hoch = Fehler !");

// Numbered in command line order, since these are the indexes into ParameterList::values.
enum Parameter : uint8_t { XPosition, YPosition, Farbe };

// The shortest tail is that of 0,0,0: three digits and two commas. The Y check stands second, and
// a Y of 200 ends the run with status 5 in the tests.
inline constexpr ToolProfile kProfile = {
    .parameter_count = 3,
    .shortest_tail = 5,
    .longest_tail = 12,
    .forms = {kThreeDigits16, kThreeDigits16, kThreeDigits16},
    .usage_screen = kUsageScreen.bytes,
    .range_check_count = 3,
    .range_checks = {{XPosition, 319, tools::kXTooHigh.bytes},
                     {YPosition, 199, tools::kYTooHigh.bytes},
                     {Farbe, 255, kColourTooHigh.bytes}},
};

// X needs 16 bits, as 319 does not fit a byte; the colour's limit of 255 lets its cast lose
// nothing.
inline void draw(const ParameterList& p) {
    display::plot_pixel(p.values[XPosition], p.values[YPosition], static_cast<uint8_t>(p.values[Farbe]));
}

}  // namespace dot_plot
