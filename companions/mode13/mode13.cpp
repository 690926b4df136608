// MODE13: the host's stand-in for setting video mode 13h. It resets the
// emulated adapter that the kit's tools draw into.
#include <stdio.h>
#include <string.h>

#include "adapter.hpp"

namespace {

constexpr const char* kUsage =
    "usage: MODE13 [init]\n"
    "       MODE13 --help\n"
    "\n"
    "Sets the emulated VGA adapter to the state that setting mode 13h leaves:\n"
    "display memory all 0 and the DAC loaded with the default palette.\n"
    "The adapter is created when it is missing.\n";

void print_adapter_path(FILE* out) {
    char path[4096], reason[512];
    if (adapter::resolve_path(path, sizeof path, false, reason, sizeof reason))
        fprintf(out, "\nAdapter: %s\n(set MODE13_ADAPTER to use another file)\n", path);
    else
        fprintf(out, "\nAdapter: none (%s)\n", reason);
}

int init() {
    char path[4096], reason[512];
    if (!adapter::resolve_path(path, sizeof path, true, reason, sizeof reason)) {
        fprintf(stderr, "MODE13: %s\n", reason);
        return 9;
    }
    adapter::Mapping mapping = adapter::open(path, adapter::Missing::Create, reason, sizeof reason);
    if (!mapping.bytes) {
        fprintf(stderr, "MODE13: %s: %s\n", path, reason);
        return 9;
    }
    static uint8_t image[adapter::kFileSize];
    adapter::fill_initial_state(image);
    memcpy(mapping.bytes, image, adapter::kFileSize);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1 || (argc == 2 && strcmp(argv[1], "init") == 0)) return init();
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(kUsage, stdout);
        print_adapter_path(stdout);
        return 0;
    }
    fprintf(stderr, "MODE13: unknown arguments; try MODE13 --help\n");
    return 2;
}
