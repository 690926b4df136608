// MODE13 view: checks the arguments and the adapter, decides where the
// pictures that its key saves go, and then becomes the viewer program
// (mode13-view), which alone loads the window's libraries.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "mode13/verb/libexec.hpp"
#include "mode13/verb/options.hpp"
#include "mode13/verb/verbs.hpp"

namespace mode13 {

namespace {

constexpr unsigned kMaxScale = 8;

constexpr OptionRow kOptions[] = {
    {"scale", OptionKind::Number, "N", 1, kMaxScale,
     "open the window at 320N x 240N (1 to 8), or at the\nlargest scale the screen's usable area holds; by\n"
     "default as large as fits the screen, up to 1600 x 1200"},
    adapter_option("show this adapter file instead of the tools' one"),
};

constexpr const char* kAbout =
    "Opens a window that shows the adapter's picture as it changes, redrawn\n"
    "70 times a second like mode 13h, in 4:3 with crisp pixels. The window\n"
    "can be resized; the picture keeps 4:3 and black fills the rest.\n"
    "\n"
    "Keys: s saves the picture as it looks in 4:3 (1600 x 1200) into a new\n"
    "PNG, never over an old one: beside an adapter given by --adapter or\n"
    "MODE13_ADAPTER (for sunset.adapter: sunset-1.png, sunset-2.png, ...),\n"
    "for the tools' own adapter in the current directory (mode13-1.png, ...).\n"
    "The window's title and standard error say where each one went.\n"
    "Under the mouse the title shows the pixel's x and y, its colour number\n"
    "and that entry's DAC value. Esc or q closes the window, with status 0;\n"
    "Ctrl-C, SIGTERM and SIGHUP close it with status 130, 143 and 129.\n";

constexpr const char* kLeftOut =
#ifdef MODE13_VIEW_MISSING
    "\n"
    "Not built in: " MODE13_VIEW_MISSING " and build again.\n"
#else
    ""
#endif
    ;

std::string help() {
    return usage_line("usage: ", "view", kOptions, "", "") + "\n" + kAbout + "\n" + option_list(kOptions) + kLeftOut;
}

// What the build lacked for the window's helper; nullptr when it built it.
#ifdef MODE13_VIEW_MISSING
constexpr const char* kViewMissing = MODE13_VIEW_MISSING;
#else
constexpr const char* kViewMissing = nullptr;
#endif

// What the saved pictures' names begin with, before "-N.png": the adapter's
// path without a ".adapter" ending when the user chose the adapter; for the
// tools' own adapter, hidden away in a state directory, "mode13" in the
// current directory.
std::string save_stem(const char* adapter_path, bool chosen_by_user) {
    if (!chosen_by_user) {
        char here[kPathSize];
        if (!getcwd(here, sizeof here)) return "mode13";
        return std::string(here) + (strcmp(here, "/") == 0 ? "" : "/") + "mode13";
    }
    std::string stem = adapter_path;
    const std::string ending = ".adapter";
    const size_t slash = stem.rfind('/');
    if (stem.size() > ending.size() && stem.compare(stem.size() - ending.size(), ending.size(), ending) == 0 &&
        (slash == std::string::npos || slash + 1 < stem.size() - ending.size()))
        stem.resize(stem.size() - ending.size());
    return stem;
}

}  // namespace

int view_verb(int count, char** arguments) {
    constexpr const char* verb = "view";
    const char* chosen = nullptr;
    unsigned scale = 0;
    Options options(verb, kOptions, help);
    options.bind(scale, chosen);
    std::vector<char*> operands;
    if (const int status = options.read(count, arguments, 0, operands); status != Options::kRead) return status;

    char path[kPathSize];
    static picture::Picture shown;
    if (const int status = load_adapter(verb, chosen, path, shown); status != kDone) return status;
    if (kViewMissing) return report_left_out(verb, kViewMissing, " (MODE13 show previews in a terminal)");
    // The environment names the adapter exactly when MODE13_ADAPTER is set
    // and not empty; otherwise it is the tools' own.
    const char* from_environment = getenv("MODE13_ADAPTER");
    const bool chosen_by_user = chosen || (from_environment && *from_environment);
    std::string scale_text = std::to_string(scale), stem = save_stem(path, chosen_by_user);
    char* viewer[] = {const_cast<char*>("mode13-view"), path, scale_text.data(), stem.data(), nullptr};
    return exec_helper(verb, "mode13-view", viewer);
}

}  // namespace mode13
