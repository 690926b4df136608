// libFuzzer target for the check that MODE13 run makes of a batch file
// before it runs a line of it, the part of MODE13 run that reads what
// others wrote.
//
// Input: the bytes of FUZZ.BAT, written into a private directory that is
// the current one, so that CALLs find it and nothing else of the machine's.
// The check only reads. A rule broken aborts the run:
//   - the check ends, whatever the bytes (no crash, no endless CALL);
//   - a refusal comes with a problem of one line that begins with the
//     file's name; an accepted file leaves no problem;
//   - the same bytes checked again give the same answer.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "mode13/batch/interpreter.hpp"

namespace {

constexpr const char* kBatch = "FUZZ.BAT";

[[noreturn]] void broken(const char* rule, const std::string& problem) {
    fprintf(stderr, "rule broken: %s (problem: \"%s\")\n", rule, problem.c_str());
    abort();
}

struct Outcome {
    bool accepted;
    std::string problem;
};

Outcome check_once() {
    batch::Interpreter interpreter;
    const bool accepted = interpreter.check(kBatch, {});
    return {accepted, interpreter.problem()};
}

char private_dir[] = "/tmp/mode13-batch-fuzz.XXXXXX";

void remove_private_dir() {
    unlink(kBatch);
    rmdir(private_dir);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!mkdtemp(private_dir) || chdir(private_dir) != 0) abort();
    atexit(remove_private_dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = fopen(kBatch, "wb");
    if (!file || fwrite(data, 1, size, file) != size || fclose(file) != 0) abort();

    const Outcome first = check_once();
    if (first.accepted && !first.problem.empty()) broken("an accepted file leaves no problem", first.problem);
    if (!first.accepted) {
        if (first.problem.empty()) broken("a refusal says why", first.problem);
        if (first.problem.find('\n') != std::string::npos) broken("the problem is one line", first.problem);
        if (first.problem.compare(0, 8, kBatch) != 0) broken("the problem names the file", first.problem);
    }
    const Outcome again = check_once();
    if (again.accepted != first.accepted || again.problem != first.problem)
        broken("the same bytes give the same answer", again.problem);
    return 0;
}
