// Host definitions of the platform operations that sit in drawing loops.
// The display window and the DAC live in the memory-mapped adapter file
// (see adapter.hpp); the rest of the host platform is in platform_host.cpp.
#pragma once

#include <stdint.h>

#include "platform/emulated.hpp"

namespace platform {

// A failing tool adds one English line on standard error that names its
// mistake (frame/explain.hpp).
inline constexpr bool kExplainsMistakes = true;

namespace host {
// The adapter's display window, mapped by attach_adapter(). Display memory
// is reached through this pointer alone, and saying so (restrict) lets the
// drawing loops keep it, the held centre and their own state in registers:
// otherwise each byte store could have changed any of them.
extern uint8_t* __restrict window;
// The adapter's DAC, 256 entries of red, green, blue.
extern uint8_t* dac;
// The circle tracer's held centre.
extern uint16_t centre_column;
extern uint16_t centre_row;

#ifdef MODE13_STORE_PROBE
// Test builds only (never the programs themselves): runs after every store
// into the adapter, so that a test can hold an action half-way.
void after_store();
#else
inline void after_store() {}
#endif
}  // namespace host

inline void window_write_byte(uint16_t offset, uint8_t value) {
    host::window[offset] = value;
    host::after_store();
}

inline void window_write_word(uint16_t offset, uint16_t value) {
    // One unaligned 16-bit store, low byte first on this little-endian host.
    __builtin_memcpy(host::window + offset, &value, sizeof value);
    host::after_store();
}

inline void hold_centre(uint16_t column, uint16_t row) {
    host::centre_column = column;
    host::centre_row = row;
}

inline uint16_t held_column() { return host::centre_column; }
inline uint16_t held_row() { return host::centre_row; }

inline uint16_t rounded_square_root(uint16_t radicand) { return emulated::rounded_square_root(radicand); }

}  // namespace platform
