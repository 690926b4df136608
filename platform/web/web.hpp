// What the web build's own code (the module the page loads, MODE13 run's
// interpreter) needs of the web platform beyond the platform operations:
// the adapter buffer, a call's command tail given as bytes, and where its
// texts go.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/host/adapter.hpp"

namespace platform::web {

constexpr size_t kAdapterSize = adapter::kFileSize;
constexpr size_t kWindowOffset = adapter::kWindowOffset;
constexpr size_t kDacOffset = adapter::kDacOffset;

// The adapter: kAdapterSize bytes laid out as the host's adapter file, so
// that the page saves and opens it as one.
extern uint8_t adapter_buffer[kAdapterSize];

// The command tail of the next call: at most 126 characters of `text`, the
// CR behind them (and behind that CRs, as for a program's own tail).
void set_command_tail(const uint8_t* text, size_t length);

// Sends the texts of what follows to `fd`: standard output (the page's) or
// a file in the page's file system.
void direct_output(int fd);

// Writes code page 437 bytes as UTF-8 to the directed output, as
// write_text does with a "$"-terminated text.
void write_bytes(const uint8_t* bytes, size_t length);

// Tells the page that a call has passed its checks and is about to draw.
void call_attached();

}  // namespace platform::web
