// MODE13 load: a picture file into the adapter. A picture that MODE13 png wrote
// comes back exactly; a photo is scaled as a monitor shows mode 13h and
// reduced to 256 colours.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "mode13/photo/decode.hpp"
#include "mode13/photo/input.hpp"
#include "mode13/photo/memory.hpp"
#include "mode13/photo/quantize.hpp"
#include "mode13/verb/options.hpp"
#include "mode13/verb/verbs.hpp"
#include "platform/host/adapter.hpp"
#include "platform/platform.hpp"

namespace mode13 {

namespace {

constexpr const char* kVerb = "load";

constexpr OptionRow kOptions[] = {
    {"no-dither", OptionKind::Flag, nullptr, 0, 0, "map every pixel to its nearest colour, without\ndithering"},
    adapter_option("set this adapter file instead of the tools' one"),
};

constexpr const char* kAbout =
    "Sets display memory and the DAC from a picture file (\"-\" reads\n"
    "standard input): PNG, JPEG (turned as its Exif orientation says), GIF\n"
    "(the first frame), BMP, PCX, Targa or binary PNM, told by what the file\n"
    "holds. A picture that MODE13 png wrote, at any --scale and with or\n"
    "without --aspect, comes back exactly, and so do the colour numbers and\n"
    "palette of any other 320 x 200 paletted PNG, 256-colour BMP, PCX or GIF,\n"
    "as DOS paint programs saved them. So does a screenshot of a mode 13h\n"
    "screen from any other program: at most 256 colours at 320 x 200,\n"
    "enlarged by a whole factor, or at 4:3 (320N x 240N) with pixels\n"
    "repeated; its colours become the DAC. Any other picture is scaled as a\n"
    "4:3 monitor shows mode 13h, with black bars when its shape is not 4:3,\n"
    "and reduced to 256 colours of the DAC's 6 bits, dithered. Colours are\n"
    "converted as a PNG's gAMA, sRGB and cHRM chunks say (a gAMA of 1/2.2\n"
    "counts as sRGB); without them, and in the other formats, they are sRGB.\n"
    "Display memory behind the picture (offsets 64000 to 65535) becomes 0.\n";

constexpr const char* kChecks =
    "The adapter is created when it is missing. The whole file is read and\n"
    "checked first: a file in no format that load reads, damaged (a PNG chunk\n"
    "that fails its CRC) or cut short, or a picture too large for the memory\n"
    "there is, leaves the adapter as it was. The colours are reduced on one\n"
    "thread, unless OMP_NUM_THREADS asks for more.\n";

std::string help() {
    return usage_line("usage: ", kVerb, kOptions, "FILE", "") + "\n" + kAbout + "\n" + option_list(kOptions) + "\n" +
           kChecks;
}

// Whether `file` names nothing that can be read: missing, closed to the
// caller or a folder, which every verb counts as a bad argument.
bool names_nothing_readable(const char* file) {
    struct stat st;
    return strcmp(file, "-") != 0 && (access(file, R_OK) != 0 || (stat(file, &st) == 0 && S_ISDIR(st.st_mode)));
}

// The file being loaded, for the one message that cannot wait for a
// failure to come back: libimagequant running out of memory.
const char* file_being_loaded = "";

// The one place where load ends the process instead of returning a
// failure. libimagequant does not check some of the allocations it makes
// through the allocator it is handed, so one that fails cannot be answered
// with a null pointer, and it cannot be unwound either: a longjmp or an
// exception through its C frames (and its OpenMP threads) would leave its
// objects half made for their destroy functions. So the call ends here,
// with the message and status a returned failure would have had; the
// adapter is not touched yet.
[[noreturn]] void out_of_memory_in_reduction() {
    report(kVerb, "%s: %s", file_being_loaded, photo::no_memory_for("reducing the colours").text());
    _exit(kFailed);
}

// Builds the picture from the picture file.
kit::Result picture_from(const char* file, bool dither, picture::Picture& picture) {
    std::vector<uint8_t> bytes;
    if (kit::Result read = photo::read_file(file, bytes); !read) return read;
    photo::Kind kind;
    photo::Rgba8Image photo;
    if (kit::Result decoded = photo::decode(bytes, kind, picture, photo); !decoded) return decoded;
    if (kind == photo::Kind::Indexed) return {};
    bytes = {};
    std::vector<uint8_t> screen;
    quantize::Placement placement;
    if (kit::Result scaled = quantize::scale_to_screen(photo, screen, placement); !scaled) return scaled;
    file_being_loaded = file;
    return quantize::reduce(screen, placement, dither, picture, out_of_memory_in_reduction);
}

// `text` as one word of a shell's command line: as it is when it holds
// nothing the shell would take apart, otherwise in single quotes.
std::string shell_word(const char* text) {
    std::string word(text);
    if (!word.empty() &&
        word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./+-:,@%") ==
            std::string::npos)
        return word;
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// How to load a file in a format that load does not read: converted on
// the way in, with the options that were given.
std::string convert_hint(const char* file, bool no_dither, const char* chosen) {
    std::string hint = "convert it on the way in: convert " +
                       (strcmp(file, "-") == 0 ? std::string("FILE") : shell_word(file)) + " png:- | MODE13 load -";
    if (no_dither) hint += " --no-dither";
    if (chosen) hint += " --adapter " + shell_word(chosen);
    return hint;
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
    if (operands.empty()) return bad_arguments(kVerb, "no picture FILE to load");

    static picture::Picture picture;
    const char* file = operands[0];
    kit::Result failure;
    // The large buffers are made so that running out is a failure; any
    // other allocation that fails (a small one of the C++ library's) ends
    // the picture here, before the adapter is touched.
    try {
        failure = picture_from(file, !no_dither, picture);
    } catch (const std::bad_alloc&) {
        failure = photo::no_memory_for("loading the picture");
    }
    if (failure.code() == kit::Code::Unsupported) {
        report(kVerb, "%s: %s; %s", file, failure.text(), convert_hint(file, no_dither, chosen).c_str());
        return kFailed;
    }
    if (!failure) {
        report(kVerb, "%s: %s", file, failure.text());
        return names_nothing_readable(file) ? kBadArguments : kFailed;
    }
    return store(chosen, picture);
}

}  // namespace mode13
