// MODE13: the host's stand-in for setting video mode 13h, and the way to
// see what the kit's tools drew. It resets the emulated adapter, writes its
// picture as a PNG, shows it live in a window or previews it in a terminal.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "mode13/files/checked_io.hpp"
#include "mode13/files/owned.hpp"
#include "mode13/verb/libexec.hpp"
#include "mode13/verb/near_names.hpp"
#include "mode13/verb/options.hpp"
#include "mode13/verb/verbs.hpp"
#include "platform/host/adapter.hpp"
#include "platform/platform.hpp"

namespace mode13 {

namespace {

constexpr const char* kUsage =
    "usage: MODE13 [init] [--adapter ADAPTER]\n"
    "       MODE13 png FILE [--scale N] [--aspect] [--adapter ADAPTER]\n"
    "       MODE13 load FILE [--no-dither] [--adapter ADAPTER]\n"
    "       MODE13 palette FILE [--adapter ADAPTER]\n"
    "       MODE13 view [--scale N] [--adapter ADAPTER]\n"
    "       MODE13 show [--width COLUMNS] [--colours=24|256|16|none] [--adapter ADAPTER]\n"
    "       MODE13 pixel X,Y [--json] [--adapter ADAPTER]\n"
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
    "pixel prints the colour number and DAC value at one point\n"
    "run   runs a DOS batch file of the kit's calls in one process\n"
    "playground\n"
    "      opens the playground page, the kit in the browser\n"
    "\n"
    "png, palette, view, show and pixel only read the adapter.\n";

constexpr OptionRow kInitOptions[] = {adapter_option("reset this adapter file instead of the tools' one")};

constexpr const char* kInitAbout =
    "Sets the emulated VGA adapter to the state that setting mode 13h leaves:\n"
    "display memory all 0 and the DAC loaded with the default palette.\n"
    "The adapter is created when it is missing, or made of an empty file of\n"
    "your own (as mktemp makes).\n";

std::string init_help() {
    return usage_line("usage: ", "[init]", kInitOptions, "", "") + "\n" + kInitAbout + "\n" + option_list(kInitOptions);
}

// An empty regular file of the caller's own at `path` (as mktemp makes
// one for a script) is given the adapter's initial state, so that init can
// take it; anything else is left for the adapter's own checks. Reached
// through no symbolic link, and judged on the open file itself.
void fill_empty_file(const char* path) {
    const files::Fd fd(open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0 || st.st_uid != geteuid()) return;
    static uint8_t image[adapter::kFileSize];
    adapter::fill_initial_state(image);
    if (!files::write_all(fd.get(), image, sizeof image)) {
        // A write cut short is undone, so that the file is as empty as it was.
        if (ftruncate(fd.get(), 0) != 0) return;
    }
}

int init_verb(int count, char** arguments) {
    const char* chosen = nullptr;
    Options options("init", kInitOptions, init_help);
    options.bind(chosen);
    std::vector<char*> operands;
    if (const int status = options.read(count, arguments, 0, operands); status != Options::kRead) return status;
    // Signals take effect once the adapter is whole.
    const platform::InterruptsHeld held;
    const char* named = chosen ? chosen : getenv("MODE13_ADAPTER");
    if (named && *named) fill_empty_file(named);
    adapter::Drawing drawing;
    int status = kDone;
    if (const kit::Result opened = adapter::open_for_drawing("MODE13 init", chosen, drawing); !opened) {
        status = adapter_unusable("init", drawing.path, opened);
    } else {
        // (The tests' probe build can hold the reset between its two stores.)
        adapter::reset_picture(drawing.window(), drawing.dac());
        adapter::end_if_cut_short(drawing);
    }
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
    {"pixel", pixel_verb},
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

// The verb (or "help") a mistyped word most likely meant, or nullptr.
const char* nearest_verb(const char* word) {
    constexpr auto kNames = [] {
        std::array<const char*, std::size(kVerbs) + 1> names{};
        for (size_t i = 0; i < std::size(kVerbs); ++i) names[i] = kVerbs[i].name;
        names.back() = "help";
        return names;
    }();
    const size_t nearest = nearest_name(word, kNames, [](const char* name) { return std::string_view(name); });
    return nearest < kNames.size() ? kNames[nearest] : nullptr;
}

int unknown_verb(const char* word) {
    if (const char* meant = nearest_verb(word))
        report(nullptr, "unknown verb \"%s\"; did you mean %s? (MODE13 help lists the verbs)", word, meant);
    else
        report(nullptr, "unknown verb \"%s\"; MODE13 help lists the verbs", word);
    return kBadArguments;
}

// The verb behind options that came first (MODE13 --adapter f png x.png),
// passing over the value of --adapter given apart, which may be any name.
const Verb* verb_behind_options(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (is_option(argv[i], kAdapterOption)) {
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
        const std::string given =
            is_option(option, kAdapterOption) && argc > 2 ? std::string(option) + " " + argv[2] : option;
        report(nullptr, "%s stands before the verb; options follow it: MODE13 %s ... %s", option, verb->name,
               given.c_str());
    } else if (argc > 2 && (is_help(option) || strcmp(option, "--version") == 0))
        report(nullptr, "unexpected argument \"%s\" after %s; try MODE13 help", argv[2], option);
    else if (strcmp(option, "-V") == 0 || strcmp(option, "-v") == 0 || strcmp(option, "-version") == 0)
        report(nullptr, "unknown option %s; did you mean --version?", option);
    else
        report(nullptr, "unknown option %s; options follow the verb, and MODE13 help lists them", option);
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
        report("help", "unexpected argument \"%s\"; MODE13 help VERB shows one verb's help", arguments[2]);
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
        // MODE13 --adapter FILE is init's, as MODE13 alone is.
        if (!verb && strncmp(argv[1], "--", 2) == 0 &&
            strncmp(argv[1] + 2, kAdapterOption.name, strlen(kAdapterOption.name)) == 0)
            return init_verb(argc, argv);
        return misplaced_option(argc, argv, verb);
    }
    return unknown_verb(argv[1]);
}
