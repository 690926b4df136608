// What the web build's own code (the module the page loads) needs of the
// web platform beyond the platform operations and the in-process call seam
// (platform/calls.hpp, which the web platform also provides): the
// adapter buffer and the hook that tells the page of each call.
#pragma once

#include <stdint.h>

#include <string>

#include "adapter/format.hpp"

namespace platform::web {

// The adapter: laid out as the adapter file, so that the page saves and
// opens it as one.
extern uint8_t adapter_buffer[adapter::kFileSize];

// What the run wrote to standard output (code page 437 as UTF-8), as much as
// is kept of it.
extern std::string standard_output;

// Tells the page that a call has passed its checks and is about to draw.
void call_attached();

}  // namespace platform::web
