// RINGPLOT: draws one ring of one colour with the circle tracer.
#pragma once

#include "frame/texts.hpp"
#include "frame/tool_profile.hpp"
#include "tools/circle/circle_tracer.hpp"
#include "tools/range_messages.hpp"

namespace ring_plot {

using namespace frame;

// Four parsed parameters become one ring through the shared circle tracer. The profile ties
// together the usage screen, the digit forms and the upper limits, and draw() takes the values by
// the same parameter indexes. It relies on those limits having been checked, as it tests nothing
// itself.
inline constexpr const char* kUsageRows[] = {
    kTopFrameRow,
    kBlankBoxRow,
    "║           SYNTAX:  RINGPLOT.exe X-Mittelpunkt,Y-Mittelpunkt,Radius,Farbe     ║",
    kBlankBoxRow,
    "║ ┌────────────────────┐      X-Mittelpunkt    :  von  0  bis  319             ║",
    "║ │        KREIS       │                                                       ║",
    "║ │                    │      Y-Mittelpunkt    :  von  0  bis  199             ║",
    "║ │ für GRAFIK-MODE: 19│                                                       ║",
    "║ └────────────────────┘      Radius           :  von  0  bis  255             ║",
    kBlankBoxRow,
    "║      4 Parameter            Farbe            :  von  0  bis  255             ║",
    kBlankBoxRow,
    kCreditRowKit,
    "║                                                                  Version 1.0 ║",
    kCreditRowLicence,
    kBlankBoxRow,
    kBottomFrameRow,
};
inline constexpr auto kUsageScreen = make_usage_screen<false>(kUsageRows);
// 17 rows of 80 bytes and 2 more make 1362, so an added row or one of another width stops the
// build.
static_assert(written_length(kUsageScreen.bytes) == 1362);

// The order is that of the syntax row, and the values index both the parameter list and the range
// checks.
enum Parameter : uint8_t { XMittelpunkt, YMittelpunkt, Radius, Farbe };

inline constexpr ToolProfile kProfile = {
    .parameter_count = 4,
    .shortest_tail = 7,
    .longest_tail = 20,
    .forms = {kThreeDigits16, kThreeDigits16, kThreeDigits16, kThreeDigits16},
    .usage_screen = kUsageScreen.bytes,
    .range_check_count = 4,
    .range_checks = {{XMittelpunkt, 319, tools::kXTooHigh.bytes},
                     {YMittelpunkt, 199, tools::kYTooHigh.bytes},
                     {Radius, 255, tools::kRadiusTooHigh.bytes},
                     {Farbe, 255, tools::kColourNumberTooHigh.bytes}},
};

inline void draw(const ParameterList& p) {
    // Multiplying by 257 puts the colour into both bytes: 5 gives 0x0505, and 255 gives 65535, the
    // most 16 bits hold.
    const uint16_t paint = static_cast<uint16_t>(p.values[Farbe] * 257);
    // Must precede the trace, which reads the held centre again for every pair.
    circle::hold_centre(p.values[XMittelpunkt], p.values[YMittelpunkt]);
    circle::trace_circle<>(p.values[Radius], paint);
}

}  // namespace ring_plot
