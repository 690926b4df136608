// The live window of MODE13 view. It reads the adapter file 70 times a
// second, as often as mode 13h redraws the screen, so that every call of a
// tool shows at once.
#include <SDL.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mode13/files/checked_io.hpp"
#include "mode13/picture/png_file.hpp"
#include "mode13/preview/window.hpp"
#include "mode13/verb/options.hpp"

namespace mode13 {

namespace {

constexpr const char* kVerb = "view";
constexpr unsigned kDefaultMaxScale = 5;
constexpr unsigned kRefreshHz = 70;
constexpr unsigned kMaxSaves = 9999;

// Standard error pointed at /dev/null while SDL starts its window system:
// the libraries beneath it say what they try and fail on the way (Wayland's
// "XDG_RUNTIME_DIR is invalid or not set" before it falls back to X11),
// which is no fault of the user's; the kit's own line says what counts.
// MODE13_DEBUG=1 lets them speak.
class QuietLibraries {
  public:
    QuietLibraries() {
        const char* debug = getenv("MODE13_DEBUG");
        if (debug && strcmp(debug, "1") == 0) return;
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        saved_ = null < 0 ? -1 : fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (saved_ >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
    }
    ~QuietLibraries() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietLibraries(const QuietLibraries&) = delete;
    QuietLibraries& operator=(const QuietLibraries&) = delete;

  private:
    int saved_ = -1;
};

// Saves the picture in 4:3 into the first "`stem`-N.png" that does not
// exist yet and says where; returns that name, or "" when nothing was saved.
std::string save_picture(const picture::Picture& picture, const std::string& stem) {
    std::vector<uint8_t> png;
    if (const kit::Result encoded = picture::encode_png(picture, picture::kMonitorAspect, png, nullptr); !encoded) {
        report(kVerb, "%s", encoded.text());
        return "";
    }
    for (unsigned n = 1; n <= kMaxSaves; ++n) {
        const std::string name = stem + "-" + std::to_string(n) + ".png";
        int error = 0;
        if (files::write_new_file(name.c_str(), png.data(), png.size(), error)) {
            report(kVerb, "saved %s", name.c_str());
            return name;
        }
        if (error != EEXIST) {
            report(kVerb, "%s: cannot save: %s", name.c_str(), strerror(error));
            return "";
        }
    }
    report(kVerb, "%s-1.png to -%u.png all exist; nothing saved", stem.c_str(), kMaxSaves);
    return "";
}

// The largest 4:3 rectangle in the middle of an area of `width` x `height`.
SDL_Rect picture_area(int width, int height) {
    int w = width, h = width * 3 / 4;
    if (h > height) {
        h = height;
        w = height * 4 / 3;
    }
    return SDL_Rect{(width - w) / 2, (height - h) / 2, w, h};
}

// Room around the picture for the window's frame and title bar, which
// the usable area must hold too.
constexpr int kFrameRoom = 40;

// The scale of the window: the one asked for (0: the default) when the
// display's usable area holds it, else the largest whole one it holds.
unsigned fitting_scale(unsigned asked) {
    SDL_Rect bounds;
    if (SDL_GetDisplayUsableBounds(0, &bounds) != 0) return asked ? asked : 3;
    const unsigned across = static_cast<unsigned>(bounds.w > kFrameRoom ? bounds.w - kFrameRoom : 0) / 320;
    const unsigned down = static_cast<unsigned>(bounds.h > kFrameRoom ? bounds.h - kFrameRoom : 0) / 240;
    const unsigned fits = std::max(1u, std::min(across, down));
    if (asked == 0) {
        // By default a little smaller than all of it, up to 1600 x 1200.
        const unsigned roomy =
            std::min(static_cast<unsigned>(bounds.w) * 9 / 10 / 320, static_cast<unsigned>(bounds.h) * 9 / 10 / 240);
        return std::clamp(roomy, 1u, kDefaultMaxScale);
    }
    if (asked <= fits) return asked;
    report(kVerb, "--scale %u (%u x %u) is larger than the screen's usable %d x %d; scale %u", asked, 320 * asked,
           240 * asked, bounds.w, bounds.h, fits);
    return fits;
}

// The signal that asks the viewer to end, 0 while none has.
volatile sig_atomic_t ending_signal = 0;

void note_signal(int signal_number) { ending_signal = signal_number; }

// Ctrl-C, SIGTERM and SIGHUP end the viewer as they end any program, with
// status 128 + the signal's number, once the window is closed.
void catch_ending_signals() {
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

// Whether the video driver SDL took shows windows. When the display that
// DISPLAY or WAYLAND_DISPLAY names does not answer (an ended ssh -X
// session), SDL falls back to a driver that draws into memory and the
// viewer would wait for ever in front of nothing; those drivers are taken
// only when SDL_VIDEODRIVER asks for one.
bool shows_a_window() {
    const char* asked = getenv("SDL_VIDEODRIVER");
    if (asked && *asked) return true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || (strcmp(driver, "offscreen") != 0 && strcmp(driver, "dummy") != 0)) return true;
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    if (x11 && *x11)
        SDL_SetError("the display %s (DISPLAY) does not answer", x11);
    else
        SDL_SetError("the display %s (WAYLAND_DISPLAY) does not answer", wayland ? wayland : "");
    return false;
}

class Window {
  public:
    ~Window() {
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        if (started_) SDL_Quit();
    }

    void set_title(const std::string& title) {
        if (title == title_) return;
        title_ = title;
        SDL_SetWindowTitle(window_, title.c_str());
    }

    // The picture pixel under the window point (x, y); false outside the
    // picture.
    bool pixel_at(int x, int y, unsigned& column, unsigned& row) const {
        int window_width = 0, window_height = 0, width = 0, height = 0;
        SDL_GetWindowSize(window_, &window_width, &window_height);
        SDL_GetRendererOutputSize(renderer_, &width, &height);
        if (window_width <= 0 || window_height <= 0) return false;
        // Points to pixels, which differ on a high-density screen.
        const long px = static_cast<long>(x) * width / window_width, py = static_cast<long>(y) * height / window_height;
        const SDL_Rect area = picture_area(width, height);
        if (area.w <= 0 || area.h <= 0 || px < area.x || py < area.y || px >= area.x + area.w || py >= area.y + area.h)
            return false;
        column = static_cast<unsigned>((px - area.x) * picture::kWidth / area.w);
        row = static_cast<unsigned>((py - area.y) * picture::kHeight / area.h);
        return true;
    }

    // The window is opened hidden and shown once it has a picture: a
    // renderer may replace the window it is created for, and only the
    // window that stays should ever appear on the screen.
    void reveal() { SDL_ShowWindow(window_); }

    bool open(const char* title, unsigned scale) {
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        // SDL's own handlers would make a signal an ordinary close.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        bool started;
        {
            const QuietLibraries quiet;
            started = SDL_Init(SDL_INIT_VIDEO) == 0;
        }
        if (!started) return false;
        started_ = true;
        if (!shows_a_window()) return false;
        scale = fitting_scale(scale);
        window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                   static_cast<int>(320 * scale), static_cast<int>(240 * scale),
                                   SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window_) return false;
        SDL_SetWindowMinimumSize(window_, 320, 240);
        renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (!renderer_) return false;
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                     static_cast<int>(picture::kWidth), static_cast<int>(picture::kHeight));
        return texture_ != nullptr;
    }

    void show(const picture::Picture& picture) {
        static uint32_t argb[picture::kPixels];
        uint32_t palette[adapter::kDacEntries];
        for (unsigned i = 0; i < adapter::kDacEntries; ++i) {
            const picture::Rgb c = picture::colour_of(picture, static_cast<uint8_t>(i));
            palette[i] = 0xFF000000u | uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue;
        }
        for (size_t i = 0; i < picture::kPixels; ++i) argb[i] = palette[picture.pixels[i]];
        SDL_UpdateTexture(texture_, nullptr, argb, static_cast<int>(picture::kWidth * sizeof argb[0]));
        present();
    }

    void present() {
        int width = 0, height = 0;
        SDL_GetRendererOutputSize(renderer_, &width, &height);
        const SDL_Rect area = picture_area(width, height);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, &area);
        SDL_RenderPresent(renderer_);
    }

  private:
    std::string title_;
    bool started_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
};

// The title: the adapter, the last picture saved, and under the mouse its
// pixel's place, colour number and DAC value, which planning calls needs.
std::string title_of(const std::string& base, const std::string& saved, const picture::Picture& picture, bool pointing,
                     unsigned column, unsigned row) {
    std::string title = base;
    if (!saved.empty()) title += " (saved " + saved + ")";
    if (pointing) {
        const uint8_t index = picture.pixels[size_t{row} * picture::kWidth + column];
        const uint8_t* dac = picture.dac + size_t{index} * 3;
        char text[96];
        snprintf(text, sizeof text, " - x %u, y %u: colour %u (DAC %u,%u,%u)", column, row, index, dac[0] & 63u,
                 dac[1] & 63u, dac[2] & 63u);
        title += text;
    }
    return title;
}

}  // namespace

int run_window(const char* path, picture::Picture& shown, unsigned scale, const std::string& save_stem) {
    static picture::Picture latest;
    const std::string title = std::string("MODE13 view: ") + path;
    catch_ending_signals();
    Window window;
    if (!window.open(title.c_str(), scale)) {
        report(kVerb, "cannot open a window: %s (MODE13 show previews in a terminal)", SDL_GetError());
        return ending_signal ? 128 + ending_signal : kFailed;
    }
    report(kVerb, "showing %s; s saves it as a new %s-N.png, Esc or q closes", path, save_stem.c_str());
    window.show(shown);
    window.reveal();

    // One frame every 1/70 s on the performance counter. The events are
    // taken without waiting for them and the loop sleeps between frames: on
    // X11, SDL's waiting for events wakes itself with an event sent to the
    // window over a second connection, which can reach the server after the
    // window is gone, and the X error that follows ends the program as it
    // closes.
    const Uint64 ticks_per_second = SDL_GetPerformanceFrequency();
    const Uint64 start = SDL_GetPerformanceCounter();
    Uint64 frame = 0;
    bool unreadable = false;
    std::string saved;
    bool pointing = false;
    unsigned column = 0, row = 0;
    for (;;) {
        if (ending_signal) return 128 + ending_signal;
        bool redraw = false;
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) return kDone;
            if (event.type == SDL_KEYDOWN && !event.key.repeat) {
                const SDL_Keycode key = event.key.keysym.sym;
                if (key == SDLK_ESCAPE || key == SDLK_q) return kDone;
                if (key == SDLK_s) {
                    const std::string name = save_picture(shown, save_stem);
                    if (!name.empty()) saved = name;
                }
            }
            if (event.type == SDL_MOUSEMOTION) pointing = window.pixel_at(event.motion.x, event.motion.y, column, row);
            if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_LEAVE) pointing = false;
            if (event.type == SDL_WINDOWEVENT &&
                (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
                redraw = true;
        }
        const Uint64 due = start + (frame + 1) * ticks_per_second / kRefreshHz;
        Uint64 now = SDL_GetPerformanceCounter();
        if (now < due) {
            SDL_Delay(static_cast<Uint32>((due - now) * 1000 / ticks_per_second));
            now = SDL_GetPerformanceCounter();
        }
        ++frame;
        if (now > due + ticks_per_second / 4) frame = (now - start) * kRefreshHz / ticks_per_second;  // fell behind

        // While the file is being replaced or is gone, the last picture stays.
        if (const kit::Result loaded = picture::load(path, latest); loaded) {
            if (unreadable) report(kVerb, "%s is readable again", path);
            unreadable = false;
            if (memcmp(&latest, &shown, sizeof shown) != 0) {
                memcpy(&shown, &latest, sizeof shown);
                window.show(shown);
                redraw = false;
            }
        } else if (!unreadable) {
            unreadable = true;
            report(kVerb, "%s: %s; showing the last picture", path, loaded.text());
        }
        if (redraw) window.present();
        window.set_title(title_of(title, saved, shown, pointing, column, row));
    }
}

}  // namespace mode13
