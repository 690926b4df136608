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

#include <algorithm>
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
#include "platform/calls.hpp"
#include "platform/web/web.hpp"
#include "tools/tool_list.hpp"

namespace {

using platform::web::adapter_buffer;

// What the last entry point has to hand back besides its status: a
// problem's line, a PNG file's bytes or an animation's.
std::string problem;
std::vector<uint8_t> png;
std::vector<uint8_t> animation;

// The run in progress, and where each of its calls was made: the batch
// file (an index into call_files) and the line, for the page to say which
// line drew a pixel. Kept for the first kMostPlaces calls.
const batch::Interpreter* running = nullptr;
constexpr size_t kMostPlaces = size_t{1} << 20;
std::vector<std::string> call_files;
std::vector<uint16_t> call_file;
std::vector<uint32_t> call_line;

void note_place() {
    const std::string* file = running ? running->running_file() : nullptr;
    if (!file || call_line.size() >= kMostPlaces) return;
    // Calls come in runs from one file: the last call's file is tried first.
    size_t index = call_file.empty() ? 0 : call_file.back();
    if (index >= call_files.size() || call_files[index] != *file) {
        index = static_cast<size_t>(std::find(call_files.begin(), call_files.end(), *file) - call_files.begin());
        if (index == call_files.size()) call_files.push_back(*file);
    }
    call_file.push_back(static_cast<uint16_t>(index));
    call_line.push_back(static_cast<uint32_t>(running->running_line()));
}

// Runs the batch file `name` as MODE13 run does, on the adapter in its
// initial state, telling `observer` (when there is one, made by `watch`
// once the batch file has passed its checks) of every change: the
// ERRORLEVEL it leaves, or with the reason in `problem` -1 when it was
// refused before the first line ran and -2 when it failed at a line
// computed while it ran.
template <typename Watch>
int run_batch(const char* name, const char* const* arguments, int count, int no_console, Watch watch) {
    adapter::fill_initial_state(adapter_buffer);
    problem.clear();
    platform::web::standard_output.clear();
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
    call_files.clear();
    call_file.clear();
    call_line.clear();
    running = &interpreter;
    const bool ran = interpreter.run(drawing, watch(drawing));
    running = nullptr;
    if (!ran) {
        problem = interpreter.problem();
        return -2;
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

// The most bytes of a batch file that a run takes (and so a share link or
// Open… gives the editor).
EMSCRIPTEN_KEEPALIVE size_t mode13_longest_batch() { return batch::kLongestFile; }

// Runs the batch file `name` (in the current directory) with `count`
// arguments as MODE13 run does, on the adapter in its initial state. Its
// texts go to standard output (mode13_stdout()) and, unless `no_console` is set (MODE13 run
// --no-console), into the picture after a MODE13 line, as on DOS; what
// MODE13 run writes on standard error goes to standard error. Returns the
// ERRORLEVEL it leaves, -1 when it was refused before the first line ran,
// or -2 when it failed at a line computed while it ran; mode13_problem()
// then says what, as `FILE:LINE: ...`.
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

// Where the calls of the last run were made (as many as were kept): the
// lines, the files as indexes into mode13_call_file_name().
EMSCRIPTEN_KEEPALIVE size_t mode13_places() { return call_line.size(); }
EMSCRIPTEN_KEEPALIVE const uint32_t* mode13_place_lines() { return call_line.data(); }
EMSCRIPTEN_KEEPALIVE const uint16_t* mode13_place_files() { return call_file.data(); }
EMSCRIPTEN_KEEPALIVE size_t mode13_place_file_count() { return call_files.size(); }
EMSCRIPTEN_KEEPALIVE const char* mode13_place_file(size_t index) { return call_files[index].c_str(); }

// The kit's programs' names, and each tool's usage screen (code
// page 437, as the tool writes it): the page's help and hover take the
// parameters and their ranges from them.
EMSCRIPTEN_KEEPALIVE const char* mode13_program_name(int program) {
    static std::string name;
    name = batch::program_name(static_cast<batch::Program>(program));
    return name.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* mode13_usage_screen(int program) {
    return program >= 0 && static_cast<size_t>(program) < tools::kToolCount
               ? tools::kTools[program].profile->usage_screen
               : "$";
}

EMSCRIPTEN_KEEPALIVE const char* mode13_problem() { return problem.c_str(); }

// What the last run wrote to standard output (UTF-8): its bytes and length.
EMSCRIPTEN_KEEPALIVE const char* mode13_stdout() { return platform::web::standard_output.data(); }
EMSCRIPTEN_KEEPALIVE size_t mode13_stdout_length() { return platform::web::standard_output.size(); }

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
    photo::Rgba8Image photo;
    photo::Kind kind;
    if (const kit::Result decoded =
            photo::decode_png(std::vector<uint8_t>(bytes, bytes + length), kind, picture, photo);
        !decoded) {
        problem = decoded.text();
        return 0;
    }
    if (kind == photo::Kind::Photo) {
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

void platform::web::call_attached() {
    note_place();
    mode13_call_attached();
}
