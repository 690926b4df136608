/*
 * Writes a failed run's texts, whether parsing or a later range check failed.
 */
#include "run_tool.hpp"

#include "explain.hpp"
#include "messages.hpp"

namespace frame {

void show_usage(const ToolProfile& profile) { platform::write_text(profile.usage_screen); }

// Needs a code of 1 or more: 5 picks range_checks[1], but 0 would index far outside the table.
ErrorCode fail_with(const ToolProfile& profile, ErrorCode code) {
    show_usage(profile);
    platform::write_text(message_of(profile, code));
    if constexpr (platform::kExplainsMistakes) explain_mistake(profile, code);
    return code;
}

ParseResult read_parameters(const ToolProfile& profile, const platform::CommandTail& tail) {
    const ParseResult result = parse_tail(profile, tail);
    // Texts are written here, so callers only pass the code on.
    if (result.code != ErrorCode::Success) fail_with(profile, result.code);
    return result;
}

}  // namespace frame
