// mode13-view: the window of MODE13 view, a program of its own so that
// MODE13's other verbs start without loading the window's libraries. MODE13
// view checks its arguments and the adapter and then becomes this program:
//
//   mode13-view ADAPTER SCALE SAVE_STEM
//
// SCALE is 0 (fit the screen) to 8; the saved pictures are SAVE_STEM-N.png.
#include <stdio.h>
#include <stdlib.h>

#include "mode13/preview/window.hpp"
#include "mode13/verb/options.hpp"

namespace {

constexpr int kMaxScale = 8;

bool is_set(const char* name) {
    const char* value = getenv(name);
    return value && *value;
}

// Without a display SDL falls back to a driver that shows no window at all,
// and the viewer would wait for ever in front of nothing. A driver chosen
// with SDL_VIDEODRIVER is the user's to pick.
bool has_display() { return is_set("SDL_VIDEODRIVER") || is_set("DISPLAY") || is_set("WAYLAND_DISPLAY"); }

}  // namespace

int main(int argc, char** argv) {
    using namespace mode13;
    const char* verb = "view";
    const bool scale_given = argc == 4 && argv[2][0] >= '0' && argv[2][0] <= '0' + kMaxScale && argv[2][1] == '\0';
    if (!scale_given || !*argv[1] || !*argv[3]) {
        fprintf(stderr, "mode13-view: this is the window of MODE13 view; run MODE13 view --help\n");
        return kBadArguments;
    }
    if (!has_display()) {
        report(verb,
               "no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
               "MODE13 show previews the picture in a terminal");
        return kFailed;
    }
    static picture::Picture shown;
    if (const kit::Result loaded = picture::load(argv[1], shown); !loaded)
        return adapter_unusable(verb, argv[1], loaded);
    return run_window(argv[1], shown, static_cast<unsigned>(argv[2][0] - '0'), argv[3]);
}
