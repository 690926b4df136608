// Reading the command tail: the length window and the two number forms.
#pragma once

#include "platform/platform.hpp"
#include "tool_profile.hpp"

namespace frame {

struct ParseResult {
    ErrorCode code;  // Success, TooFewParameters, TooManyParameters or NotADigit
    ParameterList parameters;
};

// The window test, then the parse, as a pure function of profile and tail.
// Reads only the length byte and the first characters of the text that the
// profile's number forms can reach (never more than 20).
ParseResult parse_tail(const ToolProfile& profile, const platform::CommandTail& tail);

// The program's range tests in table order: Success, or the error of the
// first value above its limit.
ErrorCode check_ranges(const ToolProfile& profile, const ParameterList& parameters);

}  // namespace frame
