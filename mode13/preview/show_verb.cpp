// MODE13 show: a preview of the picture in the terminal, for a remote shell
// where no window can open.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "mode13/command/options.hpp"
#include "mode13/command/verbs.hpp"

namespace mode13 {

namespace {

constexpr const char* kHelp =
    "usage: MODE13 show [--width COLUMNS] [--colour | --plain] [--adapter ADAPTER]\n"
    "\n"
    "Draws the picture in the terminal in 4:3, as large as fits its width\n"
    "and its height less a line for the prompt. Every character cell shows\n"
    "two pixels one above the other with the half-block character in 24-bit\n"
    "colour; every pixel of the preview has the average colour of the\n"
    "picture pixels it covers.\n"
    "\n"
    "When standard output is not a terminal, or the terminal shows no colour\n"
    "(TERM unset or dumb, or NO_COLOR set), the picture comes as plain\n"
    "characters from \" \" (dark) to \"@\" (bright), and a note on standard\n"
    "error says so.\n"
    "\n"
    "  --width COLUMNS    the preview's width in characters (1 to 320); by\n"
    "                     default what fits the terminal, or COLUMNS, or 80\n"
    "  --colour           24-bit colour even into a pipe or a file\n"
    "  --plain            plain characters even on a colour terminal\n"
    "  --adapter ADAPTER  read this adapter file instead of the tools' one\n";

constexpr unsigned kMaxColumns = picture::kWidth;
constexpr unsigned kDefaultColumns = 80;
constexpr char kBrightnessRamp[] = " .:-=+*#%@";
constexpr unsigned kRampSteps = sizeof kBrightnessRamp - 1;
static_assert(kRampSteps == 10, "ten steps of brightness");

struct Sum {
    unsigned long red = 0, green = 0, blue = 0, count = 0;
    picture::Rgb average() const {
        return picture::Rgb{static_cast<uint8_t>((red + count / 2) / count),
                            static_cast<uint8_t>((green + count / 2) / count),
                            static_cast<uint8_t>((blue + count / 2) / count)};
    }
};

// Picture pixels from `index` * `size` / `parts` up to the next part's
// start, at least one.
struct Span {
    unsigned first, end;
};
Span span_of(unsigned index, unsigned parts, unsigned size) {
    const unsigned first = index * size / parts;
    const unsigned end = (index + 1) * size / parts;
    return Span{first, end > first ? end : first + 1};
}

void add_box(const picture::Picture& picture, Span columns, Span rows, Sum& sum) {
    for (unsigned y = rows.first; y < rows.end; ++y)
        for (unsigned x = columns.first; x < columns.end; ++x) {
            const picture::Rgb c = picture::colour_of(picture, picture.pixels[y * picture::kWidth + x]);
            sum.red += c.red;
            sum.green += c.green;
            sum.blue += c.blue;
            ++sum.count;
        }
}

bool same(picture::Rgb a, picture::Rgb b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

// Character rows for `columns` cells across: a 4:3 picture of half-cell
// pixels, which are about square.
unsigned rows_for(unsigned columns) {
    const unsigned rows = (columns * 3 + 4) / 8;
    return rows ? rows : 1;
}

void draw(const picture::Picture& picture, unsigned columns, bool colour) {
    const unsigned rows = rows_for(columns);
    for (unsigned row = 0; row < rows; ++row) {
        const Span top = span_of(2 * row, 2 * rows, picture::kHeight);
        const Span bottom = span_of(2 * row + 1, 2 * rows, picture::kHeight);
        picture::Rgb last_top{}, last_bottom{};
        for (unsigned column = 0; column < columns; ++column) {
            const Span across = span_of(column, columns, picture::kWidth);
            Sum upper, lower;
            add_box(picture, across, top, upper);
            add_box(picture, across, bottom, lower);
            if (colour) {
                const picture::Rgb t = upper.average(), b = lower.average();
                if (column == 0 || !same(t, last_top)) printf("\033[38;2;%u;%u;%um", t.red, t.green, t.blue);
                if (column == 0 || !same(b, last_bottom)) printf("\033[48;2;%u;%u;%um", b.red, b.green, b.blue);
                fputs("\u2580", stdout);
                last_top = t;
                last_bottom = b;
            } else {
                Sum cell = upper;
                cell.red += lower.red;
                cell.green += lower.green;
                cell.blue += lower.blue;
                cell.count += lower.count;
                const picture::Rgb c = cell.average();
                const unsigned luma = (2126u * c.red + 7152u * c.green + 722u * c.blue + 5000u) / 10000u;
                putchar(kBrightnessRamp[luma * kRampSteps / 256]);
            }
        }
        fputs(colour ? "\033[0m\n" : "\n", stdout);
    }
}

// The preview's width: the terminal's, narrowed until the preview and a
// line for the prompt fit its height; without a terminal COLUMNS, or 80.
unsigned default_columns() {
    winsize size;
    if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        unsigned columns = size.ws_col < kMaxColumns ? size.ws_col : kMaxColumns;
        const unsigned room = size.ws_row > 1 ? size.ws_row - 1u : 1u;
        while (columns > 1 && rows_for(columns) > room) --columns;
        return columns;
    }
    if (const char* text = getenv("COLUMNS")) {
        const long given = strtol(text, nullptr, 10);
        if (given > 0) return given < static_cast<long>(kMaxColumns) ? static_cast<unsigned>(given) : kMaxColumns;
    }
    return kDefaultColumns;
}

// Why colour cannot be shown on standard output, or nullptr when it can.
const char* why_no_colour() {
    if (!isatty(STDOUT_FILENO)) return "standard output is not a terminal";
    const char* no_colour = getenv("NO_COLOR");
    if (no_colour && *no_colour) return "NO_COLOR is set";
    const char* term = getenv("TERM");
    if (!term || !*term) return "TERM is not set";
    if (strcmp(term, "dumb") == 0) return "the terminal (TERM=dumb) shows no colour";
    return nullptr;
}

}  // namespace

int show_verb(int count, char** arguments) {
    constexpr const char* verb = "show";
    const char* chosen = nullptr;
    unsigned columns = 0;
    enum Mode { kAutomatic, kColour, kPlain };
    int mode = kAutomatic;
    Options options(verb, kHelp);
    options.number("width", 1, kMaxColumns, columns).text("adapter", chosen);
    options.choice("colour", mode, kColour).choice("color", mode, kColour).choice("plain", mode, kPlain);
    std::vector<char*> operands;
    if (const int status = options.read(count, arguments, 0, operands); status != Options::kRead) return status;

    char path[kPathSize];
    static picture::Picture picture;
    if (const int status = load_adapter(verb, chosen, path, picture); status != kDone) return status;

    bool colour = mode == kColour;
    if (mode == kAutomatic) {
        const char* reason = why_no_colour();
        colour = !reason;
        if (reason) report(verb, "%s: plain characters, no colour (--colour forces colour)", reason);
    }
    draw(picture, columns ? columns : default_columns(), colour);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        report(verb, "cannot write the preview");
        return kFailed;
    }
    return kDone;
}

}  // namespace mode13
