// MODE13 load: a PNG into the adapter. A picture that MODE13 png wrote
// comes back exactly; a photo is scaled as a monitor shows mode 13h and
// reduced to 256 colours.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/host/adapter.hpp"
#include "mode13/photo/decode.hpp"
#include "mode13/command/options.hpp"
#include "mode13/photo/quantize.hpp"
#include "platform/platform.hpp"
#include "mode13/command/verbs.hpp"

namespace mode13 {

namespace {

constexpr const char* kVerb = "load";

constexpr OptionRow kOptions[] = {
    {"no-dither", OptionKind::Flag, nullptr, 0, 0, "map every pixel to its nearest colour, without\ndithering"},
    adapter_option("set this adapter file instead of the tools' one"),
};

constexpr const char* kAbout =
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
    "Display memory behind the picture (offsets 64000 to 65535) becomes 0.\n";

constexpr const char* kChecks =
    "The adapter is created when it is missing. The whole file is read and\n"
    "checked first: a file that is no PNG, damaged (a chunk that fails its\n"
    "CRC) or cut short, or a picture too large for the memory there is,\n"
    "leaves the adapter as it was. The colours are reduced on one thread,\n"
    "unless OMP_NUM_THREADS asks for more.\n";

std::string help() {
    return usage_line("usage: ", kVerb, kOptions, "FILE.png", "") + "\n" + kAbout + "\n" + option_list(kOptions) +
           "\n" + kChecks;
}

// Whether `file` names nothing that can be read: missing, closed to the
// caller or a folder, which every verb counts as a bad argument.
bool names_nothing_readable(const char* file) {
    struct stat st;
    return strcmp(file, "-") != 0 && (access(file, R_OK) != 0 || (stat(file, &st) == 0 && S_ISDIR(st.st_mode)));
}

// Builds the picture from the PNG file: kDone, or after a reported failure
// kBadArguments for a name of nothing readable and kFailed for a file that
// makes no picture (or no memory for it).
int picture_from(const char* file, bool dither, picture::Picture& picture) {
    char reason[adapter::kReasonSize];
    std::vector<uint8_t> bytes;
    if (!load::read_file(file, bytes, reason, sizeof reason)) {
        report(kVerb, "%s: %s", file, reason);
        return names_nothing_readable(file) ? kBadArguments : kFailed;
    }
    if (const char* format = load::other_image_format(bytes)) {
        report(kVerb, "%s: a file in %s format, not PNG; convert it on the way in: convert %s png:- | MODE13 load -", file,
               format, strcmp(file, "-") == 0 ? "FILE" : file);
        return kFailed;
    }
    load::Rgba8Image photo;
    switch (load::decode(bytes, picture, photo, reason, sizeof reason)) {
        case load::Kind::Indexed:
            return kDone;
        case load::Kind::Broken:
            report(kVerb, "%s: %s", file, reason);
            return kFailed;
        case load::Kind::Photo:
            break;
    }
    bytes = {};
    std::vector<uint8_t> screen;
    quantize::Placement placement;
    if (!quantize::scale_to_screen(photo, screen, placement, reason, sizeof reason) ||
        !quantize::reduce(screen, placement, dither, picture, reason, sizeof reason)) {
        report(kVerb, "%s: %s", file, reason);
        return kFailed;
    }
    return kDone;
}

// Puts the picture into the adapter, with the asynchronous signals held
// so that a call ends either before the adapter is touched or after the
// whole picture is in.
int store(const char* chosen, const picture::Picture& picture) {
    const platform::InterruptsHeld held;
    adapter::Drawing drawing;
    int status = kDone;
    if (const kit::Result opened = adapter::open_for_drawing("MODE13 load", chosen, drawing); !opened) {
        status = adapter_unusable(kVerb, drawing.path, opened);
    } else {
        memcpy(drawing.window(), picture.pixels, picture::kPixels);
        memset(drawing.window() + picture::kPixels, 0, adapter::kWindowSize - picture::kPixels);
        memcpy(drawing.dac(), picture.dac, adapter::kDacSize);
        adapter::end_if_cut_short(drawing);
    }
    return status;
}

}  // namespace

int load_verb(int count, char** arguments) {
    const char* chosen = nullptr;
    bool no_dither = false;
    Options options(kVerb, kOptions, help);
    options.bind(no_dither, chosen);
    std::vector<char*> operands;
    if (const int status = options.read(count, arguments, 1, operands); status != Options::kRead) return status;
    if (operands.empty()) return bad_arguments(kVerb, "no FILE.png to load");

    static picture::Picture picture;
    if (const int status = picture_from(operands[0], !no_dither, picture); status != kDone) return status;
    return store(chosen, picture);
}

}  // namespace mode13
