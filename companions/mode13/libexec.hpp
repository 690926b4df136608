// The kit's helper programs: verbs that need heavy libraries (the window's)
// run as programs of their own, so that MODE13's other verbs start without
// loading those libraries.
#pragma once

namespace mode13 {

// Replaces this process with the helper `name` from the kit's libexec
// directory, found relative to MODE13's own executable (never on PATH), with
// `arguments` (nullptr-terminated, arguments[0] the helper's name). Returns
// only when the helper cannot be started, with kFailed after one line for
// `verb`.
int exec_helper(const char* verb, const char* name, char* const arguments[]);

}  // namespace mode13
