// mode13-png: MODE13 png and MODE13 palette as a program of their own, so
// that MODE13 itself starts without libspng. MODE13 starts it with the
// verb's arguments:
//
//   mode13-png png FILE [OPTIONS...]
//   mode13-png palette FILE [OPTIONS...]
#include <stdio.h>
#include <string.h>

#include "mode13/verb/options.hpp"
#include "mode13/verb/verbs.hpp"

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "png") == 0) return mode13::png_verb(argc - 1, argv + 1);
    if (argc >= 2 && strcmp(argv[1], "palette") == 0) return mode13::palette_verb(argc - 1, argv + 1);
    fprintf(stderr, "mode13-png: this is MODE13 png and palette; run MODE13 png --help\n");
    return mode13::kBadArguments;
}
