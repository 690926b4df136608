// mode13-load: MODE13 load as a program of its own, so that MODE13 itself
// starts without the libraries that decode, scale and reduce photos. MODE13
// starts it with the verb's arguments:
//
//   mode13-load load FILE.png [OPTIONS...]
#include <stdio.h>
#include <string.h>

#include "mode13/command/options.hpp"
#include "mode13/command/verbs.hpp"

int main(int argc, char** argv) {
    if (argc < 2 || strcmp(argv[1], "load") != 0) {
        fprintf(stderr, "mode13-load: this is MODE13 load; run MODE13 load --help\n");
        return mode13::kBadArguments;
    }
    return mode13::load_verb(argc - 1, argv + 1);
}
