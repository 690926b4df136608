// Range messages that several drawing programs share, word for word; each
// program's other messages stand in its own header.
#pragma once

#include "frame/texts.hpp"

namespace tools {

inline constexpr auto kXTooHigh = frame::make_message("X-Wert zu hoch = Fehler !");
inline constexpr auto kYTooHigh = frame::make_message("Y-Wert zu hoch = Fehler !");
inline constexpr auto kRadiusTooHigh = frame::make_message("Radius zu hoch = Fehler !");
inline constexpr auto kColourNumberTooHigh = frame::make_message("Farb-Nr. zu hoch = Fehler !");

}  // namespace tools
