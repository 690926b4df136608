// MODE13: the host's stand-in for setting video mode 13h, and the way to
// see what the kit's tools drew. It resets the emulated adapter, writes its
// picture as a PNG, shows it live in a window or previews it in a terminal.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "platform/host/adapter.hpp"
#include "mode13/command/libexec.hpp"
#include "mode13/command/options.hpp"
#include "platform/platform.hpp"
#include "mode13/command/verbs.hpp"

namespace mode13 {

namespace {

constexpr const char* kUsage =
    "usage: MODE13 [init] [--adapter ADAPTER]\n"
    "       MODE13 png FILE [--scale N] [--aspect] [--adapter ADAPTER]\n"
    "       MODE13 load FILE.png [--no-dither] [--adapter ADAPTER]\n"
    "       MODE13 palette FILE [--adapter ADAPTER]\n"
    "       MODE13 view [--scale N] [--adapter ADAPTER]\n"
    "       MODE13 show [--width COLUMNS] [--colour | --plain] [--adapter ADAPTER]\n"
    "       MODE13 run [--adapter ADAPTER] FILE.BAT [ARGUMENTS...]\n"
    "       MODE13 [VERB] --help\n"
    "       MODE13 --version\n"
    "\n"
    "init  sets the emulated VGA adapter to the state that setting mode 13h\n"
    "      leaves: display memory all 0 and the DAC loaded with the default\n"
    "      palette. The adapter is created when it is missing.\n"
    "png   writes the visible picture as a paletted PNG file\n"
    "load  sets the picture from a PNG file: one that png wrote comes back\n"
    "      exactly, a photo is scaled and reduced to 256 colours\n"
    "palette\n"
    "      writes the 256 DAC entries as a swatch into a PNG file\n"
    "view  shows the picture in a live window\n"
    "show  previews the picture in the terminal\n"
    "run   runs a DOS batch file of the kit's calls in one process\n"
    "\n"
    "png, palette, view and show only read the adapter.\n";

constexpr const char* kInitHelp =
    "usage: MODE13 [init] [--adapter ADAPTER]\n"
    "\n"
    "Sets the emulated VGA adapter to the state that setting mode 13h leaves:\n"
    "display memory all 0 and the DAC loaded with the default palette.\n"
    "The adapter is created when it is missing. --adapter resets ADAPTER\n"
    "instead of the tools' adapter.\n";

int init_verb(int count, char** arguments) {
    const char* chosen = nullptr;
    Options options("init", kInitHelp);
    options.text("adapter", chosen);
    std::vector<char*> operands;
    if (const int status = options.read(count, arguments, 0, operands); status != Options::kRead) return status;
    // Signals take effect once the adapter is whole.
    adapter::hold_signals();
    adapter::Drawing drawing;
    int status = kDone;
    if (!adapter::open_for_drawing("MODE13 init", chosen, drawing)) {
        status = adapter_unusable("init", drawing);
    } else {
        // (The tests' probe build can hold the reset between its two stores.)
        adapter::reset_picture(drawing.window(), drawing.dac());
    }
    adapter::release_signals();
    return status;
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
    {"init", init_verb},
    {"png", png_in_helper},
    {"load", load_in_helper},
    {"palette", palette_in_helper},
    {"run", run_verb},
    {"show", show_verb},
    {"view", view_verb},
};

}  // namespace

}  // namespace mode13

int main(int argc, char** argv) {
    using namespace mode13;
    // Without a verb MODE13 is init, its option included.
    if (argc == 1 || strncmp(argv[1], "--adapter", 9) == 0) return init_verb(argc, argv);
    if (argc == 2 && is_help(argv[1])) return print_help(kUsage);
    if (argc == 2 && strcmp(argv[1], "--version") == 0) return print_version();
    for (const Verb& verb : kVerbs)
        if (strcmp(argv[1], verb.name) == 0) return verb.run(argc - 1, argv + 1);
    fprintf(stderr, "MODE13: unknown arguments; try MODE13 --help\n");
    return kBadArguments;
}
