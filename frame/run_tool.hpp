// The run sequence that every program shares, and its error exit.
#pragma once

#include "platform/platform.hpp"
#include "read_parameters.hpp"
#include "tool_profile.hpp"

namespace frame {

// Writes the program's usage screen.
void show_usage(const ToolProfile& profile);

// The error exit: usage screen, the code's message, unmask, end the run with
// the code as exit status.
[[noreturn]] void fail_with(const ToolProfile& profile, ErrorCode code);

// The window test and the parse; the run ends inside with 1, 2 or 3 when
// either fails.
ParameterList read_parameters(const ToolProfile& profile, const platform::CommandTail& tail);

// The program's entry: locate the tail, mask interrupts, read the
// parameters, run the range checks, run `action(parameters)`, unmask and end
// with status 0. Nothing is written on that path.
template <class Action>
[[noreturn]] void run_tool(const ToolProfile& profile, Action action) {
    const platform::CommandTail& tail = platform::locate_command_tail();
    platform::mask_interrupts();
    const ParameterList parameters = read_parameters(profile, tail);
    const ErrorCode range = check_ranges(profile, parameters);
    if (range != ErrorCode::Success) fail_with(profile, range);
    platform::attach_adapter();
    action(parameters);
    platform::unmask_interrupts();
    platform::end_run(static_cast<uint8_t>(ErrorCode::Success));
}

}  // namespace frame
