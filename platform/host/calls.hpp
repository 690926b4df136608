// What a host program needs to run the tools' calls one after another in
// its own process (MODE13 run): each call's command tail given as bytes,
// its texts sent to a chosen descriptor, and one adapter attached for all
// of them. A call then goes through the programs' own run sequence and
// hands back its status instead of ending the process.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/host/adapter.hpp"

namespace platform::host {

// The command tail of the next call: at most 126 characters of `text`, the
// CR behind them (and behind that CRs, as for a program's own tail).
void set_command_tail(const uint8_t* text, size_t length);

// Where the texts also go as they are written, in code page 437: the
// console drawn into the picture (MODE13 run), or nowhere.
struct TextCopy {
    void (*write)(void* context, const uint8_t* bytes, size_t length) = nullptr;
    void* context = nullptr;
};

// Sends the texts of what follows to `fd`, wrapped at 80 columns as on the
// DOS console when `wrap` is set (a terminal), and to `copy`. They reach
// `fd` as UTF-8 when `utf8` is set (the host's terminal or pipe), else as
// the code page 437 bytes they are (a file of the drive, as DOS writes
// it). Each direction starts a new patience for an output that takes
// nothing.
void direct_output(int fd, bool wrap, bool utf8, TextCopy copy = {});

// Writes code page 437 bytes to the directed output, as write_text does
// with a "$"-terminated text. Text that is `quoted` (from outside the kit:
// a batch file's, an argument's, a file name's) reaches a UTF-8 output
// with its controls shown (encoding/visible.hpp); the copy and a file get
// it as it is.
void write_bytes(const uint8_t* bytes, size_t length, bool quoted = false);

// Attaches `drawing` (opened with adapter::open_for_drawing) as the
// adapter: the calls' attach_adapter() then finds it attached and maps
// nothing.
void use_adapter(const adapter::Drawing& drawing);

}  // namespace platform::host
