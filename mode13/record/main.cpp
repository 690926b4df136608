// mode13-record: MODE13 run --record as a program of its own, so that
// MODE13 itself starts without giflib and zlib. MODE13 starts it with the
// verb's arguments:
//
//   mode13-record run --record FILE [OPTIONS...] FILE.BAT [ARGUMENTS...]
#include <stdio.h>
#include <string.h>

#include "mode13/record/record_run.hpp"
#include "mode13/verb/options.hpp"

int main(int argc, char** argv) {
    if (argc < 2 || strcmp(argv[1], "run") != 0) {
        fprintf(stderr, "mode13-record: this is MODE13 run --record; run MODE13 run --help\n");
        return mode13::kBadArguments;
    }
    record::FileRecording recording(record::kBuiltWithGif);
    return mode13::run_batch(argc - 1, argv + 1, &recording);
}
