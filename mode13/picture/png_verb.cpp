// MODE13 png: the visible picture into a PNG file.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "mode13/files/checked_io.hpp"
#include "mode13/files/owned.hpp"
#include "mode13/picture/png_file.hpp"
#include "mode13/verb/options.hpp"
#include "mode13/verb/verbs.hpp"

namespace mode13 {

namespace {

constexpr OptionRow kOptions[] = {
    {"scale", OptionKind::Number, "N", 1, picture::kMostScale, "enlarge every pixel to N x N (1 to 16)"},
    {"aspect", OptionKind::Flag, nullptr, 0, 0,
     "4:3 as a monitor showed it: every pixel 5 wide and\n6 tall, 1600 x 1200 (5N x 6N with --scale N)"},
    kAdapterOption,
};

constexpr const char* kAbout =
    "Writes the visible 320 x 200 picture as an 8-bit paletted PNG: every\n"
    "pixel keeps its colour number and the palette holds all 256 DAC entries\n"
    "widened to 8 bits. The same adapter always gives the same bytes.\n";

constexpr const char* kFiles =
    "An existing FILE is replaced whole and keeps its mode; a failed or\n"
    "interrupted write leaves it as it was. A symbolic link stays and the\n"
    "file it names is replaced, but as the kernel's protected_symlinks rule\n"
    "says, another user's link in a sticky folder that everyone may write\n"
    "(/tmp) is not followed. A read-only file is left alone. A FIFO or device\n"
    "is written straight. \"-\" is standard output, unless that is a terminal\n"
    "or the adapter. The adapter is only read.\n";

std::string help() {
    return usage_line("usage: ", "png", kOptions, "FILE", "") + "\n" + kAbout + "\n" + option_list(kOptions) + "\n" +
           kFiles;
}

// Shows the share of rows done on standard error, once the encoding has
// taken longer than a moment and only when standard error is a terminal.
class TerminalProgress : public picture::RowProgress {
  public:
    explicit TerminalProgress(const char* file) : shown_(isatty(STDERR_FILENO)) {
        shown(file, file_);
        clock_gettime(CLOCK_MONOTONIC, &start_);
    }
    ~TerminalProgress() {
        if (percent_ >= 0) fputs("\r\033[K", stderr);
    }
    void rows_done(unsigned done, unsigned total) override {
        if (!shown_) return;
        const int percent = static_cast<int>(100ull * done / total);
        if (percent == percent_) return;
        if (percent_ < 0) {
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            const double seconds =
                static_cast<double>(now.tv_sec - start_.tv_sec) + (now.tv_nsec - start_.tv_nsec) / 1e9;
            if (seconds < 0.5) return;
        }
        percent_ = percent;
        fprintf(stderr, "\rMODE13 png: writing %s ... %d%%", file_, percent);
        fflush(stderr);
    }

  private:
    char file_[1024];  // its controls shown
    bool shown_;
    int percent_ = -1;
    timespec start_;
};

// Whether `file` ("-": standard output) is a terminal, which a PNG's bytes
// would only garble.
// The name is followed as the write follows it, so that a link the write
// would refuse leads to no device being opened here either.
bool is_terminal(const char* file) {
    if (strcmp(file, "-") == 0) return isatty(STDOUT_FILENO);
    files::Target target;
    files::Refusal refusal;
    if (!files::find_target(file, target, refusal) || !target.exists || !S_ISCHR(target.st.st_mode)) return false;
    const files::Fd fd(
        openat(target.folder.get(), target.name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    return fd && isatty(fd.get());
}

// The endings of other image formats' files. A PNG's bytes under such a
// name open as garbage or not at all in the programs that go by the name.
constexpr const char* kOtherImageEndings[] = {"jpg",  "jpeg", "jpe",  "jfif", "gif", "bmp", "tif", "tiff",
                                              "webp", "avif", "heic", "heif", "jxl", "jp2", "tga", "ico",
                                              "pcx",  "ppm",  "pgm",  "pbm",  "pnm", "xpm", "qoi", "svg"};

// The ending of `file` when it is another image format's, or nullptr.
const char* other_image_ending(const char* file) {
    const char* slash = strrchr(file, '/');
    const char* dot = strrchr(slash ? slash + 1 : file, '.');
    if (!dot) return nullptr;
    for (const char* ending : kOtherImageEndings)
        if (strcasecmp(dot + 1, ending) == 0) return dot + 1;
    return nullptr;
}

// Whether `file` ("-": standard output, as redirected) is the adapter.
bool same_file(const char* file, const char* adapter_path) {
    struct stat sa, sb;
    const bool found = strcmp(file, "-") == 0 ? fstat(STDOUT_FILENO, &sa) == 0 : stat(file, &sa) == 0;
    return found && stat(adapter_path, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

int read_for_png(const char* verb, const char* file, const char* chosen, picture::Picture& picture) {
    if (*file == '\0') return bad_arguments(verb, "the FILE name is empty");
    if (const char* ending = other_image_ending(file)) {
        report(verb,
               "%s: MODE13 %s writes PNG, not .%s; name the file .png, or convert the PNG: "
               "MODE13 %s - | convert png:- %s",
               file, verb, ending, verb, file);
        return kBadArguments;
    }
    if (is_terminal(file)) {
        report(verb, "not writing a PNG to a terminal; give a file name or redirect");
        return kBadArguments;
    }
    char path[kPathSize];
    if (const int status = load_adapter(verb, chosen, path, picture); status != kDone) return status;
    if (same_file(file, path)) {
        if (strcmp(file, "-") == 0)
            report(verb, "standard output is the adapter itself; choose another file for the PNG");
        else
            report(verb, "%s is the adapter itself; choose another file for the PNG", file);
        return kBadArguments;
    }
    return kDone;
}

int png_verb(int count, char** arguments) {
    constexpr const char* verb = "png";
    const char* chosen = nullptr;
    unsigned scale = 1;
    bool aspect = false;
    Options options(verb, kOptions, help);
    options.bind(scale, aspect, chosen);
    std::vector<char*> operands;
    if (const int status = options.read(count, arguments, 1, operands); status != Options::kRead) return status;
    if (operands.empty()) return bad_arguments(verb, "no FILE to write the PNG into");
    const char* file = operands[0];
    static picture::Picture picture;
    if (const int status = read_for_png(verb, file, chosen, picture); status != kDone) return status;

    const picture::Enlargement enlargement = picture::enlargement_of(scale, aspect);
    std::vector<uint8_t> png;
    kit::Result written;
    {
        TerminalProgress progress(file);
        written = picture::encode_png(picture, enlargement, png, &progress);
    }
    if (written) written = picture::write_replacing(file, png);
    if (!written) {
        report(verb, "%s: %s", file, written.text());
        return kFailed;
    }
    return kDone;
}

}  // namespace mode13
