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
// The display window inside the adapter buffer. As on the host, saying that
// display memory is reached through this pointer alone (restrict) keeps the
// drawing loops' state in registers.
extern uint8_t* __restrict window;
// The circle tracer's held centre.
extern uint16_t centre_column;
extern uint16_t centre_row;
}  // namespace web

inline void window_write_byte(uint16_t offset, uint8_t value) { web::window[offset] = value; }

inline void window_write_word(uint16_t offset, uint16_t value) {
    // WebAssembly is little-endian: the low byte goes to `offset`.
    __builtin_memcpy(web::window + offset, &value, sizeof value);
}

inline void hold_centre(uint16_t column, uint16_t row) {
    web::centre_column = column;
    web::centre_row = row;
}

inline uint16_t held_column() { return web::centre_column; }
inline uint16_t held_row() { return web::centre_row; }

// WebAssembly's f64.sqrt is IEEE's, as the host's is.
inline uint16_t rounded_square_root(uint16_t radicand) { return emulated::rounded_square_root(radicand); }

}  // namespace platform
