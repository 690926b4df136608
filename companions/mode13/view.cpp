// MODE13 view: a live window on the adapter, and the PNG that its key
// saves beside the adapter.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "options.hpp"
#include "png_file.hpp"
#include "verbs.hpp"
#include "view_window.hpp"

namespace mode13 {

namespace {

// The limits are written out by hand: 1 to 8 is kMaxScale, and 1600 x 1200 is kDefaultMaxScale in
// view_window.cpp times 320 x 240. A change there needs one here.
constexpr const char* kHelp =
    "usage: MODE13 view [--scale N] [--adapter ADAPTER]\n"
    "\n"
    "Opens a window that shows the adapter's picture as it changes, redrawn\n"
    "70 times a second like mode 13h, in 4:3 with crisp pixels. The window\n"
    "can be resized; the picture keeps 4:3 and black fills the rest.\n"
    "\n"
    "Keys: s saves the picture as it looks in 4:3 (1600 x 1200) into a new\n"
    "PNG beside the adapter, never over an old one (for sunset.adapter:\n"
    "sunset-1.png, sunset-2.png, ...); Esc or q closes the window.\n"
    "\n"
    "  --scale N          open the window at 320N x 240N (1 to 8); by default\n"
    "                     as large as fits the screen, up to 1600 x 1200\n"
    "  --adapter ADAPTER  show this adapter file instead of the tools' one\n"
#ifndef MODE13_HAVE_SDL2
    "\n"
    "Not built in: SDL2 was missing when this MODE13 was built.\n"
#endif
    ;

constexpr unsigned kMaxScale = 8;
constexpr unsigned kMaxSaves = 9999;

// "DIR/NAME" of the adapter without a ".adapter" ending, to which the saved
// pictures add "-N.png".
std::string save_stem(const char* adapter_path) {
    // "pics/sunset.adapter" gives "pics/sunset". A name that is nothing but the ending, such as
    // "pics/.adapter", stays whole, as the saved file would otherwise be called just "-1.png".
    std::string stem = adapter_path;
    const std::string ending = ".adapter";
    const size_t slash = stem.rfind('/');
    if (stem.size() > ending.size() && stem.compare(stem.size() - ending.size(), ending.size(), ending) == 0 &&
        (slash == std::string::npos || slash + 1 < stem.size() - ending.size()))
        stem.resize(stem.size() - ending.size());
    return stem;
}

}  // namespace

// The picture is encoded once, before a name is sought, and the same bytes are offered to each
// name. Failures are reported and not returned, so the window stays open.
void save_picture(const picture::Picture& picture, const char* adapter_path) {
    std::vector<uint8_t> png;
    char reason[512];
    if (!picture::encode_png(picture, picture::kMonitorAspect, png, nullptr, reason, sizeof reason)) {
        report("view", "%s", reason);
        return;
    }
    const std::string stem = save_stem(adapter_path);
    // write_new itself tests whether a name is free, so no other program can take it between test
    // and creation. The lowest free number wins: with 1 and 3 present, 2 is used.
    for (unsigned n = 1; n <= kMaxSaves; ++n) {
        const std::string name = stem + "-" + std::to_string(n) + ".png";
        int error = 0;
        if (picture::write_new(name.c_str(), png, error)) {
            printf("Saved %s\n", name.c_str());
            // The window may stay open long after this, so the line is pushed out now even when
            // output goes to a pipe.
            fflush(stdout);
            return;
        }
        // Only a taken name is worth another number; a full disk or a forbidden directory would
        // fail again for the next.
        if (error != EEXIST) {
            report("view", "%s: cannot save: %s", name.c_str(), strerror(error));
            return;
        }
    }
    report("view", "%s-1.png to -%u.png all exist; nothing saved", stem.c_str(), kMaxSaves);
}

#ifndef MODE13_HAVE_SDL2
// Stands in for the SDL window with the same signature, so view_verb needs no condition of its
// own.
int run_window(const char*, picture::Picture&, unsigned) {
    report("view", "this MODE13 was built without SDL2; install the Debian package libsdl2-dev and build again "
                   "(MODE13 show previews in a terminal)");
    return kFailed;
}
#endif

int view_verb(int count, char** arguments) {
    constexpr const char* verb = "view";
    const char* chosen = nullptr;
    // 0 lies outside the accepted 1 to 8 and so means that no scale was given; Window::open then
    // chooses one.
    unsigned scale = 0;
    Options options(verb, kHelp);
    options.number("scale", 1, kMaxScale, scale).text("adapter", chosen);
    std::vector<char*> operands;
    if (const int status = options.read(count, arguments, 0, operands); status != Options::kRead) return status;

    char path[kPathSize];
    static picture::Picture shown;
    // The first load must succeed before a window opens. `path` then goes on to run_window, which
    // keeps reading that file.
    if (const int status = load_adapter(verb, chosen, path, shown); status != kDone) return status;
    return run_window(path, shown, scale);
}

}  // namespace mode13
