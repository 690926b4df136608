// The host's explanation of a tool's mistake: one English line on standard
// error naming the cause, the parameter and its range, beside the DOS
// texts, which stay as they are. Compiled only where the platform says it
// explains (platform::kExplainsMistakes); the DOS build has none of it.
#pragma once

#include <stddef.h>

#include "platform/platform.hpp"
#include "tool_profile.hpp"

namespace frame {

// The tool's name and its parameters' names as the usage screen's SYNTAX
// row shows them (DOT_PLOT, X-Position,Y-Position,Farbe), in code page 437.
struct Syntax {
    const char* program;  // up to the first "." or blank
    size_t program_length;
    const char* parameters;  // the names, separated by commas
    size_t parameters_length;
};
Syntax syntax_of(const ToolProfile& profile);

// The explanation of why `tail` ended with `code` (1 or more), as one line
// with its newline, in UTF-8, into `line`; its length (at most `size` - 1).
size_t explain(const ToolProfile& profile, const platform::CommandTail& tail, ErrorCode code, char* line, size_t size);

// Whether the explanations are written: when standard error is a terminal
// or MODE13_EXPLAIN is 1, and never when it is 0.
bool explains_mistakes();

// Writes the explanation of this run's failure on standard error when
// explains_mistakes().
void explain_mistake(const ToolProfile& profile, ErrorCode code);

}  // namespace frame
