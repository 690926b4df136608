// Running the DOS build in DOSBox, headless, and the same calls on the host,
// so that tests can compare the two call by call.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace test_support {

// The directory with the .EXE files; empty when the build has no DOS
// programs.
std::string dos_dir();

// Why there are no DOS programs to test (the compiler cannot target real
// mode, or MODE13_DOS is off); empty when there are.
std::string why_no_dos_build();

// Why the DOS programs cannot be run in DOSBox here: no DOS build, or no
// dosbox (or timeout) on the PATH; empty when they can.
std::string why_no_dosbox();

// The directory with the DOS programs that only the tests use (see
// tests/dos_helpers/).
std::string dos_helper_dir();

// The kit's DOS programs by name (without .EXE): the tools, then the DOS
// companions MODE13, VGASAVE and VGALOAD.
std::vector<std::string> dos_programs();

// One call of a program: its name (without .EXE) and its command tail as DOS
// hands it over: empty, or a blank and what follows. A tail that a batch
// line cannot carry exactly (a trailing blank, redirection or batch
// characters, more than 126 characters) is a fault of the test.
struct Call {
    std::string program;
    std::string tail;
};

// What one call did: its exit status, its standard output in code page 437
// and the whole adapter state (in the adapter file format) afterwards.
struct Outcome {
    int status = -1;
    std::string out;
    std::vector<uint8_t> adapter;
};

struct SessionResult {
    std::vector<uint8_t> initial;   // the state that setting mode 13h left
    std::vector<Outcome> outcomes;  // one per call
};

// In one DOSBox session: MODE13.EXE, then every call followed by VGASAVE.EXE.
// Raises a test failure (and returns what it has) when DOSBox is missing, does
// not finish in time or leaves results out.
SessionResult run_on_dos(const std::vector<Call>& calls);

// On the host: MODE13 init on a fresh adapter, then every call.
SessionResult run_on_host(const std::vector<Call>& calls);

// Runs the batch file `batch` (a file name in `drive_c`, with arguments if
// any) in a DOSBox whose drive C: is `drive_c`, after copying the DOS
// programs and the test helpers there. With a `file_size_limit` (bytes)
// every file DOSBox writes stops growing there: a DOS write beyond it comes
// back short, as on a full disk. Returns false, with a test failure saying
// why, when DOSBox is missing or did not end in time.
bool run_batch_in_dosbox(const std::string& drive_c, const std::string& batch, long file_size_limit = -1);

// Expects MODE13 run's standard error to hold nothing but its FILE:LINE:
// notes of a run that went on: calls that failed with their text on the
// screen ("RUN.BAT:7: RULEPLOT ended with ERRORLEVEL 8") and lines that
// DOSBox answers with a message ("RUN.BAT:9: illegal command DOT_PLTO"),
// no refusal.
void expect_only_notes_of_a_run(const std::string& err);

// The host's UTF-8 output translated back into code page 437 bytes.
std::string cp437_of(const std::string& utf8);

// A short account of how two adapter images differ; empty when they agree.
std::string adapter_difference(const std::vector<uint8_t>& dos, const std::vector<uint8_t>& host);

// Runs `calls` on both platforms and expects the same statuses, output bytes
// and adapter states after every call, from the same initial state. Returns
// the host's statuses.
std::vector<int> expect_dos_matches_host(const std::vector<Call>& calls);

}  // namespace test_support

// The first line of a test (or its fixture's SetUp) that needs the DOS
// programs, or DOSBox to run them: skips, saying why, where they are missing.
#define SKIP_WITHOUT_DOS_BUILD()                                                                         \
    do {                                                                                                 \
        if (const std::string why = test_support::why_no_dos_build(); !why.empty()) GTEST_SKIP() << why; \
    } while (0)
#define SKIP_WITHOUT_DOSBOX()                                                                         \
    do {                                                                                              \
        if (const std::string why = test_support::why_no_dosbox(); !why.empty()) GTEST_SKIP() << why; \
    } while (0)
