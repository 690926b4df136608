#include "run_tool.hpp"

#include "messages.hpp"

namespace frame {

void show_usage(const ToolProfile& profile) { platform::write_text(profile.usage_screen); }

void fail_with(const ToolProfile& profile, ErrorCode code) {
    show_usage(profile);
    platform::write_text(message_of(profile, code));
    platform::unmask_interrupts();
    platform::end_run(static_cast<uint8_t>(code));
}

ParameterList read_parameters(const ToolProfile& profile, const platform::CommandTail& tail) {
    const ParseResult result = parse_tail(profile, tail);
    if (result.code != ErrorCode::Success) fail_with(profile, result.code);
    return result.parameters;
}

}  // namespace frame
