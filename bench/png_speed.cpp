// How fast MODE13 png writes, and how large, against the settings it had
// before they were chosen by measurement (zlib level 9, no filter), for a
// few kinds of picture at the scales users ask for.
//
//   mode13_png_speed NAME=ADAPTER...
//
// Each row is one picture at one enlargement: the median milliseconds of
// encoding with both settings, how many times faster MODE13 png is, and
// both files' sizes.
#include <spng.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "clock_and_argv.hpp"
#include "mode13/files/owned.hpp"
#include "mode13/picture/png_file.hpp"

namespace {

// Times two ways of encoding the same picture as PNG and prints a table row for each picture and
// scale. main loads an adapter into a Picture, then passes encode_before and encode_now as lambdas
// to median_ms, which repeats the encoding kRuns times and gives back the middle time and the
// file's size. encode_before drives libspng directly with fixed settings, while encode_now goes
// through picture::encode_png, so its columns follow whatever that function currently does.
constexpr int kRuns = 9;

// The picture encoded as MODE13 png encoded it before: level 9, no filter.
std::vector<uint8_t> encode_before(const picture::Picture& picture, picture::Enlargement enlargement) {
    const files::Owned<spng_ctx, spng_ctx_free> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    const unsigned width = picture::kWidth * enlargement.across, height = picture::kHeight * enlargement.down;
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
    spng_plte plte{};
    plte.n_entries = adapter::kDacEntries;
    for (unsigned i = 0; i < adapter::kDacEntries; ++i) {
        const picture::Rgb c = picture::colour_of(picture, static_cast<uint8_t>(i));
        plte.entries[i] = {c.red, c.green, c.blue, 0};
    }
    // Output collects in a buffer inside the context, so no file writing enters the timing.
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING);
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 9);
    spng_set_option(ctx.get(), SPNG_IMG_WINDOW_BITS, 15);
    spng_set_option(ctx.get(), SPNG_IMG_MEM_LEVEL, 8);
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_STRATEGY, 0);
    spng_set_ihdr(ctx.get(), &ihdr);
    spng_set_plte(ctx.get(), &plte);
    // With no image and a length of 0, the progressive flag only prepares the encoder; the pixels
    // follow row by row below. The finalize flag completes the PNG once the last row is in.
    spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    std::vector<uint8_t> row(width);
    for (unsigned y = 0; y < height; ++y) {
        // Integer division repeats source rows: with down = 6, output rows 0 to 5 read source row
        // 0 and row 6 reads source row 1.
        const uint8_t* source = picture.pixels + size_t{y / enlargement.down} * picture::kWidth;
        for (unsigned x = 0; x < picture::kWidth; ++x)
            memset(&row[size_t{x} * enlargement.across], source[x], enlargement.across);
        spng_encode_row(ctx.get(), row.data(), row.size());
    }
    size_t length = 0;
    int error = 0;
    // The caller owns the buffer libspng hands over and must release it with free, so its contents
    // are copied into the vector first. A null buffer gives an empty vector.
    const files::Owned<void, free> bytes(spng_get_png_buffer(ctx.get(), &length, &error));
    const uint8_t* first = static_cast<const uint8_t*>(bytes.get());
    return bytes ? std::vector<uint8_t>(first, first + length) : std::vector<uint8_t>{};
}

std::vector<uint8_t> encode_now(const picture::Picture& picture, picture::Enlargement enlargement) {
    std::vector<uint8_t> png;
    if (const kit::Result encoded = picture::encode_png(picture, enlargement, png, nullptr); !encoded) {
        fprintf(stderr, "mode13_png_speed: %s\n", encoded.text());
        exit(1);
    }
    return png;
}

// The median milliseconds of `encode`, and its bytes.
template <typename Encode>
double median_ms(Encode encode, size_t& bytes) {
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
        const double start = now_ms();
        // The size kept is that of the last run. The temporary vector is destroyed within this
        // statement, so releasing it counts towards the time.
        bytes = encode().size();
        ms.push_back(now_ms() - start);
    }
    std::sort(ms.begin(), ms.end());
    // With 9 runs this is index 4, which has four times on either side; an even kRuns would have
    // no single middle.
    return ms[kRuns / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: mode13_png_speed NAME=ADAPTER...\n");
        return 2;
    }
    struct Scale {
        const char* name;
        picture::Enlargement enlargement;
    };
    // Across and down differ for the aspect scales: 5 by 6 turns 320x200 into 1600x1200, which is
    // 4:3.
    const Scale scales[] = {{"1", {1, 1}}, {"2", {2, 2}},      {"3", {3, 3}},         {"4", {4, 4}},
                            {"8", {8, 8}}, {"aspect", {5, 6}}, {"aspect 2", {10, 12}}};
    printf("medians of %d encodings; before: zlib level 9, no filter\n\n", kRuns);
    printf("%-10s %-9s %10s %10s %8s %12s %12s %8s\n", "picture", "--scale", "before ms", "now ms", "faster",
           "before bytes", "now bytes", "size");
    for (int i = 1; i < argc; ++i) {
        const char* equals = strchr(argv[i], '=');
        if (!equals) {
            fprintf(stderr, "mode13_png_speed: %s is not NAME=ADAPTER\n", argv[i]);
            return 2;
        }
        // The first '=' splits the argument, so "a=b=c" means name "a" and adapter "b=c".
        const std::string name(argv[i], static_cast<size_t>(equals - argv[i]));
        static picture::Picture shown;
        if (const kit::Result loaded = picture::load(equals + 1, shown); !loaded) {
            fprintf(stderr, "mode13_png_speed: %s: %s\n", equals + 1, loaded.text());
            return 1;
        }
        for (const Scale& scale : scales) {
            size_t before_bytes = 0, now_bytes = 0;
            const double before = median_ms([&] { return encode_before(shown, scale.enlargement); }, before_bytes);
            const double now = median_ms([&] { return encode_now(shown, scale.enlargement); }, now_bytes);
            // Times of 12 and 3 ms print as 4.00x; sizes of 2000 and 1500 bytes print as -25.00%,
            // so a negative figure means a smaller file now.
            printf("%-10s %-9s %10.2f %10.2f %7.2fx %12zu %12zu %+7.2f%%\n", name.c_str(), scale.name, before, now,
                   before / now, before_bytes, now_bytes, 100.0 * (static_cast<double>(now_bytes) / before_bytes - 1));
        }
    }
    return 0;
}
