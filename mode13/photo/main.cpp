// mode13-load: MODE13 load as a program of its own, so that MODE13 itself
// starts without the libraries that decode, scale and reduce photos. MODE13
// starts it with the verb's arguments:
//
//   mode13-load load FILE.png [OPTIONS...]
#include <omp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include "mode13/verb/options.hpp"
#include "mode13/verb/verbs.hpp"

int main(int argc, char** argv) {
    if (argc < 2 || strcmp(argv[1], "load") != 0) {
        fprintf(stderr, "mode13-load: this is MODE13 load; run MODE13 load --help\n");
        return mode13::kBadArguments;
    }
    // The colour reduction works on this thread alone unless OMP_NUM_THREADS
    // asks for more: for one screen of 64 000 pixels libimagequant's threads
    // win no time and cost several times the CPU (bench/load_quality.sh
    // measures both). Under a limit on memory (ulimit -v or -d) it is one
    // thread whatever is asked: each thread more takes a stack of
    // RLIMIT_STACK, and when one cannot be made the OpenMP runtime ends the
    // program.
    const char* asked = getenv("OMP_NUM_THREADS");
    bool one_thread = !(asked && *asked);
    for (const int limit : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit memory;
        if (getrlimit(limit, &memory) == 0 && memory.rlim_cur != RLIM_INFINITY) one_thread = true;
    }
    if (one_thread) omp_set_num_threads(1);
    return mode13::load_verb(argc - 1, argv + 1);
}
