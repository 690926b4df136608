// The WebAssembly module that the playground page loads: the C entry
// points its script calls. What the page draws goes through the same code
// as on DOS and the host (the five programs, MODE13 run's interpreter, the
// PNG encoder of MODE13 png, the recorder of MODE13 run --record and the
// decoder of MODE13 load); this file only hands bytes across.
#include <emscripten/emscripten.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "adapter/reasons.hpp"
#include "encoding/cp437.hpp"
#include "mode13/batch/files.hpp"
#include "mode13/batch/interpreter.hpp"
#include "mode13/batch/run_verb.hpp"
#include "mode13/photo/png.hpp"
#include "mode13/picture/png_file.hpp"
#include "mode13/record/recorder.hpp"
#include "platform/host/calls.hpp"
#include "platform/web/web.hpp"

namespace {

using platform::web::adapter_buffer;

// What the last entry point has to hand back besides its status: a
// problem's line, a PNG file's bytes or an animation's.
std::string problem;
std::vector<uint8_t> png;
std::vector<uint8_t> animation;

// Runs the batch file `name` as MODE13 run does, on the adapter in its
// initial state, telling `observer` (when there is one, made by `watch`
// once the batch file has passed its checks) of every change: the
// ERRORLEVEL it leaves, or -1 with the reason in `problem`.
template <typename Watch>
int run_batch(const char* name, const char* const* arguments, int count, int no_console, Watch watch) {
    adapter::fill_initial_state(adapter_buffer);
    problem.clear();
    // New files are made as on the host, 0666 less the umask; emscripten's
    // own umask (0777) would leave every file that VGASAVE or a
    // redirection writes unreadable to the batch file itself.
    umask(022);
    batch::Interpreter interpreter;
    interpreter.draw_console(!no_console);
    const std::vector<std::string> batch_arguments(arguments, arguments + count);
    if (!interpreter.check(batch::batch_file_named(name), batch_arguments)) {
        problem = interpreter.problem();
        return -1;
    }
    // The adapter is no file of the drive (its device and inode are none
    // that the file system gives), so no name the batch file uses can be it.
    static adapter::Drawing drawing;
    drawing.bytes = adapter_buffer;
    if (!interpreter.run(drawing, watch(drawing))) {
        problem = interpreter.problem();
        return -1;
    }
    return interpreter.errorlevel();
}

// Whether `value` is within `least` and `most`; else `problem` says so.
bool within(const char* option, unsigned value, unsigned least, unsigned most) {
    if (value >= least && value <= most) return true;
    problem = std::string(option) + " is a whole number from " + std::to_string(least) + " to " + std::to_string(most);
    return false;
}

}  // namespace

extern "C" {

// The adapter buffer, adapter::kFileSize bytes.
EMSCRIPTEN_KEEPALIVE uint8_t* mode13_adapter() { return adapter_buffer; }

// The adapter as setting mode 13h leaves it.
EMSCRIPTEN_KEEPALIVE void mode13_reset() { adapter::fill_initial_state(adapter_buffer); }

// The Unicode code points of code page 437's bytes 80h to FFh, for the
// page's conversion of the batch file's text.
EMSCRIPTEN_KEEPALIVE const uint16_t* mode13_cp437_upper_half() { return cp437::kUpperHalf; }

// Runs the batch file `name` (in the current directory) with `count`
// arguments as MODE13 run does, on the adapter in its initial state. Its
// texts go to standard output and, unless `no_console` is set (MODE13 run
// --no-console), into the picture after a MODE13 line, as on DOS. Returns the ERRORLEVEL it leaves, or -1 when
// it was refused before the first line ran or failed at a line computed
// while it ran; mode13_problem() then says what, as `FILE:LINE: ...`.
EMSCRIPTEN_KEEPALIVE int mode13_run(const char* name, const char* const* arguments, int count, int no_console) {
    return run_batch(name, arguments, count, no_console,
                     [](const adapter::Drawing&) -> batch::PictureObserver* { return nullptr; });
}

// Whether the page records GIFs: not where it was built without giflib's
// source.
EMSCRIPTEN_KEEPALIVE int mode13_records_gif() {
#ifdef MODE13_RECORD_GIF
    return 1;
#else
    return 0;
#endif
}

// Runs the batch file as mode13_run does and records it as MODE13 run
// --record FILE --every EVERY --delay DELAY --hold HOLD --scale SCALE
// [--aspect] does: an animated GIF where `gif` is set, else an animated
// PNG. Returns the file's length (its bytes at mode13_animation_bytes()),
// or 0 with the reason at mode13_problem(), the batch file's own included.
EMSCRIPTEN_KEEPALIVE size_t mode13_record(const char* name, const char* const* arguments, int count, int gif,
                                          unsigned every, unsigned delay, unsigned hold, unsigned scale, int aspect,
                                          int no_console) {
    animation.clear();
    problem.clear();
    if (!within("every", every, 1, mode13::kMostEvery) ||
        !within("delay", delay, mode13::kShortestFrame, mode13::kLongestFrame) ||
        !within("hold", hold, mode13::kShortestFrame, mode13::kLongestFrame) ||
        !within("scale", scale, 1, picture::kMostScale))
        return 0;
    const picture::Enlargement enlargement = picture::enlargement_of(scale, aspect);
    if (const unsigned width = picture::kWidth * enlargement.across; width > record::kWidestFrame) {
        problem = "scale " + std::to_string(scale) + (aspect ? " with aspect" : "") + " makes frames " +
                  std::to_string(width) + " pixels wide; at most " + std::to_string(record::kWidestFrame);
        return 0;
    }
    const record::Timing timing{delay, hold};
    std::unique_ptr<record::Encoder> encoder;
    if (!gif) {
        encoder = record::make_apng_encoder(enlargement, timing);
    } else {
#ifdef MODE13_RECORD_GIF
        encoder = record::make_gif_encoder(enlargement, timing);
#else
        problem = "this page was built without giflib's source; save an APNG instead";
        return 0;
#endif
    }
    std::unique_ptr<record::Recorder> recorder;
    const int status = run_batch(name, arguments, count, no_console, [&](const adapter::Drawing& drawing) {
        recorder = std::make_unique<record::Recorder>(record::View{drawing.window(), drawing.dac()}, std::move(encoder),
                                                      every);
        return recorder.get();
    });
    if (status < 0) return 0;
    if (!recorder->finish()) {
        problem = recorder->problem();
        return 0;
    }
    animation = recorder->bytes();
    return animation.size();
}

EMSCRIPTEN_KEEPALIVE const uint8_t* mode13_animation_bytes() { return animation.data(); }

EMSCRIPTEN_KEEPALIVE const char* mode13_problem() { return problem.c_str(); }

// Encodes the picture of `adapter` (adapter::kFileSize bytes) as MODE13
// png does, each pixel enlarged to `across` x `down`. Returns the PNG's
// length (its bytes at mode13_png_bytes()), or 0 with the reason at
// mode13_problem().
EMSCRIPTEN_KEEPALIVE size_t mode13_png(const uint8_t* image, unsigned across, unsigned down) {
    static picture::Picture picture;
    // As MODE13 png, only of an adapter: its header checked first.
    if (const kit::Result checked = adapter::check_image(image, adapter::kFileSize); !checked) {
        problem = checked.text();
        png.clear();
        return 0;
    }
    memcpy(picture.pixels, image + adapter::kWindowOffset, picture::kPixels);
    memcpy(picture.dac, image + adapter::kDacOffset, adapter::kDacSize);
    if (const kit::Result encoded = picture::encode_png(picture, {across, down}, png, nullptr); !encoded) {
        problem = encoded.text();
        png.clear();
    }
    return png.size();
}

EMSCRIPTEN_KEEPALIVE const uint8_t* mode13_png_bytes() { return png.data(); }

// The visible picture of `adapter` as the page's canvas takes it: 320 x
// 200 pixels of red, green, blue and alpha, each colour number shown in
// its DAC entry's colour, widened to 8 bits as MODE13 png widens it.
EMSCRIPTEN_KEEPALIVE void mode13_rgba(const uint8_t* image, uint8_t* rgba) {
    static picture::Picture picture;
    memcpy(picture.dac, image + adapter::kDacOffset, adapter::kDacSize);
    const uint8_t* pixels = image + adapter::kWindowOffset;
    for (size_t i = 0; i < picture::kPixels; ++i, rgba += 4) {
        const picture::Rgb colour = picture::colour_of(picture, pixels[i]);
        rgba[0] = colour.red;
        rgba[1] = colour.green;
        rgba[2] = colour.blue;
        rgba[3] = 255;
    }
}

// Checks a file that the page is to open as an adapter (.M13), as VGALOAD
// and the tools check one: 0 with the reason at mode13_problem() when it is
// none.
EMSCRIPTEN_KEEPALIVE int mode13_check_adapter(const uint8_t* bytes, size_t length) {
    const kit::Result checked = adapter::check_image(bytes, length);
    if (checked) return 1;
    problem = checked.text();
    return 0;
}

// Sets the adapter from one of the kit's PNG files (`length` bytes at
// `bytes`) as MODE13 init and MODE13 load do: the picture's colour numbers
// and palette, display memory behind the picture 0. Any other picture is
// refused (0) with the reason at mode13_problem(): the page does not turn
// photos into pictures.
EMSCRIPTEN_KEEPALIVE int mode13_open_png(const uint8_t* bytes, size_t length) {
    static picture::Picture picture;
    load::Rgba8Image photo;
    load::Kind kind;
    if (const kit::Result decoded = load::decode_png(std::vector<uint8_t>(bytes, bytes + length), kind, picture, photo);
        !decoded) {
        problem = decoded.text();
        return 0;
    }
    if (kind == load::Kind::Photo) {
        problem = "not a picture of the kit: a paletted PNG that MODE13 png wrote";
        return 0;
    }
    mode13_reset();
    memcpy(adapter_buffer + adapter::kWindowOffset, picture.pixels, picture::kPixels);
    memcpy(adapter_buffer + adapter::kDacOffset, picture.dac, adapter::kDacSize);
    return 1;
}

}  // extern "C"

// The page's hook for each call that passed its checks: the replay counts
// calls with it.
EM_JS(void, mode13_call_attached, (), {
    if (Module.onCall) Module.onCall();
});

void platform::web::call_attached() { mode13_call_attached(); }
