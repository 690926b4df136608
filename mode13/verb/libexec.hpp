// The kit's helper programs: verbs that need libraries (libspng, the
// window's SDL2) run as programs of their own, so that MODE13 itself loads
// none and starts as fast as a tool.
#pragma once

namespace mode13 {

// Replaces this process with the helper `name` from the kit's libexec
// directory, found relative to MODE13's own executable (never on PATH), with
// `arguments` (nullptr-terminated, arguments[0] the helper's name). Returns
// only when the helper cannot be started, with kFailed after one line for
// `verb`.
int exec_helper(const char* verb, const char* name, char* const arguments[]);

// Runs a verb in the helper `name`, which is started with the verb's
// arguments (`arguments`[0] the verb's name) behind its own name.
int verb_in_helper(const char* name, int count, char** arguments);

// For a verb whose helper this build left out: one line saying what to do,
// `remedy` ("install the Debian package libspng-dev"), and to build again,
// with `instead` behind it; returns kFailed.
int report_left_out(const char* verb, const char* remedy, const char* instead);

// The verbs that run in helpers; `arguments` begin with the verb's name.
// MODE13 png and palette need libspng, MODE13 load also libimagequant and
// stb; where the build left the helper out, they say what it lacked.
int png_in_helper(int count, char** arguments);
int palette_in_helper(int count, char** arguments);
int load_in_helper(int count, char** arguments);
// MODE13 run --record runs in mode13-record, which needs zlib (and giflib
// for a GIF).
int record_in_helper(int count, char** arguments);

}  // namespace mode13
