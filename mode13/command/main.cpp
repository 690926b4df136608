// MODE13: the host's stand-in for setting video mode 13h, and the way to
// see what the kit's tools drew. It resets the emulated adapter, writes its
// picture as a PNG, shows it live in a window or previews it in a terminal.
#include <stdio.h>
#include <ctype.h>
#include <string.h>

#include <algorithm>
#include <string>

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
    "       MODE13 show [--width COLUMNS] [--colours=24|256|16|none] [--adapter ADAPTER]\n"
    "       MODE13 run [--adapter ADAPTER] FILE.BAT [ARGUMENTS...]\n"
    "       MODE13 playground [--no-browser]\n"
    "       MODE13 help [VERB]\n"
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
    "playground\n"
    "      opens the playground page, the kit in the browser\n"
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
    {"playground", playground_verb},
};

const Verb* verb_named(const char* name) {
    for (const Verb& verb : kVerbs)
        if (strcmp(name, verb.name) == 0) return &verb;
    return nullptr;
}

// The number of single-letter edits (insert, delete, replace, swap of two
// neighbours), ignoring case, that turn `a` into `b`.
size_t edits_between(const char* a, const char* b) {
    const size_t n = strlen(a), m = strlen(b);
    std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
    for (size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (size_t j = 0; j <= m; ++j) d[0][j] = j;
    auto same = [](char x, char y) { return tolower(static_cast<unsigned char>(x)) == tolower(static_cast<unsigned char>(y)); };
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

// The verb (or "help") a mistyped word most likely meant: at most two edits
// away and fewer than the word has letters; nullptr when none is that near.
const char* nearest_verb(const char* word) {
    const char* best = nullptr;
    size_t fewest = strlen(word) < 3 ? strlen(word) : 3;
    auto consider = [&](const char* name) {
        const size_t edits = edits_between(word, name);
        if (edits < fewest) {
            fewest = edits;
            best = name;
        }
    };
    for (const Verb& verb : kVerbs) consider(verb.name);
    consider("help");
    return best;
}

int unknown_verb(const char* word) {
    if (const char* meant = nearest_verb(word))
        fprintf(stderr, "MODE13: unknown verb \"%s\"; did you mean %s? (MODE13 help lists the verbs)\n", word, meant);
    else
        fprintf(stderr, "MODE13: unknown verb \"%s\"; MODE13 help lists the verbs\n", word);
    return kBadArguments;
}

// The verb behind options that came first (MODE13 --adapter f png x.png),
// passing over the value of --adapter given apart, which may be any name.
const Verb* verb_behind_options(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--adapter") == 0) {
            ++i;
            continue;
        }
        if (const Verb* verb = verb_named(argv[i])) return verb;
    }
    return nullptr;
}

// MODE13's own options are --help and --version, each alone; a verb's
// options come behind the verb.
int misplaced_option(int argc, char** argv, const Verb* verb) {
    const char* option = argv[1];
    if (verb) {
        const std::string given = strcmp(option, "--adapter") == 0 && argc > 2 ? std::string(option) + " " + argv[2] : option;
        fprintf(stderr, "MODE13: %s stands before the verb; options follow it: MODE13 %s ... %s\n", option,
                verb->name, given.c_str());
    } else if (argc > 2 && (is_help(option) || strcmp(option, "--version") == 0))
        fprintf(stderr, "MODE13: unexpected argument \"%s\" after %s; try MODE13 help\n", argv[2], option);
    else if (strcmp(option, "-V") == 0 || strcmp(option, "-v") == 0 || strcmp(option, "-version") == 0)
        fprintf(stderr, "MODE13: unknown option %s; did you mean --version?\n", option);
    else
        fprintf(stderr, "MODE13: unknown option %s; options follow the verb, and MODE13 help lists them\n", option);
    return kBadArguments;
}

constexpr const char* kHelpHelp =
    "usage: MODE13 help [VERB]\n"
    "\n"
    "Prints MODE13's help, or with VERB the help that MODE13 VERB --help\n"
    "prints.\n";

// MODE13 help [VERB]: MODE13's help, or the verb's as VERB --help gives it.
int help_verb(int count, char** arguments) {
    if (count == 1) return print_help(kUsage);
    if (count == 2 && is_help(arguments[1])) return print_help(kHelpHelp, "help");
    if (count > 2) {
        fprintf(stderr, "MODE13 help: unexpected argument \"%s\"; MODE13 help VERB shows one verb's help\n",
                arguments[2]);
        return kBadArguments;
    }
    const Verb* verb = verb_named(arguments[1]);
    if (!verb) return strcmp(arguments[1], "help") == 0 ? print_help(kUsage) : unknown_verb(arguments[1]);
    char help[] = "--help";
    char* asked[] = {arguments[1], help, nullptr};
    return verb->run(2, asked);
}

}  // namespace

}  // namespace mode13

int main(int argc, char** argv) {
    using namespace mode13;
    // Without a verb MODE13 is init, its option included.
    if (argc == 1) return init_verb(argc, argv);
    if (argc == 2 && is_help(argv[1])) return print_help(kUsage);
    if (argc == 2 && strcmp(argv[1], "--version") == 0) return print_version();
    if (strcmp(argv[1], "help") == 0) return help_verb(argc - 1, argv + 1);
    if (const Verb* verb = verb_named(argv[1])) return verb->run(argc - 1, argv + 1);
    if (argv[1][0] == '-') {
        const Verb* verb = verb_behind_options(argc, argv);
        if (!verb && strncmp(argv[1], "--adapter", 9) == 0) return init_verb(argc, argv);
        return misplaced_option(argc, argv, verb);
    }
    return unknown_verb(argv[1]);
}
