// MODE13 load: a PNG into the adapter. A picture that MODE13 png wrote
// comes back exactly; a photo is scaled as a monitor shows mode 13h and
// reduced to 256 colours.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <new>
#include <vector>

#include "mode13/command/options.hpp"
#include "mode13/command/verbs.hpp"
#include "mode13/photo/decode.hpp"
#include "mode13/photo/input.hpp"
#include "mode13/photo/quantize.hpp"
#include "mode13/photo/sniff.hpp"
#include "platform/host/adapter.hpp"

namespace mode13 {

namespace {

constexpr const char* kVerb = "load";

constexpr const char* kHelp =
    "usage: MODE13 load FILE.png [--no-dither] [--adapter ADAPTER]\n"
    "\n"
    "Sets display memory and the DAC from a PNG file (\"-\" reads standard\n"
    "input). A picture that MODE13 png wrote, at any --scale and with or\n"
    "without --aspect, comes back exactly, and so do the colour numbers and\n"
    "palette of any other 320 x 200 paletted PNG. So does a screenshot of a\n"
    "mode 13h screen from any other program: at most 256 colours at 320 x\n"
    "200, enlarged by a whole factor, or at 4:3 (320N x 240N) with pixels\n"
    "repeated; its colours become the DAC. Any other picture is scaled as a\n"
    "4:3 monitor shows mode 13h, with black bars when its shape is not 4:3,\n"
    "and reduced to 256 colours of the DAC's 6 bits, dithered. Colours are\n"
    "converted as the PNG's gAMA, sRGB and cHRM chunks say (a gAMA of 1/2.2\n"
    "counts as sRGB); without them they are sRGB.\n"
    "Display memory behind the picture (offsets 64000 to 65535) becomes 0.\n"
    "\n"
    "  --no-dither        map every pixel to its nearest colour, without\n"
    "                     dithering\n"
    "  --adapter ADAPTER  set this adapter file instead of the tools' one\n"
    "\n"
    "The adapter is created when it is missing. The whole file is read and\n"
    "checked first: a file that is no PNG, damaged (a chunk that fails its\n"
    "CRC) or cut short, or a picture too large for the memory there is,\n"
    "leaves the adapter as it was. The colours are reduced on one thread,\n"
    "unless OMP_NUM_THREADS asks for more.\n";

// The file being loaded, for the one message that cannot wait for a
// failure to come back: libimagequant running out of memory.
const char* file_being_loaded = "";

[[noreturn]] void out_of_memory_in_reduction() {
    report(kVerb, "%s: %s", file_being_loaded, load::no_memory_for("reducing the colours").text);
    _exit(kFailed);
}

// Builds the picture from the picture file.
load::Failure picture_from(const char* file, bool dither, picture::Picture& picture) {
    std::vector<uint8_t> bytes;
    if (load::Failure failure = load::read_file(file, bytes)) return failure;
    if (const char* format = load::other_image_format(bytes))
        return load::fail(load::Fault::OtherFormat,
                          "a file in %s format, not PNG; convert it on the way in: convert %s png:- | MODE13 load -",
                          format, strcmp(file, "-") == 0 ? "FILE" : file);
    load::Kind kind;
    load::Rgba8Image photo;
    if (load::Failure failure = load::decode(bytes, kind, picture, photo)) return failure;
    if (kind == load::Kind::Indexed) return {};
    bytes = {};
    std::vector<uint8_t> screen;
    quantize::Placement placement;
    if (load::Failure failure = quantize::scale_to_screen(photo, screen, placement)) return failure;
    file_being_loaded = file;
    return quantize::reduce(screen, placement, dither, picture, out_of_memory_in_reduction);
}

// Puts the picture into the adapter, with the asynchronous signals held
// so that a call ends either before the adapter is touched or after the
// whole picture is in.
int store(const char* chosen, const picture::Picture& picture) {
    adapter::hold_signals();
    adapter::Drawing drawing;
    int status = kDone;
    if (!adapter::open_for_drawing("MODE13 load", chosen, drawing)) {
        status = adapter_unusable(kVerb, drawing);
    } else {
        memcpy(drawing.window(), picture.pixels, picture::kPixels);
        memset(drawing.window() + picture::kPixels, 0, adapter::kWindowSize - picture::kPixels);
        memcpy(drawing.dac(), picture.dac, adapter::kDacSize);
    }
    adapter::release_signals();
    return status;
}

}  // namespace

int load_verb(int count, char** arguments) {
    const char* chosen = nullptr;
    bool no_dither = false;
    Options options(kVerb, kHelp);
    options.flag("no-dither", no_dither).text("adapter", chosen);
    std::vector<char*> operands;
    if (const int status = options.read(count, arguments, 1, operands); status != Options::kRead) return status;
    if (operands.empty()) return bad_arguments(kVerb, "no FILE.png to load");

    static picture::Picture picture;
    const char* file = operands[0];
    load::Failure failure;
    // The large buffers are made so that running out is a failure; any
    // other allocation that fails (a small one of the C++ library's) ends
    // the picture here, before the adapter is touched.
    try {
        failure = picture_from(file, !no_dither, picture);
    } catch (const std::bad_alloc&) {
        failure = load::no_memory_for("loading the picture");
    }
    if (failure) {
        report(kVerb, "%s: %s", file, failure.text);
        return kFailed;
    }
    return store(chosen, picture);
}

}  // namespace mode13
