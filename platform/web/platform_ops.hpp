// Web definitions of the platform operations that sit in drawing loops.
// The adapter (display memory and DAC) is one buffer in WebAssembly memory,
// laid out as the host's adapter file, which the page reads directly; the
// rest of the web platform is in platform_web.cpp.
#pragma once

#include <stdint.h>

#include "platform/emulated.hpp"

namespace platform {

// A failing tool writes its DOS texts alone, which the page shows.
inline constexpr bool kExplainsMistakes = false;

namespace web {
// The adapter buffer (web.hpp), and the display window at its fixed place
// inside: stores into one global array, which the compiler knows to be
// apart from every other variable, keep the drawing loops' state (the held
// centre included) in registers.
extern uint8_t adapter_buffer[];
inline constexpr uint16_t kWindowAt = 16;  // adapter::kWindowOffset (platform_web.cpp checks)
inline uint8_t* window() { return adapter_buffer + kWindowAt; }
// The circle tracer's held centre.
extern uint16_t centre_column;
extern uint16_t centre_row;
}  // namespace web

inline void window_write_byte(uint16_t offset, uint8_t value) { web::window()[offset] = value; }

inline void window_write_word(uint16_t offset, uint16_t value) {
    // WebAssembly is little-endian: the low byte goes to `offset`.
    __builtin_memcpy(web::window() + offset, &value, sizeof value);
}

inline void hold_centre(uint16_t column, uint16_t row) {
    web::centre_column = column;
    web::centre_row = row;
}

inline uint16_t held_column() { return web::centre_column; }
inline uint16_t held_row() { return web::centre_row; }

// WebAssembly's f64.sqrt is IEEE's, as the host's is, and f64.nearest
// rounds half to even as lrint does in the default rounding mode; lrint
// itself is a call into the C library in WebAssembly, once per point.
inline uint16_t rounded_square_root(uint16_t radicand) {
    const uint16_t root = static_cast<uint16_t>(__builtin_nearbyint(__builtin_sqrt(static_cast<double>(radicand))));
    return root;
}

}  // namespace platform
