// mode13-load: MODE13 load as a program of its own, so that MODE13 itself
// starts without the libraries that decode, scale and reduce photos. MODE13
// starts it with the verb's arguments:
//
//   mode13-load load FILE.png [OPTIONS...]
#include <omp.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <new>

#include "mode13/command/options.hpp"
#include "mode13/command/verbs.hpp"
#include "mode13/photo/decode.hpp"

namespace {

// The large buffers are made with load::make_room, which reports; any
// other allocation that fails ends the call.
void out_of_memory() { load::end_for_memory("loading the picture"); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || strcmp(argv[1], "load") != 0) {
        fprintf(stderr, "mode13-load: this is MODE13 load; run MODE13 load --help\n");
        return mode13::kBadArguments;
    }
    std::set_new_handler(out_of_memory);
    // Under a limit on memory (ulimit -v or -d) the colour reduction works
    // on this thread alone: each thread more takes a stack of RLIMIT_STACK,
    // and when one cannot be made the OpenMP runtime ends the program.
    for (const int limit : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit memory;
        if (getrlimit(limit, &memory) == 0 && memory.rlim_cur != RLIM_INFINITY) omp_set_num_threads(1);
    }
    return mode13::load_verb(argc - 1, argv + 1);
}
