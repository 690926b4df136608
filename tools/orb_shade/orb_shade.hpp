// ORBSHADE: draws a shaded ball as concentric rings around one centre, the
// innermost in the given colour, each further ring's colour number lowered
// by a fixed decrement.
#pragma once

#include "frame/texts.hpp"
#include "frame/tool_profile.hpp"
#include "tools/circle/circle_tracer.hpp"
#include "tools/range_messages.hpp"

namespace orb_shade {

using namespace frame;

inline constexpr const char* kUsageRows[] = {
    kTopFrameRow,
    kBlankBoxRow,
    "║ SYNTAX:  ORBSHADE X-Mittelpunkt,Y-Mittelpunkt,Radius,Farbe,Farbverringerung  ║",
    kBlankBoxRow,
    "║ ┌────────────────────┐        X-Mittelpunkt    :  von  0  bis  319           ║",
    "║ │        BALL        │                                                       ║",
    "║ │                    │        Y-Mittelpunkt    :  von  0  bis  199           ║",
    "║ │ für GRAFIK-MODE: 19│                                                       ║",
    "║ └────────────────────┘        Radius           :  von  0  bis  255           ║",
    kBlankBoxRow,
    "║      5 Parameter              Farbe            :  von  0  bis  255           ║",
    kBlankBoxRow,
    "║     Version  1.0              Farb-Verringerung:  von  0  bis  255           ║",
    kBlankBoxRow,
    kCreditRowKit,
    kBlankBoxRow,
    kCreditRowLicence,
    kBlankBoxRow,
    kBottomFrameRow,
};
inline constexpr auto kUsageScreen = make_usage_screen<false>(kUsageRows);
static_assert(written_length(kUsageScreen.bytes) == 1522);

inline constexpr auto kDecrementTooHigh = make_message("Farb-Verringerung zu hoch = Fehler !");

enum Parameter : uint8_t { XMittelpunkt, YMittelpunkt, Radius, Farbe, Farbverringerung };

inline constexpr ToolProfile kProfile = {
    .parameter_count = 5,
    .shortest_tail = 9,
    .longest_tail = 20,
    .forms = {kThreeDigits16, kThreeDigits16, kThreeDigits16, kThreeDigits16, kThreeDigits16},
    .usage_screen = kUsageScreen.bytes,
    .range_check_count = 5,
    .range_checks = {{XMittelpunkt, 319, tools::kXTooHigh.bytes},
                     {YMittelpunkt, 199, tools::kYTooHigh.bytes},
                     {Radius, 255, tools::kRadiusTooHigh.bytes},
                     {Farbe, 255, tools::kColourNumberTooHigh.bytes},
                     {Farbverringerung, 255, kDecrementTooHigh.bytes}},
};

// Rings of radius 1, 2, ... outwards until the 8-bit ring counter reaches
// the limit: R - 1 rings for R of 2 to 255, radius 1 to 255 for R = 0, and
// those followed by radius 0 for R = 1. The PaintWord falls by one 16-bit
// subtraction of D x 257 after every ring, so once its low byte wraps the
// borrow lowers the right pixel of each pair below the left one. (Tests put
// a recorder in place of the trace.)
using Trace = void (*)(uint16_t radius, uint16_t paint);

template <Trace kTrace = circle::trace_circle<>>
inline void draw_ball(uint16_t column, uint16_t row, uint8_t ring_limit, uint8_t colour, uint8_t decrement) {
    uint16_t paint = static_cast<uint16_t>(colour * 257);
    const uint16_t decrement_word = static_cast<uint16_t>(decrement * 257);
    circle::hold_centre(column, row);
    uint8_t ring = 1;
    do {
        kTrace(ring, paint);
        ++ring;
        paint = static_cast<uint16_t>(paint - decrement_word);
    } while (ring != ring_limit);
}

inline void draw(const ParameterList& p) {
    draw_ball(p.values[XMittelpunkt], p.values[YMittelpunkt], static_cast<uint8_t>(p.values[Radius]),
              static_cast<uint8_t>(p.values[Farbe]), static_cast<uint8_t>(p.values[Farbverringerung]));
}

}  // namespace orb_shade
