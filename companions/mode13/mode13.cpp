// MODE13: the host's stand-in for setting video mode 13h, and the way to
// see what the kit's tools drew. It resets the emulated adapter, writes its
// picture as a PNG, shows it live in a window or previews it in a terminal.
#include <stdio.h>
#include <string.h>

#include "adapter.hpp"
#include "options.hpp"
#include "verbs.hpp"

namespace mode13 {

namespace {

constexpr const char* kUsage =
    "usage: MODE13 [init]\n"
    "       MODE13 png FILE [--scale N] [--aspect] [--adapter ADAPTER]\n"
    "       MODE13 view [--scale N] [--adapter ADAPTER]\n"
    "       MODE13 show [--width COLUMNS] [--colour | --plain] [--adapter ADAPTER]\n"
    "       MODE13 [VERB] --help\n"
    "       MODE13 --version\n"
    "\n"
    "init  sets the emulated VGA adapter to the state that setting mode 13h\n"
    "      leaves: display memory all 0 and the DAC loaded with the default\n"
    "      palette. The adapter is created when it is missing.\n"
    "png   writes the visible picture as a paletted PNG file\n"
    "view  shows the picture in a live window\n"
    "show  previews the picture in the terminal\n"
    "\n"
    "png, view and show only read the adapter.\n";

constexpr const char* kInitHelp =
    "usage: MODE13 [init]\n"
    "\n"
    "Sets the emulated VGA adapter to the state that setting mode 13h leaves:\n"
    "display memory all 0 and the DAC loaded with the default palette.\n"
    "The adapter is created when it is missing.\n";

int init() {
    char path[kPathSize], reason[512];
    if (!adapter::resolve_path(path, sizeof path, true, reason, sizeof reason)) {
        fprintf(stderr, "MODE13: %s\n", reason);
        return kAdapterUnusable;
    }
    adapter::Mapping mapping = adapter::open(path, adapter::Missing::Create, reason, sizeof reason);
    if (!mapping.bytes) {
        fprintf(stderr, "MODE13: %s: %s\n", path, reason);
        return kAdapterUnusable;
    }
    static uint8_t image[adapter::kFileSize];
    adapter::fill_initial_state(image);
    memcpy(mapping.bytes, image, adapter::kFileSize);
    return kDone;
}

// The kit's version, which the build takes from its one definition.
int print_version() {
    puts("MODE13 kit " MODE13_KIT_VERSION);
    return kDone;
}

bool is_help(const char* argument) { return strcmp(argument, "--help") == 0 || strcmp(argument, "-h") == 0; }

struct Verb {
    const char* name;
    int (*run)(int count, char** arguments);
};

constexpr Verb kVerbs[] = {
    {"png", png_verb},
    {"show", show_verb},
    {"view", view_verb},
};

}  // namespace

}  // namespace mode13

int main(int argc, char** argv) {
    using namespace mode13;
    if (argc == 1 || (argc == 2 && strcmp(argv[1], "init") == 0)) return init();
    if (argc == 2 && is_help(argv[1])) return print_help(kUsage);
    if (argc == 2 && strcmp(argv[1], "--version") == 0) return print_version();
    if (argc == 3 && strcmp(argv[1], "init") == 0 && is_help(argv[2])) return print_help(kInitHelp);
    for (const Verb& verb : kVerbs)
        if (strcmp(argv[1], verb.name) == 0) return verb.run(argc - 1, argv + 1);
    fprintf(stderr, "MODE13: unknown arguments; try MODE13 --help\n");
    return kBadArguments;
}
