// MODE13 pixel: the colour number and DAC value at one point, for a script
// that tests a picture without decoding a PNG.
#include <stdio.h>
#include <stdlib.h>

#include "mode13/verb/options.hpp"
#include "mode13/verb/verbs.hpp"

namespace mode13 {

namespace {

// The rows stand in the order in which pixel_verb binds its variables, json and then the adapter,
// so a row added or moved here needs the same change in that bind call.
constexpr OptionRow kOptions[] = {
    {"json", OptionKind::Flag, nullptr, 0, 0,
     "the same as one JSON object:\n{\"x\":X,\"y\":Y,\"colour\":173,\"dac\":[11,22,33]}"},
    kAdapterOption,
};

constexpr const char* kAbout =
    "Prints the colour number of the pixel in column X (0 to 319) and row Y\n"
    "(0 to 199) and that entry's DAC value, red, green and blue from 0 to 63:\n"
    "\n"
    "    173 11,22,33\n";

std::string help() {
    return usage_line("usage: ", "pixel", kOptions, "X,Y", "") + "\n" + kAbout + "\n" + option_list(kOptions) +
           "\nThe adapter is only read.\n";
}

// A whole number of at most three digits from `text`, up to `end`; false
// for anything else.
bool read_number(const char*& text, char end, unsigned highest, unsigned& value) {
    value = 0;
    const char* start = text;
    while (*text >= '0' && *text <= '9' && text - start < 3) value = value * 10 + static_cast<unsigned>(*text++ - '0');
    // An empty number fails because text has not moved, and a fourth digit fails because it is not
    // the end character, so value never exceeds 999 and cannot overflow. On success text is left
    // on the end character.
    return text != start && *text == end && value <= highest;
}

}  // namespace

int pixel_verb(int count, char** arguments) {
    constexpr const char* verb = "pixel";
    const char* chosen = nullptr;
    bool json = false;
    Options options(verb, kOptions, help);
    options.bind(json, chosen);
    std::vector<char*> operands;
    if (const int status = options.read(count, arguments, 1, operands); status != Options::kRead) return status;
    if (operands.empty()) return bad_arguments(verb, "no X,Y given");
    const char* text = operands[0];
    unsigned x = 0, y = 0;
    // The first call leaves text on the comma, and ++text steps over it only when X was good:
    // "11,22" gives x 11, then reads "22" up to the terminating null.
    if (!read_number(text, ',', picture::kWidth - 1, x) || !read_number(++text, '\0', picture::kHeight - 1, y))
        return bad_arguments(verb, "X,Y takes X from 0 to %u and Y from 0 to %u, as 11,22; not \"%s\"",
                             picture::kWidth - 1, picture::kHeight - 1, operands[0]);

    char path[kPathSize];
    static picture::Picture picture;
    if (const int status = load_adapter(verb, chosen, path, picture); status != kDone) return status;
    // Pixels lie row by row, so 11,22 is at 22 * 320 + 11 = 7051.
    const unsigned colour = picture.pixels[size_t{y} * picture::kWidth + x];
    // Each entry takes three bytes, so colour 173 starts at byte 519.
    const uint8_t* dac = picture.dac + colour * 3;
    if (json)
        printf("{\"x\":%u,\"y\":%u,\"colour\":%u,\"dac\":[%u,%u,%u]}\n", x, y, colour, dac[0] & 63u, dac[1] & 63u,
               dac[2] & 63u);
    else
        printf("%u %u,%u,%u\n", colour, dac[0] & 63u, dac[1] & 63u, dac[2] & 63u);
    // Output is buffered, so a full disk may show only at the flush; without this check a script
    // would get status kDone for a lost line.
    if (fflush(stdout) != 0 || ferror(stdout)) {
        report(verb, "cannot write to standard output");
        return kFailed;
    }
    return kDone;
}

}  // namespace mode13
