// MODE13 show: a preview of the picture in the terminal, for a remote shell
// where no window can open.
#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "mode13/verb/options.hpp"
#include "mode13/verb/verbs.hpp"

namespace mode13 {

namespace {

constexpr unsigned kMaxColumns = picture::kWidth;

// What --colour and --plain choose; the default is the terminal's colours.
enum Mode { kAutomatic, kColour, kPlain };

constexpr OptionRow kOptions[] = {
    {"width", OptionKind::Number, "COLUMNS", 1, kMaxColumns,
     "the preview's width in characters (1 to 320); by\ndefault what fits the terminal, or COLUMNS, or 80"},
    {"colours", OptionKind::Text, "=24|256|16|none", 0, 0,
     "these colours, also into a pipe or a file; none is\nplain characters (--colors is the same)"},
    {"colors", OptionKind::Text, nullptr, 0, 0, nullptr, InUsage::No},
    {"colour", OptionKind::Choice, nullptr, kColour, 0, "the same as --colours=24 and --colours=none", InUsage::No,
     "--colour, --plain"},
    {"color", OptionKind::Choice, nullptr, kColour, 0, nullptr, InUsage::No},
    {"plain", OptionKind::Choice, nullptr, kPlain, 0, nullptr, InUsage::No},
    kAdapterOption,
};

constexpr const char* kAbout =
    "Draws the picture in the terminal in 4:3, as large as fits its width\n"
    "and its height less a line for the prompt. Every character cell shows\n"
    "two pixels one above the other with the half-block character, and every\n"
    "pixel of the preview has the average colour of the picture pixels it\n"
    "covers, or the nearest of the terminal's colours.\n"
    "\n"
    "The colours are what the terminal shows, as terminal programs tell:\n"
    "24-bit when COLORTERM is truecolor or 24bit (or TERM ends in -direct),\n"
    "256 when TERM names a 256-colour terminal, none on a VT100, VT220 and\n"
    "their like, 16 on any other. The Linux console (TERM=linux) shows 16\n"
    "colours in front and 8 behind, so there a cell is the upper or lower\n"
    "half block or a full block, whichever shows its two pixels best. Where\n"
    "the locale is not UTF-8, a cell is a space in the colour of both its\n"
    "pixels instead of a half block.\n"
    "\n"
    "When standard output is not a terminal, or the terminal shows no colour\n"
    "(TERM unset, dumb or a VT100's, or NO_COLOR set), the picture comes as\n"
    "plain characters from \" \" (dark) to \"@\" (bright), and a note on\n"
    "standard error says so.\n";

std::string help() {
    return usage_line("usage: ", "show", kOptions, "", "") + "\n" + kAbout + "\n" + option_list(kOptions);
}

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

enum class Colours { None, Sixteen, Palette256, Direct };

// What the terminal shows: the colours, whether the background may take
// the bright eight of the sixteen, and whether a cell can hold the half
// block (a UTF-8 locale).
struct Terminal {
    Colours colours;
    bool bright_background;
    bool half_block;
};

// The sixteen colours of the classic terminal palette (the VGA text
// colours, which the Linux console shows), in the order of SGR 30-37 and
// 90-97.
constexpr picture::Rgb kSixteen[16] = {
    {0, 0, 0},     {170, 0, 0},     {0, 170, 0},    {170, 85, 0},    {0, 0, 170},   {170, 0, 170},
    {0, 170, 170}, {170, 170, 170}, {85, 85, 85},   {255, 85, 85},   {85, 255, 85}, {255, 255, 85},
    {85, 85, 255}, {255, 85, 255},  {85, 255, 255}, {255, 255, 255},
};

// The levels of the 6 x 6 x 6 colour cube (entries 16 to 231 of a
// 256-colour terminal) and of its 24 greys (232 to 255: 8, 18, ... 238).
constexpr uint8_t kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

unsigned distance(picture::Rgb a, picture::Rgb b) {
    const int r = a.red - b.red, g = a.green - b.green, bl = a.blue - b.blue;
    return static_cast<unsigned>(r * r + g * g + bl * bl);
}

// The nearest of the first `count` of the sixteen colours.
unsigned nearest_of_sixteen(picture::Rgb colour, unsigned count) {
    unsigned best = 0;
    for (unsigned i = 1; i < count; ++i)
        if (distance(colour, kSixteen[i]) < distance(colour, kSixteen[best])) best = i;
    return best;
}

// The nearest entry from 16 to 255 of a 256-colour terminal; the first
// sixteen are left out, as every terminal sets them differently.
unsigned nearest_of_256(picture::Rgb colour) {
    auto level = [](uint8_t v) {
        unsigned best = 0;
        for (unsigned i = 1; i < 6; ++i)
            if (abs(v - kCubeLevels[i]) < abs(v - kCubeLevels[best])) best = i;
        return best;
    };
    const unsigned r = level(colour.red), g = level(colour.green), b = level(colour.blue);
    const picture::Rgb cube{kCubeLevels[r], kCubeLevels[g], kCubeLevels[b]};
    const unsigned mean = (colour.red + colour.green + colour.blue) / 3u;
    const unsigned step = mean < 8 ? 0 : mean >= 238 ? 23 : ((mean - 8) * 2 + 10) / 20;
    const uint8_t grey_level = static_cast<uint8_t>(8 + 10 * step);
    const picture::Rgb grey{grey_level, grey_level, grey_level};
    return distance(colour, grey) < distance(colour, cube) ? 232 + step : 16 + 36 * r + 6 * g + b;
}

// The escape that sets the foreground (or the background) to `colour`.
void set_colour(const Terminal& terminal, bool background, picture::Rgb colour) {
    switch (terminal.colours) {
        case Colours::Direct:
            printf("\033[%c8;2;%u;%u;%um", background ? '4' : '3', colour.red, colour.green, colour.blue);
            break;
        case Colours::Palette256: printf("\033[%c8;5;%um", background ? '4' : '3', nearest_of_256(colour)); break;
        case Colours::Sixteen: {
            const unsigned n = nearest_of_sixteen(colour, background && !terminal.bright_background ? 8 : 16);
            printf("\033[%um", (background ? 40 : 30) + (n < 8 ? n : n - 8 + 60));
            break;
        }
        case Colours::None: break;
    }
}

// What a cell shows: a colour as the terminal shows it, so that runs of one
// colour need one escape.
picture::Rgb as_shown(const Terminal& terminal, bool background, picture::Rgb colour) {
    switch (terminal.colours) {
        case Colours::Palette256: {
            const unsigned n = nearest_of_256(colour);
            if (n >= 232) {
                const uint8_t grey = static_cast<uint8_t>(8 + 10 * (n - 232));
                return picture::Rgb{grey, grey, grey};
            }
            return picture::Rgb{kCubeLevels[(n - 16) / 36], kCubeLevels[(n - 16) / 6 % 6], kCubeLevels[(n - 16) % 6]};
        }
        case Colours::Sixteen:
            return kSixteen[nearest_of_sixteen(colour, background && !terminal.bright_background ? 8 : 16)];
        default: return colour;
    }
}

// One character cell of colour: its glyph, the foreground and, unless the
// glyph covers the whole cell, the background.
struct Cell {
    const char* glyph;
    picture::Rgb front, back;
    bool has_back;
};

constexpr const char kUpperHalf[] = "\u2580", kLowerHalf[] = "\u2584", kFullBlock[] = "\u2588";

// The cell that shows `top` above `bottom`. Where the background has only
// the dark eight of the sixteen colours (the Linux console), the upper half
// block alone would draw a flat bright area striped, its lower half always
// darker: there a cell whose two pixels show alike is a full block, and
// otherwise the upper or lower half block, whichever shows both best.
Cell cell_of(const Terminal& terminal, picture::Rgb top, picture::Rgb bottom) {
    if (terminal.colours != Colours::Sixteen || terminal.bright_background)
        return Cell{kUpperHalf, as_shown(terminal, false, top), as_shown(terminal, true, bottom), true};
    const picture::Rgb top_front = kSixteen[nearest_of_sixteen(top, 16)];
    const picture::Rgb bottom_front = kSixteen[nearest_of_sixteen(bottom, 16)];
    if (same(top_front, bottom_front)) return Cell{kFullBlock, top_front, {}, false};
    const picture::Rgb top_back = kSixteen[nearest_of_sixteen(top, 8)];
    const picture::Rgb bottom_back = kSixteen[nearest_of_sixteen(bottom, 8)];
    if (distance(top, top_front) + distance(bottom, bottom_back) <=
        distance(top, top_back) + distance(bottom, bottom_front))
        return Cell{kUpperHalf, top_front, bottom_back, true};
    return Cell{kLowerHalf, bottom_front, top_back, true};
}

// Character rows for `columns` cells across: a 4:3 picture of half-cell
// pixels, which are about square.
unsigned rows_for(unsigned columns) {
    const unsigned rows = (columns * 3 + 4) / 8;
    return rows ? rows : 1;
}

void draw(const picture::Picture& picture, unsigned columns, const Terminal& terminal) {
    const unsigned rows = rows_for(columns);
    const bool colour = terminal.colours != Colours::None;
    for (unsigned row = 0; row < rows; ++row) {
        const Span top = span_of(2 * row, 2 * rows, picture::kHeight);
        const Span bottom = span_of(2 * row + 1, 2 * rows, picture::kHeight);
        picture::Rgb last_front{}, last_back{};
        bool back_set = false;  // in this row
        for (unsigned column = 0; column < columns; ++column) {
            const Span across = span_of(column, columns, picture::kWidth);
            Sum upper, lower;
            add_box(picture, across, top, upper);
            add_box(picture, across, bottom, lower);
            Sum cell = upper;
            cell.red += lower.red;
            cell.green += lower.green;
            cell.blue += lower.blue;
            cell.count += lower.count;
            if (colour && terminal.half_block) {
                const Cell shown = cell_of(terminal, upper.average(), lower.average());
                if (column == 0 || !same(shown.front, last_front)) set_colour(terminal, false, shown.front);
                if (shown.has_back && (!back_set || !same(shown.back, last_back))) {
                    set_colour(terminal, true, shown.back);
                    last_back = shown.back;
                    back_set = true;
                }
                fputs(shown.glyph, stdout);
                last_front = shown.front;
            } else if (colour) {
                // A space in the background colour: both pixels of the cell in one.
                const picture::Rgb b = as_shown(terminal, true, cell.average());
                if (!back_set || !same(b, last_back)) set_colour(terminal, true, b);
                putchar(' ');
                last_back = b;
                back_set = true;
            } else {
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

bool is_set(const char* name) {
    const char* value = getenv(name);
    return value && *value;
}

bool ends_with(const char* text, const char* ending) {
    const size_t length = strlen(text), end = strlen(ending);
    return length >= end && strcmp(text + length - end, ending) == 0;
}

// Terminals that show no colour at all: the DEC terminals and their like.
bool is_monochrome(const char* term) {
    if (strstr(term, "color") || strstr(term, "colour")) return false;
    for (const char* name : {"vt", "dumb"})
        if (strncmp(term, name, strlen(name)) == 0) return true;
    return ends_with(term, "-m") || ends_with(term, "-mono");
}

// The colours that the terminal shows, as COLORTERM and TERM tell; None
// with the reason in `why` when it shows none.
Colours colours_of_terminal(const char*& why) {
    why = nullptr;
    if (!isatty(STDOUT_FILENO))
        why = "standard output is not a terminal";
    else if (is_set("NO_COLOR"))
        why = "NO_COLOR is set";
    else if (!is_set("TERM"))
        why = "TERM is not set";
    if (why) return Colours::None;
    const char* term = getenv("TERM");
    const char* colorterm = getenv("COLORTERM");
    if (colorterm && (strcmp(colorterm, "truecolor") == 0 || strcmp(colorterm, "24bit") == 0)) return Colours::Direct;
    if (ends_with(term, "-direct")) return Colours::Direct;
    if (strstr(term, "256col")) return Colours::Palette256;
    if (is_monochrome(term)) {
        static char reason[128];
        snprintf(reason, sizeof reason, "the terminal (TERM=%.60s) shows no colour", term);
        why = reason;
        return Colours::None;
    }
    return Colours::Sixteen;
}

// Whether the locale's characters are UTF-8, which the half block needs.
// A locale that this machine lacks (as over ssh from another) still says
// so in its name.
bool locale_is_utf8() {
    if (setlocale(LC_CTYPE, "")) return strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (!name && is_set(variable)) name = getenv(variable);
    return name && (strcasestr(name, ".utf-8") || strcasestr(name, ".utf8"));
}

}  // namespace

int show_verb(int count, char** arguments) {
    constexpr const char* verb = "show";
    const char* chosen = nullptr;
    const char* colours_given = nullptr;
    unsigned columns = 0;
    int mode = kAutomatic;
    Options options(verb, kOptions, help);
    options.bind(columns, colours_given, colours_given, mode, mode, mode, chosen);
    std::vector<char*> operands;
    if (const int status = options.read(count, arguments, 0, operands); status != Options::kRead) return status;
    Colours colours = mode == kColour ? Colours::Direct : Colours::None;
    if (colours_given) {
        constexpr struct {
            const char* name;
            Colours colours;
        } kChoices[] = {
            {"24", Colours::Direct}, {"256", Colours::Palette256}, {"16", Colours::Sixteen}, {"none", Colours::None}};
        bool known = false;
        for (const auto& choice : kChoices)
            if (strcmp(colours_given, choice.name) == 0) {
                colours = choice.colours;
                known = true;
            }
        if (!known) return bad_arguments(verb, "--colours takes 24, 256, 16 or none, not \"%s\"", colours_given);
        if (mode != kAutomatic)
            return bad_arguments(verb, "--colours and --%s both choose the colours",
                                 mode == kColour ? "colour" : "plain");
        mode = kColour;
    }

    char path[kPathSize];
    static picture::Picture picture;
    if (const int status = load_adapter(verb, chosen, path, picture); status != kDone) return status;

    if (mode == kAutomatic) {
        const char* why = nullptr;
        colours = colours_of_terminal(why);
        if (why) report(verb, "%s: plain characters, no colour (--colours chooses them)", why);
    }
    const char* term = getenv("TERM");
    const Terminal terminal{colours, !(term && strcmp(term, "linux") == 0), locale_is_utf8()};
    draw(picture, columns ? columns : default_columns(), terminal);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        report(verb, "cannot write the preview");
        return kFailed;
    }
    return kDone;
}

}  // namespace mode13
