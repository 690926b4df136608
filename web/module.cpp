// The WebAssembly module that the playground page loads: the C entry
// points its script calls. Everything the page draws goes through the
// same code as on DOS and the host; this file only hands bytes across.
#include <emscripten/emscripten.h>
#include <stdint.h>
#include <string.h>

#include "encoding/cp437.hpp"
#include "frame/run_tool.hpp"
#include "platform/web/web.hpp"
#include "tools/dot_plot/dot_plot.hpp"
#include "tools/hue_mixer/hue_mixer.hpp"
#include "tools/orb_shade/orb_shade.hpp"
#include "tools/ring_plot/ring_plot.hpp"
#include "tools/rule_plot/rule_plot.hpp"

namespace {

// The five programs, in the order the page numbers them.
enum class Tool : int { DotPlot, RulePlot, RingPlot, OrbShade, HueMixer };

template <class Action>
uint8_t run_tool(const frame::ToolProfile& profile, Action action, const uint8_t* tail, size_t length) {
    platform::web::set_command_tail(tail, length);
    return frame::run_tool(profile, action);
}

}  // namespace

extern "C" {

// The adapter buffer, kAdapterSize bytes.
EMSCRIPTEN_KEEPALIVE uint8_t* mode13_adapter() { return platform::web::adapter_buffer; }

// The adapter as setting mode 13h leaves it.
EMSCRIPTEN_KEEPALIVE void mode13_reset() { adapter::fill_initial_state(platform::web::adapter_buffer); }

// The Unicode code points of code page 437's bytes 80h to FFh, for the
// page's conversion of the batch file's text.
EMSCRIPTEN_KEEPALIVE const uint16_t* mode13_cp437_upper_half() { return cp437::kUpperHalf; }

// Runs one of the five programs with the command tail `tail` as DOS hands
// it over; its texts go to standard output. Returns its exit status.
EMSCRIPTEN_KEEPALIVE int mode13_call(int tool, const uint8_t* tail, size_t length) {
    switch (static_cast<Tool>(tool)) {
        case Tool::DotPlot: return run_tool(dot_plot::kProfile, dot_plot::draw, tail, length);
        case Tool::RulePlot: return run_tool(rule_plot::kProfile, rule_plot::draw, tail, length);
        case Tool::RingPlot: return run_tool(ring_plot::kProfile, ring_plot::draw, tail, length);
        case Tool::OrbShade: return run_tool(orb_shade::kProfile, orb_shade::draw, tail, length);
        case Tool::HueMixer: return run_tool(hue_mixer::kProfile, hue_mixer::mix, tail, length);
    }
    return -1;
}

}  // extern "C"

// The page's hook for each call that passed its checks.
EM_JS(void, mode13_call_attached, (), {
    if (Module.onCall) Module.onCall();
});

void platform::web::call_attached() { mode13_call_attached(); }
