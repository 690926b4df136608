// The run sequence that every program shares, and its error exit.
#pragma once

#include "platform/platform.hpp"
#include "read_parameters.hpp"
#include "tool_profile.hpp"

namespace frame {

// Writes the program's usage screen.
void show_usage(const ToolProfile& profile);

// The error exit: usage screen and the code's message. Returns the code,
// with which whoever called the run sequence ends the run.
ErrorCode fail_with(const ToolProfile& profile, ErrorCode code);

// The parse (parse_tail: the window test, then the numbers); for a code
// other than Success (1, 2 or 3) it takes the error exit before returning.
ParseResult read_parameters(const ToolProfile& profile, const platform::CommandTail& tail);

// The program's run: locate the tail, hold interrupts, read the parameters,
// run the range checks, attach the adapter, run `action(parameters)`, let
// interrupts in again. Returns the exit status: 0, with nothing written, or
// the error's number after the error exit, or the platform's status for an
// adapter it cannot attach; the adapter is attached only once every check
// has passed, and interrupts come in only once every text is written. A
// program's main ends the run with it; MODE13 run takes it as the call's
// ERRORLEVEL.
template <class Action>
uint8_t run_tool(const ToolProfile& profile, Action action) {
    const platform::CommandTail& tail = platform::locate_command_tail();
    const platform::InterruptsHeld held;
    const ParseResult read = read_parameters(profile, tail);
    if (read.code != ErrorCode::Success) return static_cast<uint8_t>(read.code);
    const ErrorCode range = check_ranges(profile, read.parameters);
    if (range != ErrorCode::Success) return static_cast<uint8_t>(fail_with(profile, range));
    if (const uint8_t status = platform::attach_adapter()) return status;
    action(read.parameters);
    return static_cast<uint8_t>(ErrorCode::Success);
}

}  // namespace frame
