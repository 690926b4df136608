// Command tails for in-process tests, laid out as the host forms them.
#pragma once

#include <string.h>

#include <string>

#include "platform/platform.hpp"

namespace test_support {

// The tail with `text` as its characters (leading blank included when the
// case wants one); every position behind them reads as CR.
inline platform::CommandTail tail_of(const std::string& text) {
    platform::CommandTail tail;
    memset(tail.text, platform::kCarriageReturn, sizeof tail.text);
    memcpy(tail.text, text.data(), text.size());
    tail.length = static_cast<uint8_t>(text.size());
    return tail;
}

}  // namespace test_support
