// The tools' profiles by name, and the check that every error call of a tool
// writes its usage screen and message and leaves the adapter alone.
#pragma once

#include <span>
#include <string>

#include "frame/texts.hpp"
#include "frame/tool_profile.hpp"
#include "tools/tool_list.hpp"

namespace test_support {

// A "$"-terminated text as a tool writes it: the bytes before the "$".
inline std::string stored(const char* text) { return std::string(text, frame::written_length(text)); }

// The profile of the tool called `program`; nullptr when there is none.
const frame::ToolProfile* profile_of(const std::string& program);

struct ErrorCase {
    const char* program;
    const char* list;  // nullptr: no argument at all
    int status;
};

// Runs each case on one adapter in the initial state and expects its status,
// the usage screen and the status's message in UTF-8 on standard output,
// nothing on standard error and the adapter unchanged.
void expect_errors_write_usage_and_message_and_change_nothing(std::span<const ErrorCase> cases);

}  // namespace test_support
