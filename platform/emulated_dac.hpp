// The DAC's write side as the platforms without a VGA emulate it (the
// host, the web): port 3C8h selects an entry, and each write to 3C9h sets
// its next component (red, green, blue, 6 bits each), moving on to the
// next entry after blue, as the hardware does.
#pragma once

#include <stdint.h>

#include "platform/platform.hpp"

namespace platform {

class EmulatedDac {
  public:
    // Takes a write to `port` into `dac` (256 entries of red, green, blue).
    // True when it stored a byte there.
    bool write(uint16_t port, uint8_t value, uint8_t* dac) {
        if (port == kDacWriteIndexPort) {
            index_ = value;
            component_ = 0;
            return false;
        }
        if (port != kDacDataPort) return false;
        dac[index_ * 3 + component_] = value & 0x3F;
        if (++component_ == 3) {
            component_ = 0;
            ++index_;
        }
        return true;
    }

  private:
    uint8_t index_ = 0;
    uint8_t component_ = 0;
};

}  // namespace platform
