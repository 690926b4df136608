// The live window of MODE13 view. It reads the adapter file 70 times a
// second, as often as mode 13h redraws the screen, so that every call of a
// tool shows at once.
#include <SDL.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "options.hpp"
#include "view_window.hpp"

namespace mode13 {

namespace {

// Limits only the automatic choice, at 1600 x 1200; --scale may go higher.
constexpr unsigned kDefaultMaxScale = 5;
constexpr unsigned kRefreshHz = 70;

// The largest 4:3 rectangle in the middle of an area of `width` x `height`.
SDL_Rect picture_area(int width, int height) {
    // Full width is tried first, then full height if that is too tall. For 1920 x 1080 the height
    // would be 1440, so the result is 1440 x 1080 with 240 black columns on each side.
    int w = width, h = width * 3 / 4;
    if (h > height) {
        h = height;
        w = height * 4 / 3;
    }
    return SDL_Rect{(width - w) / 2, (height - h) / 2, w, h};
}

// The largest whole scale within nine tenths of the first display's usable area. For 1920 x 1080,
// 1728 / 320 gives 5 and 972 / 240 gives 4, so 4 is chosen. If the bounds cannot be had, 3 is
// used.
unsigned fitting_scale() {
    SDL_Rect bounds;
    if (SDL_GetDisplayUsableBounds(0, &bounds) != 0) return 3;
    const unsigned across = static_cast<unsigned>(bounds.w) * 9 / 10 / 320;
    const unsigned down = static_cast<unsigned>(bounds.h) * 9 / 10 / 240;
    const unsigned scale = across < down ? across : down;
    return scale < 1 ? 1 : scale > kDefaultMaxScale ? kDefaultMaxScale : scale;
}

// Owns the SDL session and its three handles. open must succeed before show or present is called;
// after a failed open the destructor releases whatever had been made.
class Window {
  public:
    ~Window() {
        // Reverse order of creation: the texture depends on the renderer, the renderer on the
        // window, and all on SDL.
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        if (started_) SDL_Quit();
    }

    bool open(const char* title, unsigned scale) {
        // SDL reads this hint when a texture is created, so it must be set before that; it keeps
        // pixels crisp when enlarged.
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
        started_ = true;
        // Must follow SDL_Init, as display bounds need the video subsystem.
        if (scale == 0) scale = fitting_scale();
        window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, static_cast<int>(320 * scale),
                                   static_cast<int>(240 * scale), SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window_) return false;
        SDL_SetWindowMinimumSize(window_, 320, 240);
        renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (!renderer_) return false;
        // The texture keeps the picture's own size; the stretch to 4:3 happens when present copies
        // it.
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                     static_cast<int>(picture::kWidth), static_cast<int>(picture::kHeight));
        return texture_ != nullptr;
    }

    void show(const picture::Picture& picture) {
        static uint32_t argb[picture::kPixels];
        uint32_t palette[adapter::kDacEntries];
        for (unsigned i = 0; i < adapter::kDacEntries; ++i) {
            const picture::Rgb c = picture::colour_of(picture, static_cast<uint8_t>(i));
            // Opaque alpha on top, then red, green and blue: 255, 128, 0 becomes 0xFFFF8000.
            palette[i] = 0xFF000000u | uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue;
        }
        for (size_t i = 0; i < picture::kPixels; ++i) argb[i] = palette[picture.pixels[i]];
        SDL_UpdateTexture(texture_, nullptr, argb, static_cast<int>(picture::kWidth * sizeof argb[0]));
        present();
    }

    // Draws the texture as it stands, so a resize or an uncovered window needs no new conversion.
    // The size is asked for each time in output pixels, which on high-density displays differ from
    // window units.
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
    bool started_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
};

}  // namespace

// `shown` is what the window displays and what s saves; it changes only after a complete load of a
// different picture.
int run_window(const char* path, picture::Picture& shown, unsigned scale) {
    constexpr const char* verb = "view";
    // Loads go here first, so a failed one cannot disturb `shown`.
    static picture::Picture latest;
    const std::string title = std::string("MODE13 view: ") + path;
    Window window;
    if (!window.open(title.c_str(), scale)) {
        report(verb, "cannot open a window: %s (MODE13 show previews in a terminal)", SDL_GetError());
        return kFailed;
    }
    printf("Showing %s; s saves a PNG beside it, Esc or q closes.\n", path);
    fflush(stdout);
    window.show(shown);

    // One frame every 1/70 s on the performance counter; between frames the
    // loop sleeps in the event wait.
    const Uint64 ticks_per_second = SDL_GetPerformanceFrequency();
    const Uint64 start = SDL_GetPerformanceCounter();
    Uint64 frame = 0;
    bool unreadable = false;
    for (;;) {
        // Counted from `start`, not from the previous frame, so rounding does not add up: at
        // 1,000,000 ticks a second the frames fall due at 14285, 28571 and 42857.
        const Uint64 due = start + (frame + 1) * ticks_per_second / kRefreshHz;
        bool redraw = false;
        SDL_Event event;
        for (;;) {
            const Uint64 now = SDL_GetPerformanceCounter();
            if (now >= due) break;
            // Rounded down, with at least 1 ms so that the last fraction does not become a busy
            // loop.
            const int wait_ms = static_cast<int>((due - now) * 1000 / ticks_per_second);
            if (!SDL_WaitEventTimeout(&event, wait_ms > 0 ? wait_ms : 1)) continue;
            if (event.type == SDL_QUIT) return kDone;
            // Key repeats are ignored, so holding s down saves one picture.
            if (event.type == SDL_KEYDOWN && !event.key.repeat) {
                const SDL_Keycode key = event.key.keysym.sym;
                if (key == SDLK_ESCAPE || key == SDLK_q) return kDone;
                if (key == SDLK_s) save_picture(shown, path);
            }
            if (event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                                  event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
                redraw = true;
        }
        ++frame;
        const Uint64 now = SDL_GetPerformanceCounter();
        // More than a quarter second late, the count jumps to the present instead of running the
        // missed frames back to back: 2 s after the start it becomes 140.
        if (now > due + ticks_per_second / 4) frame = (now - start) * kRefreshHz / ticks_per_second;  // fell behind

        // While the file is being replaced or is gone, the last picture stays.
        char reason[512];
        if (picture::load(path, latest, reason, sizeof reason)) {
            // `unreadable` limits the messages to one per change of state, not 70 a second.
            if (unreadable) report(verb, "%s is readable again", path);
            unreadable = false;
            // An unchanged picture skips the conversion and the texture upload.
            if (memcmp(&latest, &shown, sizeof shown) != 0) {
                memcpy(&shown, &latest, sizeof shown);
                window.show(shown);
                // show has already presented the new picture at the current size.
                redraw = false;
            }
        } else if (!unreadable) {
            unreadable = true;
            report(verb, "%s: %s; showing the last picture", path, reason);
        }
        if (redraw) window.present();
    }
}

}  // namespace mode13
