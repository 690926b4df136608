// MODE13 palette: the 256 DAC entries as a 16 x 16 swatch in a PNG file.
// Row r, column c is entry 16r + c, and each square carries its number.
#include <vector>

#include "mode13/picture/png_file.hpp"
#include "mode13/verb/options.hpp"
#include "mode13/verb/verbs.hpp"

namespace mode13 {

namespace {

constexpr const char* kVerb = "palette";

constexpr OptionRow kOptions[] = {kAdapterOption};

constexpr const char* kAbout =
    "Writes the 256 DAC entries as a 16 x 16 swatch into a PNG file: row r,\n"
    "column c is entry 16r + c, and each square carries its number. The\n"
    "colours are the DAC's 6 bits widened to 8, as MODE13 png writes them.\n";

constexpr const char* kFiles =
    "An existing FILE is replaced whole; \"-\" writes to standard output. The\n"
    "adapter is only read.\n";

std::string help() {
    return usage_line("usage: ", kVerb, kOptions, "FILE", "") + "\n" + kAbout + "\n" + option_list(kOptions) + "\n" +
           kFiles;
}

constexpr unsigned kEntriesPerRow = 16;
constexpr unsigned kSquare = 32;  // pixels per side of an entry's square
constexpr unsigned kLine = 1;     // the separators between the squares
constexpr unsigned kSide = kEntriesPerRow * kSquare + (kEntriesPerRow + 1) * kLine;
constexpr uint8_t kSeparator = 128;

// Digits of 3 x 5 dots, the top row in the highest three bits.
constexpr uint16_t kDigits[10] = {
    0b111'101'101'101'111, 0b010'110'010'010'111, 0b111'001'111'100'111, 0b111'001'111'001'111, 0b101'101'111'001'001,
    0b111'100'111'001'111, 0b111'100'111'101'111, 0b111'001'001'001'001, 0b111'101'111'101'111, 0b111'101'111'001'111,
};
constexpr unsigned kDot = 2;     // pixels per side of a digit's dot
constexpr unsigned kMargin = 3;  // from the square's top left corner to its number
static_assert(kMargin + 5 * kDot < kSquare / 2 && kMargin + (3 * 4 - 1) * kDot < kSquare,
              "the number stays in its square's top left, clear of its centre");

using Rgb = picture::Rgb;

// The square's top left pixel for entry `index`.
unsigned square_left(unsigned index) { return kLine + (index % kEntriesPerRow) * (kSquare + kLine); }
unsigned square_top(unsigned index) { return kLine + (index / kEntriesPerRow) * (kSquare + kLine); }

void fill(std::vector<uint8_t>& image, unsigned left, unsigned top, unsigned width, unsigned height, Rgb colour) {
    for (unsigned y = top; y < top + height; ++y)
        for (unsigned x = left; x < left + width; ++x) {
            uint8_t* pixel = &image[(size_t{y} * kSide + x) * 3];
            pixel[0] = colour.red;
            pixel[1] = colour.green;
            pixel[2] = colour.blue;
        }
}

// The entry's number, in black on light colours and white on dark ones.
void label(std::vector<uint8_t>& image, unsigned index, Rgb background) {
    const unsigned brightness = 299u * background.red + 587u * background.green + 114u * background.blue;
    const Rgb ink = brightness >= 128000u ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
    const char digits[4] = {static_cast<char>('0' + index / 100), static_cast<char>('0' + index / 10 % 10),
                            static_cast<char>('0' + index % 10), 0};
    const char* shown = index >= 100 ? digits : index >= 10 ? digits + 1 : digits + 2;
    unsigned left = square_left(index) + kMargin;
    for (const char* c = shown; *c; ++c, left += 4 * kDot)
        for (unsigned dot = 0; dot < 15; ++dot)
            if (kDigits[*c - '0'] >> (14 - dot) & 1)
                fill(image, left + dot % 3 * kDot, square_top(index) + kMargin + dot / 3 * kDot, kDot, kDot, ink);
}

}  // namespace

int palette_verb(int count, char** arguments) {
    const char* chosen = nullptr;
    Options options(kVerb, kOptions, help);
    options.bind(chosen);
    std::vector<char*> operands;
    if (const int status = options.read(count, arguments, 1, operands); status != Options::kRead) return status;
    if (operands.empty()) return bad_arguments(kVerb, "no FILE to write the swatch into");
    const char* file = operands[0];

    static picture::Picture picture;
    if (const int status = read_for_png(kVerb, file, chosen, picture); status != kDone) return status;

    std::vector<uint8_t> image(size_t{kSide} * kSide * 3, kSeparator);
    for (unsigned index = 0; index < adapter::kDacEntries; ++index) {
        const Rgb colour = picture::colour_of(picture, static_cast<uint8_t>(index));
        fill(image, square_left(index), square_top(index), kSquare, kSquare, colour);
        label(image, index, colour);
    }
    std::vector<uint8_t> png;
    kit::Result written = picture::encode_rgb_png(image, kSide, kSide, png);
    if (written) written = picture::write_replacing(file, png);
    if (!written) {
        report(kVerb, "%s: %s", file, written.text());
        return kFailed;
    }
    return kDone;
}

}  // namespace mode13
