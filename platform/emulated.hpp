// What the platforms that emulate the hardware (the host, the web) share.
// Included by their platform_ops.hpp, so it depends on nothing of the kit.
#pragma once

#include <stdint.h>

namespace platform::emulated {

// The nearest whole number to the square root, as the x87 gives it on DOS:
// the double root of a 16-bit integer is correctly rounded (IEEE's sqrt)
// and never near enough to a half for rounding to go the wrong way.
inline uint16_t rounded_square_root(uint16_t radicand) {
    return static_cast<uint16_t>(__builtin_lrint(__builtin_sqrt(radicand)));
}

// The DAC's write side: its index port (3C8h) selects an entry, and each
// write to its data port (3C9h) sets the entry's next component (red,
// green, blue, 6 bits each), moving on to the next entry after blue, as
// the hardware does.
class Dac {
  public:
    void select(uint8_t index) {
        index_ = index;
        component_ = 0;
    }
    // Stores into `dac` (256 entries of red, green, blue).
    void write(uint8_t value, uint8_t* dac) {
        dac[index_ * 3 + component_] = value & 0x3F;
        if (++component_ == 3) {
            component_ = 0;
            ++index_;
        }
    }

  private:
    uint8_t index_ = 0;
    uint8_t component_ = 0;
};

}  // namespace platform::emulated
