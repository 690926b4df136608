// MODE13 load and MODE13 palette: what MODE13 png wrote comes back exactly,
// other paletted 320 x 200 pictures keep their colour numbers, screenshots
// keep their colours, colour chunks are honoured, photos are
// scaled as a 4:3 monitor shows mode 13h, bad files change nothing, and the
// swatch shows every DAC entry where its number says.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <spng.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>

#include "platform/host/adapter.hpp"
#include "tests/support/child.hpp"
#include "tests/support/png.hpp"
#include "tests/support/process.hpp"

using namespace test_support;

namespace {

constexpr unsigned kWidth = 320, kHeight = 200;
constexpr size_t kVisible = size_t{kWidth} * kHeight;

uint8_t widen(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

using Context = std::unique_ptr<spng_ctx, void (*)(spng_ctx*)>;

// A PNG of the given kind; `palette` (red, green, blue per entry) for
// colour type 3. Samples are as libspng takes them: packed rows for
// fewer than 8 bits, in the host's byte order for 16.
std::vector<uint8_t> encode(unsigned width, unsigned height, uint8_t colour_type, uint8_t bit_depth,
                            const std::vector<uint8_t>& samples, const std::vector<uint8_t>& palette = {},
                            bool interlaced = false, const std::function<int(spng_ctx*)>& chunks = {}) {
    Context ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = bit_depth;
    ihdr.color_type = colour_type;
    ihdr.interlace_method = interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
    int error = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    if (!error) error = spng_set_ihdr(ctx.get(), &ihdr);
    if (!error && !palette.empty()) {
        spng_plte plte{};
        plte.n_entries = static_cast<uint32_t>(palette.size() / 3);
        for (size_t i = 0; i < plte.n_entries; ++i)
            plte.entries[i] = {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2], 0};
        error = spng_set_plte(ctx.get(), &plte);
    }
    if (!error && chunks) error = chunks(ctx.get());
    if (!error)
        error = spng_encode_image(ctx.get(), samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t length = 0;
    void* bytes = error ? nullptr : spng_get_png_buffer(ctx.get(), &length, &error);
    EXPECT_NE(bytes, nullptr) << spng_strerror(error);
    std::vector<uint8_t> png(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + length);
    free(bytes);
    return png;
}

// An 8-bit RGB (or RGBA) picture whose colour at (x, y) `colour_at` gives.
std::vector<uint8_t> true_colour(unsigned width, unsigned height, bool alpha,
                                 const std::function<std::array<uint8_t, 4>(unsigned, unsigned)>& colour_at) {
    std::vector<uint8_t> samples;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const std::array<uint8_t, 4> c = colour_at(x, y);
            samples.insert(samples.end(), c.begin(), c.begin() + (alpha ? 4 : 3));
        }
    return encode(width, height, alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR, 8, samples);
}

struct Colour {
    int red, green, blue;
};

// The colour that the loaded adapter shows at (x, y), 8 bits per component.
Colour shown_at(const std::vector<uint8_t>& adapter_image, unsigned x, unsigned y) {
    const uint8_t index = adapter_image[adapter::kWindowOffset + size_t{y} * kWidth + x];
    const uint8_t* entry = &adapter_image[adapter::kDacOffset + size_t{index} * 3];
    return {widen(entry[0]), widen(entry[1]), widen(entry[2])};
}

bool is_black(const Colour& c) { return c.red == 0 && c.green == 0 && c.blue == 0; }

void expect_hidden_memory_zero(const std::vector<uint8_t>& adapter_image) {
    for (size_t offset = kVisible; offset < adapter::kWindowSize; ++offset)
        ASSERT_EQ(adapter_image[adapter::kWindowOffset + offset], 0) << "display memory " << offset;
}

// Loads `png` into the adapter `adapter_path` and returns the adapter.
std::vector<uint8_t> load(const TempDir& dir, const std::vector<uint8_t>& png, const std::string& adapter_path,
                          std::vector<std::string> options = {}) {
    write_file(dir.file("in.png"), png);
    std::vector<std::string> args{"load", dir.file("in.png")};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult r = run("MODE13", args, adapter_path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    return read_file(adapter_path);
}

TEST(Mode13Load, GivesBackWhatPngWroteExactly) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--scale", "3"},
        {"--aspect"},
        {"--aspect", "--scale", "2"},
    };
    TempDir dir;
    std::vector<uint8_t> image = random_adapter(12);
    // Something behind the picture, which the PNG does not hold.
    for (size_t offset = kVisible; offset < adapter::kWindowSize; ++offset)
        image[adapter::kWindowOffset + offset] = 0x5A;
    write_file(dir.file("source.adapter"), image);
    unsigned round = 0;
    for (const std::vector<std::string>& options : cases) {
        SCOPED_TRACE(::testing::PrintToString(options));
        std::vector<std::string> args{"png", dir.file("picture.png")};
        args.insert(args.end(), options.begin(), options.end());
        ASSERT_EQ(run("MODE13", args, dir.file("source.adapter")).status, 0);
        // Into another picture, and into a missing adapter, which is made.
        const std::string target = dir.file("target-" + std::to_string(round++));
        if (round % 2) write_file(target, random_adapter(round));
        const std::vector<uint8_t> loaded = load(dir, read_file(dir.file("picture.png")), target);
        ASSERT_EQ(loaded.size(), adapter::kFileSize);
        EXPECT_TRUE(std::equal(loaded.begin(), loaded.begin() + adapter::kWindowOffset, initial_adapter().begin()))
            << "header";
        EXPECT_TRUE(std::equal(loaded.begin() + adapter::kWindowOffset,
                               loaded.begin() + adapter::kWindowOffset + kVisible,
                               image.begin() + adapter::kWindowOffset))
            << "display memory";
        EXPECT_TRUE(std::equal(loaded.begin() + adapter::kDacOffset, loaded.end(), image.begin() + adapter::kDacOffset))
            << "DAC";
        expect_hidden_memory_zero(loaded);
    }
}

TEST(Mode13Load, KeepsTheColourNumbersOfOther320x200PalettedPictures) {
    struct Case {
        uint8_t bit_depth;
        unsigned entries;  // in the PNG's palette
    };
    const Case cases[] = {{8, 20}, {4, 16}, {2, 3}, {1, 2}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.bit_depth} << " bits, " << c.entries << " entries");
        std::vector<uint8_t> palette, indices(kVisible), packed;
        for (unsigned i = 0; i < c.entries * 3; ++i) palette.push_back(static_cast<uint8_t>(i * 37 + 11));
        for (size_t i = 0; i < kVisible; ++i) indices[i] = static_cast<uint8_t>((i * 7 + i / kWidth) % c.entries);
        const unsigned per_byte = 8 / c.bit_depth;
        for (size_t i = 0; i < kVisible; ++i) {
            if (i % per_byte == 0) packed.push_back(0);
            packed.back() |= static_cast<uint8_t>(indices[i] << (8 - c.bit_depth * (i % per_byte + 1)));
        }
        const std::string adapter_path = dir.file("adapter-" + std::to_string(c.bit_depth));
        write_file(adapter_path, random_adapter(c.bit_depth));
        const std::vector<uint8_t> loaded =
            load(dir, encode(kWidth, kHeight, SPNG_COLOR_TYPE_INDEXED, c.bit_depth, packed, palette), adapter_path);
        EXPECT_TRUE(std::equal(indices.begin(), indices.end(), loaded.begin() + adapter::kWindowOffset));
        for (size_t i = 0; i < adapter::kDacSize; ++i) {
            // Narrowed to the nearest 6-bit value; entries beyond the palette 0.
            const int expected = i < palette.size() ? (palette[i] * 63 + 127) / 255 : 0;
            ASSERT_EQ(loaded[adapter::kDacOffset + i], expected) << "DAC byte " << i;
        }
        expect_hidden_memory_zero(loaded);
    }
}

TEST(Mode13Load, ScalesAPhotoAsA43MonitorShowsTheScreen) {
    // Red grows to the right, blue downwards: each corner has its own colour.
    const auto corners = [](unsigned width, unsigned height) {
        return [=](unsigned x, unsigned y) -> std::array<uint8_t, 4> {
            return {static_cast<uint8_t>(x * 255 / (width - 1)), 90, static_cast<uint8_t>(y * 255 / (height - 1)), 255};
        };
    };
    TempDir dir;
    const std::vector<uint8_t> loaded = load(dir, true_colour(800, 600, false, corners(800, 600)), dir.file("adapter"));
    const struct {
        unsigned x, y;
        Colour colour;
    } expected[] = {{0, 0, {0, 90, 0}},
                    {319, 0, {255, 90, 0}},
                    {0, 199, {0, 90, 255}},
                    {319, 199, {255, 90, 255}},
                    {160, 100, {128, 90, 128}}};
    for (const auto& e : expected) {
        const Colour c = shown_at(loaded, e.x, e.y);
        EXPECT_NEAR(c.red, e.colour.red, 16) << e.x << "," << e.y;
        EXPECT_NEAR(c.green, e.colour.green, 16) << e.x << "," << e.y;
        EXPECT_NEAR(c.blue, e.colour.blue, 16) << e.x << "," << e.y;
    }
    expect_hidden_memory_zero(loaded);

    // Any other shape is centred with black bars, and nothing of it is black.
    struct Shape {
        unsigned width, height;
        unsigned left, top, columns, rows;  // where the picture lands
        bool paletted;
        bool many_colours = false;  // more than 256, so that 320 x 200 is no screenshot
    };
    const Shape shapes[] = {
        {640, 360, 0, 25, 320, 150, false},        // 16:9: bars above and below
        {360, 640, 92, 0, 135, 200, false},        // 9:16: bars left and right
        {320, 200, 0, 16, 320, 167, false, true},  // square pixels at 16:10
        // Twice as wide only: no enlargement of 320 x 200, though its
        // sides are multiples of it and every 2 x 1 block is one colour.
        {640, 200, 0, 58, 320, 83, true},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(::testing::Message() << s.width << " x " << s.height << (s.paletted ? ", paletted" : ""));
        const std::vector<uint8_t> png =
            s.paletted ? encode(s.width, s.height, SPNG_COLOR_TYPE_INDEXED, 8,
                                std::vector<uint8_t>(size_t{s.width} * s.height, 1), {0, 0, 0, 200, 150, 60})
                       : true_colour(s.width, s.height, false, [&](unsigned x, unsigned y) {
                             if (!s.many_colours) return std::array<uint8_t, 4>{200, 150, 60, 255};
                             return std::array<uint8_t, 4>{static_cast<uint8_t>(x), 150,
                                                           static_cast<uint8_t>(60 + y % 150), 255};
                         });
        const std::vector<uint8_t> shown = load(dir, png, dir.file("adapter"));
        for (unsigned y = 0; y < kHeight; ++y)
            for (unsigned x = 0; x < kWidth; ++x) {
                const bool inside = x >= s.left && x < s.left + s.columns && y >= s.top && y < s.top + s.rows;
                const Colour c = shown_at(shown, x, y);
                ASSERT_EQ(is_black(c), !inside) << x << "," << y;
                if (inside && !s.many_colours) {
                    ASSERT_NEAR(c.red, 200, 4) << x << "," << y;
                    ASSERT_NEAR(c.green, 150, 4) << x << "," << y;
                    ASSERT_NEAR(c.blue, 60, 4) << x << "," << y;
                }
            }
    }
}

TEST(Mode13Load, LaysAlphaOverBlackAndTakesGrey) {
    TempDir dir;
    // The left half clear, the right half opaque, by an alpha channel or
    // by a tRNS chunk (a colour key, or a palette entry's alpha): the
    // clear half is black, and none of its colour bleeds into the other.
    const auto halves = [](unsigned x, unsigned) {
        return x < 320 ? std::array<uint8_t, 4>{255, 0, 0, 0} : std::array<uint8_t, 4>{0, 255, 0, 255};
    };
    const auto keyed = [](bool wide) {
        return [=](spng_ctx* ctx) {
            spng_trns trns{};
            trns.red = wide ? 0xFFFF : 255;
            return spng_set_trns(ctx, &trns) || (wide && spng_set_gama_int(ctx, 100000));
        };
    };
    std::vector<uint8_t> rgb8, rgb16, indices;
    for (unsigned y = 0; y < 480; ++y)
        for (unsigned x = 0; x < 640; ++x) {
            const std::array<uint8_t, 4> c = halves(x, y);
            rgb8.insert(rgb8.end(), c.begin(), c.begin() + 3);
            for (unsigned i = 0; i < 3; ++i) rgb16.insert(rgb16.end(), {c[i], c[i]});
            indices.push_back(c[3] ? 1 : 0);
        }
    const struct {
        const char* name;
        std::vector<uint8_t> png;
    } clear_halves[] = {
        {"alpha", true_colour(640, 480, true, halves)},
        {"colour key", encode(640, 480, SPNG_COLOR_TYPE_TRUECOLOR, 8, rgb8, {}, false, keyed(false))},
        {"16-bit colour key, converted",
         encode(640, 480, SPNG_COLOR_TYPE_TRUECOLOR, 16, rgb16, {}, false, keyed(true))},
        {"palette entry", encode(640, 480, SPNG_COLOR_TYPE_INDEXED, 8, indices, {255, 0, 0, 0, 255, 0}, false,
                                 [](spng_ctx* ctx) {
                                     spng_trns trns{};
                                     trns.n_type3_entries = 1;
                                     return spng_set_trns(ctx, &trns);
                                 })},
    };
    for (const auto& c : clear_halves) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> loaded = load(dir, c.png, dir.file("adapter"));
        for (unsigned y = 0; y < kHeight; y += 7) {
            EXPECT_TRUE(is_black(shown_at(loaded, 10, y))) << y;
            const Colour green = shown_at(loaded, 300, y);
            EXPECT_TRUE(green.red == 0 && green.green == 255 && green.blue == 0) << y;
            for (unsigned x = 0; x < kWidth; ++x) ASSERT_LE(shown_at(loaded, x, y).red, 8) << x << "," << y;
        }
    }

    // 16-bit alpha that is converted (linear samples) rounds to the
    // nearest 8-bit alpha: 0x00FF is 1 of 255, a glimmer of white over
    // black; 0x0080 is 0, black.
    const struct {
        uint16_t alpha;
        bool black;
    } glimmers[] = {{0x00FF, false}, {0x0080, true}};
    for (const auto& g : glimmers) {
        SCOPED_TRACE(::testing::Message() << "alpha " << g.alpha);
        const uint16_t pixel[4] = {0xFFFF, 0xFFFF, 0xFFFF, g.alpha};
        std::vector<uint8_t> samples;
        for (unsigned i = 0; i < 64 * 48; ++i)
            samples.insert(samples.end(), reinterpret_cast<const uint8_t*>(pixel),
                           reinterpret_cast<const uint8_t*>(pixel + 4));
        const std::vector<uint8_t> glimmer =
            load(dir,
                 encode(64, 48, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, samples, {}, false,
                        [](spng_ctx* ctx) { return spng_set_gama_int(ctx, 100000); }),
                 dir.file("adapter"));
        EXPECT_EQ(is_black(shown_at(glimmer, 160, 100)), g.black);
    }

    // A 16-bit grey ramp from black at the top to white at the bottom.
    std::vector<uint8_t> samples;
    for (unsigned y = 0; y < 300; ++y)
        for (unsigned x = 0; x < 400; ++x) {
            const uint16_t v = static_cast<uint16_t>(y * 65535 / 299);
            samples.insert(samples.end(), reinterpret_cast<const uint8_t*>(&v),
                           reinterpret_cast<const uint8_t*>(&v) + 2);
        }
    const std::vector<uint8_t> grey =
        load(dir, encode(400, 300, SPNG_COLOR_TYPE_GRAYSCALE, 16, samples), dir.file("adapter"));
    EXPECT_LE(shown_at(grey, 160, 0).green, 8);
    EXPECT_GE(shown_at(grey, 160, 199).green, 247);
    const Colour middle = shown_at(grey, 160, 100);
    EXPECT_NEAR(middle.green, 128, 16);
    EXPECT_NEAR(middle.red, middle.green, 8);
    EXPECT_NEAR(middle.blue, middle.green, 8);
}

TEST(Mode13Load, DithersUnlessTold) {
    // More colours than the palette holds, each column one colour: without
    // dithering every row is the same, with it the rows differ.
    const auto columns = [](unsigned x, unsigned) {
        return std::array<uint8_t, 4>{static_cast<uint8_t>(x * 255 / 639), static_cast<uint8_t>(255 - x * 255 / 639),
                                      static_cast<uint8_t>((x * 3) % 256), 255};
    };
    TempDir dir;
    const std::vector<uint8_t> png = true_colour(640, 480, false, columns);
    const auto rows_differ = [](const std::vector<uint8_t>& image) {
        const uint8_t* first = &image[adapter::kWindowOffset + 100 * kWidth];
        return !std::equal(first, first + kWidth, first + kWidth);
    };
    EXPECT_FALSE(rows_differ(load(dir, png, dir.file("adapter"), {"--no-dither"})));
    const std::vector<uint8_t> dithered = load(dir, png, dir.file("adapter"));
    EXPECT_TRUE(rows_differ(dithered));
    // Nearly every colour of the DAC is put to use (a few that the
    // palette search chose may end up unused by the dithering).
    std::vector<bool> used(256);
    for (size_t i = 0; i < kVisible; ++i) used[dithered[adapter::kWindowOffset + i]] = true;
    EXPECT_GT(std::count(used.begin(), used.end(), true), 224);
}

TEST(Mode13Load, AnEnlargementIsTakenAsAPhotoWhenABlockHasSeveralColours) {
    TempDir dir;
    const std::vector<uint8_t> image = random_adapter(4);
    write_file(dir.file("source.adapter"), image);
    ASSERT_EQ(run("MODE13", {"png", dir.file("double.png"), "--scale", "2"}, dir.file("source.adapter")).status, 0);
    DecodedPng png = decode_png(read_file(dir.file("double.png")));

    // The same blocks interlaced: still the picture exactly.
    const std::vector<uint8_t> interlaced =
        load(dir, encode(png.width, png.height, SPNG_COLOR_TYPE_INDEXED, 8, png.indices, png.palette, true),
             dir.file("adapter"));
    EXPECT_TRUE(std::equal(interlaced.begin() + adapter::kWindowOffset,
                           interlaced.begin() + adapter::kWindowOffset + kVisible,
                           image.begin() + adapter::kWindowOffset));

    png.indices[size_t{101} * png.width + 51] ^= 1;  // the lower right pixel of block 25, 50
    const std::vector<uint8_t> loaded = load(
        dir, encode(png.width, png.height, SPNG_COLOR_TYPE_INDEXED, 8, png.indices, png.palette), dir.file("adapter"));
    // A 640 x 400 photo is 16:10, so it has black bars on a 4:3 screen.
    for (unsigned x = 0; x < kWidth; ++x) {
        ASSERT_TRUE(is_black(shown_at(loaded, x, 0))) << x;
        ASSERT_TRUE(is_black(shown_at(loaded, x, 199))) << x;
    }
    // Found a photo only at row 101, it is the photo its colours make, row
    // for row: the same as the same colours written in true colour, also
    // with the alpha of a tRNS chunk.
    for (const bool clear : {false, true}) {
        SCOPED_TRACE(clear ? "with tRNS" : "opaque");
        const auto alpha_of = [&](uint8_t index) { return uint8_t(clear && index < 100 ? index * 2 : 255); };
        const std::vector<uint8_t> paletted =
            load(dir,
                 encode(png.width, png.height, SPNG_COLOR_TYPE_INDEXED, 8, png.indices, png.palette, false,
                        [&](spng_ctx* ctx) {
                            spng_trns trns{};
                            trns.n_type3_entries = clear ? 100 : 0;
                            for (unsigned i = 0; i < 100; ++i) trns.type3_alpha[i] = alpha_of(uint8_t(i));
                            return clear ? spng_set_trns(ctx, &trns) : 0;
                        }),
                 dir.file("adapter"));
        const std::vector<uint8_t> true_colours =
            load(dir,
                 true_colour(png.width, png.height, true,
                             [&](unsigned x, unsigned y) {
                                 const uint8_t index = png.indices[size_t{y} * png.width + x];
                                 const uint8_t* entry = &png.palette[size_t{index} * 3];
                                 return std::array<uint8_t, 4>{entry[0], entry[1], entry[2], alpha_of(index)};
                             }),
                 dir.file("adapter"));
        EXPECT_TRUE(paletted == true_colours) << "the photo differs from its colours in true colour";
    }
}

// One picture, written at six gammas as PngSuite has it (and with other
// colour chunks), loads alike: the samples are converted as gAMA, sRGB and
// cHRM say, and without them they are sRGB.
TEST(Mode13Load, ConvertsAsTheColourChunksSay) {
    constexpr unsigned kPhotoWidth = 64, kPhotoHeight = 48;  // 4:3, no screenshot
    // The light of each pixel (0 to 1) in red, green and blue.
    const auto light = [](unsigned x, unsigned y, unsigned c) {
        const double ramp = (x + 0.5) / kPhotoWidth;
        return c == 0 ? ramp : c == 1 ? ramp * (y + 0.5) / kPhotoHeight : 0.25;
    };
    const auto srgb_of = [](double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * pow(v, 1 / 2.4) - 0.055; };
    // 16-bit samples of that light encoded by `encode_light`, in host order.
    const auto picture = [&](const std::function<double(double)>& encode_light,
                             const std::function<int(spng_ctx*)>& chunks) {
        std::vector<uint8_t> samples;
        for (unsigned y = 0; y < kPhotoHeight; ++y)
            for (unsigned x = 0; x < kPhotoWidth; ++x)
                for (unsigned c = 0; c < 3; ++c) {
                    const uint16_t v = static_cast<uint16_t>(lround(encode_light(light(x, y, c)) * 65535));
                    samples.insert(samples.end(), reinterpret_cast<const uint8_t*>(&v),
                                   reinterpret_cast<const uint8_t*>(&v) + 2);
                }
        return encode(kPhotoWidth, kPhotoHeight, SPNG_COLOR_TYPE_TRUECOLOR, 16, samples, {}, false, chunks);
    };
    // The mean of each component that the loaded picture shows.
    const auto means = [](const std::vector<uint8_t>& loaded) {
        std::array<double, 3> sum{};
        for (unsigned y = 0; y < kHeight; ++y)
            for (unsigned x = 0; x < kWidth; ++x) {
                const Colour c = shown_at(loaded, x, y);
                sum[0] += c.red;
                sum[1] += c.green;
                sum[2] += c.blue;
            }
        for (double& s : sum) s /= kVisible;
        return sum;
    };
    TempDir dir;
    const std::array<double, 3> expected = means(load(dir, picture(srgb_of, {}), dir.file("adapter"), {"--no-dither"}));
    const auto gamma = [](uint32_t g) { return [=](spng_ctx* ctx) { return spng_set_gama_int(ctx, g); }; };
    const auto power = [](double g) { return [=](double v) { return pow(v, g); }; };
    struct Case {
        const char* name;
        std::function<double(double)> encode_light;
        std::function<int(spng_ctx*)> chunks;
    };
    const spng_chrm srgb_primaries{0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
    const Case cases[] = {
        {"gamma 0.35", power(0.35), gamma(35000)},
        {"gamma 0.45", power(0.45), gamma(45000)},
        {"gamma 0.55", power(0.55), gamma(55000)},
        {"gamma 0.70", power(0.70), gamma(70000)},
        {"gamma 1.00", power(1.00), gamma(100000)},
        {"gamma 2.50", power(2.50), gamma(250000)},
        // 1/2.2 is what image programs write beside sRGB samples: taken as sRGB.
        {"gamma 1/2.2", srgb_of, gamma(45455)},
        {"gamma 1/2.2, sRGB primaries", srgb_of,
         [&](spng_ctx* ctx) {
             spng_chrm chrm = srgb_primaries;
             return spng_set_gama_int(ctx, 45455) || spng_set_chrm(ctx, &chrm);
         }},
        // sRGB counts over a gAMA beside it.
        {"sRGB and gamma 1.00", srgb_of,
         [](spng_ctx* ctx) { return spng_set_srgb(ctx, 0) || spng_set_gama_int(ctx, 100000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::array<double, 3> got =
            means(load(dir, picture(c.encode_light, c.chunks), dir.file("adapter"), {"--no-dither"}));
        for (unsigned i = 0; i < 3; ++i) EXPECT_NEAR(got[i], expected[i], 2.0) << "component " << i;
    }

    // Primaries: a file whose red is sRGB's green and green sRGB's red, in
    // linear light, shows its samples' red as green.
    const std::vector<uint8_t> swapped = picture(power(1.0), [&](spng_ctx* ctx) {
        spng_chrm chrm = srgb_primaries;
        std::swap(chrm.red_x, chrm.green_x);
        std::swap(chrm.red_y, chrm.green_y);
        return spng_set_gama_int(ctx, 100000) || spng_set_chrm(ctx, &chrm);
    });
    const std::array<double, 3> got = means(load(dir, swapped, dir.file("adapter"), {"--no-dither"}));
    EXPECT_NEAR(got[0], expected[1], 2.0);
    EXPECT_NEAR(got[1], expected[0], 2.0);
    EXPECT_NEAR(got[2], expected[2], 2.0);

    // A paletted 320 x 200 picture keeps its colour numbers, and its
    // palette is converted too: linear 128 is sRGB 188, 46 in 6 bits.
    const std::vector<uint8_t> indices(kVisible, 1), palette{0, 0, 0, 128, 255, 0};
    const std::vector<uint8_t> linear = encode(kWidth, kHeight, SPNG_COLOR_TYPE_INDEXED, 8, indices, palette, false,
                                               [](spng_ctx* ctx) { return spng_set_gama_int(ctx, 100000); });
    const std::vector<uint8_t> loaded = load(dir, linear, dir.file("adapter"));
    EXPECT_EQ(loaded[adapter::kWindowOffset], 1);
    EXPECT_EQ(std::vector<uint8_t>(loaded.begin() + adapter::kDacOffset + 3, loaded.begin() + adapter::kDacOffset + 6),
              (std::vector<uint8_t>{46, 63, 0}));
}

// A paletted 320 x 200 picture whose colour chunks say sRGB, within the
// tolerance that writers' rounding needs, keeps its palette as it is;
// past the tolerance it is converted, and a white point other than sRGB's
// is adapted to it, so that greys stay grey.
TEST(Mode13Load, KeepsOrConvertsThePaletteAsTheColourChunksSay) {
    // A grey ramp in the first 64 entries, colours in the others.
    std::vector<uint8_t> palette;
    for (unsigned i = 0; i < 256; ++i)
        for (unsigned c = 0; c < 3; ++c)
            palette.push_back(static_cast<uint8_t>(i < 64 ? i * 4 + i / 16 : (i * (37 + 54 * c) + 11 * c) % 256));
    std::vector<uint8_t> indices(kVisible);
    for (size_t i = 0; i < kVisible; ++i) indices[i] = static_cast<uint8_t>(i);
    const spng_chrm srgb{0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
    const auto chunks = [](uint32_t gamma, std::optional<spng_chrm> chrm) {
        return [=](spng_ctx* ctx) {
            spng_chrm c = chrm.value_or(spng_chrm{});
            return spng_set_gama_int(ctx, gamma) || (chrm && spng_set_chrm(ctx, &c));
        };
    };
    // sRGB's chromaticities with one of them moved by `by`.
    const auto moved = [&](double spng_chrm::*field, double by) {
        spng_chrm c = srgb;
        c.*field += by;
        return c;
    };
    // Converted: a power law is decoded to linear light and encoded
    // again as the nearest sRGB value.
    enum Expect { Kept, Converted, GreysGrey, PowerLaw };
    struct Case {
        std::string name;
        uint32_t gamma;
        std::optional<spng_chrm> chrm;
        Expect expect;
    };
    std::vector<Case> cases = {
        {"gamma 45455", 45455, {}, Kept},
        {"gamma 45454", 45454, {}, Kept},
        {"gamma 45405", 45405, {}, Kept},
        {"gamma 45505", 45505, {}, Kept},
        {"gamma 45404", 45404, {}, Converted},
        {"gamma 45506", 45506, {}, Converted},
        {"gamma 1.0", 100000, {}, PowerLaw},
        {"gamma 0.5", 50000, {}, PowerLaw},
        {"gamma 0.8", 80000, {}, PowerLaw},
        {"a D50 white", 45455, spng_chrm{0.3457, 0.3585, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06}, GreysGrey},
    };
    const struct {
        const char* name;
        double spng_chrm::*field;
    } fields[] = {
        {"white_point_x", &spng_chrm::white_point_x},
        {"white_point_y", &spng_chrm::white_point_y},
        {"red_x", &spng_chrm::red_x},
        {"red_y", &spng_chrm::red_y},
        {"green_x", &spng_chrm::green_x},
        {"green_y", &spng_chrm::green_y},
        {"blue_x", &spng_chrm::blue_x},
        {"blue_y", &spng_chrm::blue_y},
    };
    for (const auto& f : fields) {
        cases.push_back({std::string(f.name) + " within the tolerance", 45455, moved(f.field, 0.0009), Kept});
        cases.push_back({std::string(f.name) + " moved", 45455, moved(f.field, 0.03), Converted});
    }
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> loaded = load(
            dir, encode(kWidth, kHeight, SPNG_COLOR_TYPE_INDEXED, 8, indices, palette, false, chunks(c.gamma, c.chrm)),
            dir.file("adapter"));
        ASSERT_TRUE(std::equal(indices.begin(), indices.end(), loaded.begin() + adapter::kWindowOffset));
        const uint8_t* dac = &loaded[adapter::kDacOffset];
        bool kept = true;
        for (size_t i = 0; i < adapter::kDacSize; ++i) kept = kept && dac[i] == (palette[i] * 63 + 127) / 255;
        EXPECT_EQ(kept, c.expect == Kept);
        const auto srgb_of = [](double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * pow(v, 1 / 2.4) - 0.055; };
        if (c.expect == PowerLaw)
            for (size_t i = 0; i < adapter::kDacSize; ++i) {
                const long srgb = lround(255 * srgb_of(pow(palette[i] / 255.0, 100000.0 / c.gamma)));
                ASSERT_EQ(dac[i], (srgb * 63 + 127) / 255) << "DAC byte " << i << " of " << int{palette[i]};
            }
        if (c.expect == GreysGrey)
            for (unsigned i = 0; i < 64; ++i) {
                EXPECT_EQ(dac[i * 3], dac[i * 3 + 1]) << "entry " << i;
                EXPECT_EQ(dac[i * 3 + 2], dac[i * 3 + 1]) << "entry " << i;
            }
    }
}

// A screenshot of a mode 13h screen that another program wrote in true
// colour comes back exactly, colour for colour, at 320 x 200, at every
// whole enlargement and at 4:3, however that program enlarged it. The
// other program is ImageMagick, which writes gAMA 1/2.2 and the sRGB
// primaries beside the samples.
TEST(Mode13Load, TakesScreenshotsBackExactly) {
    const std::string convert = find_in_path("convert");
    if (convert.empty() || run(convert, {"-version"}, "").out.find("ImageMagick") == std::string::npos)
        GTEST_SKIP() << "ImageMagick's convert is not installed (Debian package imagemagick)";
    TempDir dir;
    const std::vector<uint8_t> image = random_adapter(21);  // every pixel at random, 256 colours
    write_file(dir.file("source.adapter"), image);
    ASSERT_EQ(run("MODE13", {"png", dir.file("picture.png")}, dir.file("source.adapter")).status, 0);
    struct Case {
        std::vector<std::string> png;      // how MODE13 png wrote the picture
        std::vector<std::string> convert;  // and how ImageMagick then enlarged it
    };
    const Case cases[] = {
        {{}, {}},
        {{"--scale", "2"}, {}},
        {{"--scale", "3"}, {}},
        {{"--scale", "4"}, {}},
        {{"--aspect"}, {}},  // 1600 x 1200 of 5 x 6 blocks
        {{}, {"-sample", "1280x800!"}},
        {{}, {"-sample", "320x240!"}},  // rows 1.2 tall
        {{}, {"-sample", "640x480!"}},
        {{}, {"-sample", "960x720!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.png) + ::testing::PrintToString(c.convert));
        std::vector<std::string> png_args{"png", dir.file("written.png")};
        png_args.insert(png_args.end(), c.png.begin(), c.png.end());
        ASSERT_EQ(run("MODE13", png_args, dir.file("source.adapter")).status, 0);
        std::vector<std::string> convert_args{dir.file("written.png")};
        convert_args.insert(convert_args.end(), c.convert.begin(), c.convert.end());
        convert_args.push_back("PNG24:" + dir.file("screenshot.png"));
        const RunResult converted = run(convert, convert_args, "");
        ASSERT_EQ(converted.status, 0) << converted.err;
        const std::vector<uint8_t> screenshot = read_file(dir.file("screenshot.png"));
        ASSERT_GT(screenshot.size(), 25u);
        EXPECT_EQ(screenshot[25], SPNG_COLOR_TYPE_TRUECOLOR) << "the colour type in IHDR";
        const std::vector<uint8_t> loaded = load(dir, screenshot, dir.file("adapter"));
        for (unsigned y = 0; y < kHeight; ++y)
            for (unsigned x = 0; x < kWidth; ++x) {
                const Colour got = shown_at(loaded, x, y), want = shown_at(image, x, y);
                ASSERT_TRUE(got.red == want.red && got.green == want.green && got.blue == want.blue) << x << "," << y;
            }
        expect_hidden_memory_zero(loaded);
    }
}

// A 320 x 200 true-colour screenshot of at most 256 colours, all opaque,
// is taken exactly, its colours numbered in the order they first come;
// one of 257 colours, or with one pixel not quite opaque, is a photo
// (16:10, so with black bars above and below).
TEST(Mode13Load, TakesScreenshotsOfAtMost256OpaqueColours) {
    const auto colour_of = [](unsigned k) {
        return std::array<uint8_t, 4>{widen(static_cast<uint8_t>(k % 64)), widen(static_cast<uint8_t>(k / 64 * 13)),
                                      widen(7), 255};
    };
    const struct {
        unsigned colours;
        uint8_t last_alpha;  // of the lower right pixel
        bool exact;
    } cases[] = {{1, 255, true}, {256, 255, true}, {257, 255, false}, {256, 254, false}};
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.colours << " colours, alpha " << int{c.last_alpha});
        const std::vector<uint8_t> loaded = load(dir,
                                                 true_colour(kWidth, kHeight, true,
                                                             [&](unsigned x, unsigned y) {
                                                                 std::array<uint8_t, 4> colour =
                                                                     colour_of((y * kWidth + x) % c.colours);
                                                                 if (x == kWidth - 1 && y == kHeight - 1)
                                                                     colour[3] = c.last_alpha;
                                                                 return colour;
                                                             }),
                                                 dir.file("adapter"));
        if (!c.exact) {
            EXPECT_TRUE(is_black(shown_at(loaded, 0, 0)) && is_black(shown_at(loaded, 319, 199))) << "no bars";
            continue;
        }
        for (size_t i = 0; i < kVisible; ++i) ASSERT_EQ(loaded[adapter::kWindowOffset + i], i % c.colours) << i;
        for (unsigned k = 0; k < c.colours; ++k)
            for (unsigned i = 0; i < 3; ++i)
                ASSERT_EQ(widen(loaded[adapter::kDacOffset + k * 3 + i]), colour_of(k)[i]) << "entry " << k;
    }
}

// Programs repeat the rows of a 4:3 screenshot differently (240 rows of
// 200 need 40 twice): each way comes back exactly, and a picture that is
// no such repetition is a photo.
TEST(Mode13Load, TakesScreenshotsWhicheverRowsTheyRepeat) {
    const std::vector<uint8_t> image = random_adapter(22);
    const auto shown = [&](unsigned x, unsigned row) {
        const Colour c = shown_at(image, x, row);
        return std::array<uint8_t, 4>{static_cast<uint8_t>(c.red), static_cast<uint8_t>(c.green),
                                      static_cast<uint8_t>(c.blue), 255};
    };
    const struct {
        const char* name;
        std::function<unsigned(unsigned)> row_of;  // the picture row of image row y, of 240
    } rules[] = {
        {"from the middle", [](unsigned y) { return (2 * y + 1) * 200 / 480; }},
        {"from the top", [](unsigned y) { return y * 200 / 240; }},
        {"from the bottom", [](unsigned y) { return ((y + 1) * 200 - 1) / 240; }},
    };
    TempDir dir;
    for (const auto& rule : rules) {
        SCOPED_TRACE(rule.name);
        const std::vector<uint8_t> loaded =
            load(dir, true_colour(320, 240, false, [&](unsigned x, unsigned y) { return shown(x, rule.row_of(y)); }),
                 dir.file("adapter"));
        for (unsigned y = 0; y < kHeight; ++y)
            for (unsigned x = 0; x < kWidth; ++x) {
                const Colour got = shown_at(loaded, x, y), want = shown_at(image, x, y);
                ASSERT_TRUE(got.red == want.red && got.green == want.green && got.blue == want.blue) << x << "," << y;
            }
    }
    // Row 100 forty times over: no rule's repetition, so it is scaled as a
    // photo and few pixels keep their colour.
    const std::vector<uint8_t> other = load(dir,
                                            true_colour(320, 240, false,
                                                        [&](unsigned x, unsigned y) {
                                                            return shown(x, y < 80 ? y : y < 120 ? 100 : y - 40);
                                                        }),
                                            dir.file("adapter"));
    size_t same = 0;
    for (unsigned y = 0; y < kHeight; ++y)
        for (unsigned x = 0; x < kWidth; ++x) {
            const Colour got = shown_at(other, x, y), want = shown_at(image, x, y);
            same += got.red == want.red && got.green == want.green && got.blue == want.blue;
        }
    EXPECT_LT(same, kVisible / 2) << "taken as a screenshot";
}

TEST(Mode13Load, ReadsStandardInput) {
    TempDir dir;
    const std::vector<uint8_t> image = random_adapter(8);
    write_file(dir.file("source.adapter"), image);
    ASSERT_EQ(run("MODE13", {"png", dir.file("picture.png")}, dir.file("source.adapter")).status, 0);
    const int input = open(dir.file("picture.png").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(input, 0);
    ChildSetup setup("MODE13", {"load", "-"}, dir.file("adapter"));
    setup.fds = {{0, input}};
    Child child(setup);
    close(input);
    ASSERT_EQ(child.wait(), 0) << child.err();
    const std::vector<uint8_t> loaded = read_file(dir.file("adapter"));
    EXPECT_TRUE(std::equal(loaded.begin() + adapter::kWindowOffset, loaded.begin() + adapter::kWindowOffset + kVisible,
                           image.begin() + adapter::kWindowOffset));
}

// CRC-32 as PNG chunks carry it, for chunks a test makes by hand.
uint32_t crc32_of(const uint8_t* bytes, size_t size) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// `png` with its header saying `width` x `height` (and a correct CRC).
std::vector<uint8_t> with_size(std::vector<uint8_t> png, uint32_t width, uint32_t height) {
    const auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    put(16, width);
    put(20, height);
    put(29, crc32_of(&png[12], 17));  // over the type and the 13 data bytes
    return png;
}

// `png` with a chunk of `type` and `data` put in at `at` (an offset
// between two chunks), its CRC correct or with one bit flipped.
std::vector<uint8_t> with_chunk(std::vector<uint8_t> png, size_t at, const char* type, const std::string& data,
                                bool damaged) {
    std::vector<uint8_t> chunk(4);
    for (int i = 0; i < 4; ++i) chunk[i] = static_cast<uint8_t>(data.size() >> (24 - 8 * i));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    const uint32_t crc = crc32_of(&chunk[4], 4 + data.size()) ^ (damaged ? 0x00010000u : 0);
    for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<uint8_t>(crc >> (24 - 8 * i)));
    png.insert(png.begin() + static_cast<long>(at), chunk.begin(), chunk.end());
    return png;
}

// `png` with its first chunk of `type` taken out.
std::vector<uint8_t> without_chunk(std::vector<uint8_t> png, const char* type) {
    const auto found = std::search(png.begin(), png.end(), type, type + 4);
    if (found == png.end()) return png;
    const auto at = found - 4;
    const size_t length = size_t{at[0]} << 24 | size_t{at[1]} << 16 | size_t{at[2]} << 8 | at[3];
    png.erase(at, at + 12 + static_cast<long>(length));
    return png;
}

// `png` with `count` tEXt chunks after its header.
std::vector<uint8_t> with_texts(const std::vector<uint8_t>& png, size_t count) {
    std::vector<uint8_t> texts;
    for (size_t i = 0; i < count; ++i) {
        const std::vector<uint8_t> one = with_chunk({}, 0, "tEXt", std::string("Comment\0n", 9), false);
        texts.insert(texts.end(), one.begin(), one.end());
    }
    std::vector<uint8_t> out = png;
    out.insert(out.begin() + 33, texts.begin(), texts.end());
    return out;
}

// Little-endian fields, as BMP, PCX and Targa hold them.
void put_little(std::vector<uint8_t>& bytes, size_t at, uint32_t value, unsigned size) {
    if (bytes.size() < at + size) bytes.resize(at + size);
    for (unsigned i = 0; i < size; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A paletted BMP of `indices` (row by row, top first) and `palette`
// (red, green, blue per entry), of 8 bits a pixel plain or run-length
// coded, or of 4 or 1 bits.
std::vector<uint8_t> bmp8(unsigned width, unsigned height, const std::vector<uint8_t>& indices,
                          const std::vector<uint8_t>& palette, bool run_length, unsigned bits = 8) {
    std::vector<uint8_t> pixels;
    for (unsigned row = height; row-- > 0;) {  // bottom first
        const uint8_t* line = &indices[size_t{row} * width];
        if (!run_length) {
            const size_t start = pixels.size();
            pixels.resize(start + (size_t{width} * bits + 31) / 32 * 4);
            for (unsigned x = 0; x < width; ++x)
                pixels[start + x * bits / 8] |= static_cast<uint8_t>(line[x] << (8 - bits - x * bits % 8));
            continue;
        }
        for (unsigned x = 0; x < width;) {
            unsigned run = 1;
            while (x + run < width && run < 255 && line[x + run] == line[x]) ++run;
            pixels.insert(pixels.end(), {static_cast<uint8_t>(run), line[x]});
            x += run;
        }
        pixels.insert(pixels.end(), {0, 0});  // end of the row
    }
    if (run_length) pixels.insert(pixels.end(), {0, 1});  // end of the picture
    std::vector<uint8_t> file(54);
    file[0] = 'B';
    file[1] = 'M';
    put_little(file, 10, 54 + 1024, 4);
    put_little(file, 14, 40, 4);
    put_little(file, 18, width, 4);
    put_little(file, 22, height, 4);
    put_little(file, 26, 1, 2);
    put_little(file, 28, bits, 2);
    put_little(file, 30, run_length ? 1 : 0, 4);
    put_little(file, 46, 256, 4);
    for (unsigned i = 0; i < 256; ++i) {
        const size_t at = i * 3;
        const uint8_t entry[4] = {at + 2 < palette.size() ? palette[at + 2] : uint8_t{0},
                                  at + 1 < palette.size() ? palette[at + 1] : uint8_t{0},
                                  at < palette.size() ? palette[at] : uint8_t{0}, 0};
        file.insert(file.end(), entry, entry + 4);
    }
    file.insert(file.end(), pixels.begin(), pixels.end());
    put_little(file, 2, static_cast<uint32_t>(file.size()), 4);
    return file;
}

// A PCX of `planes` planes of `bits` bits: `indices` row by row, and
// `palette` (256 colours behind the image for 8 bits, 16 in the header
// otherwise); `true_colour` for three planes of 8 bits (red, green and
// blue per pixel).
std::vector<uint8_t> pcx(unsigned width, unsigned height, unsigned bits, unsigned planes,
                         const std::vector<uint8_t>& samples, const std::vector<uint8_t>& palette) {
    const unsigned bytes_per_line = ((width * bits + 7) / 8 + 1) & ~1u;
    std::vector<uint8_t> file(128);
    file[0] = 0x0A;
    file[1] = 5;
    file[2] = 1;
    file[3] = static_cast<uint8_t>(bits);
    put_little(file, 8, width - 1, 2);
    put_little(file, 10, height - 1, 2);
    if (bits == 1)
        for (size_t i = 0; i < 48 && i < palette.size(); ++i) file[16 + i] = palette[i];
    file[65] = static_cast<uint8_t>(planes);
    put_little(file, 66, bytes_per_line, 2);
    for (unsigned y = 0; y < height; ++y) {
        std::vector<uint8_t> line(size_t{bytes_per_line} * planes);
        for (unsigned p = 0; p < planes; ++p)
            for (unsigned x = 0; x < width; ++x) {
                const size_t at = size_t{y} * width + x;
                if (bits == 8)
                    line[p * bytes_per_line + x] = planes == 3 ? samples[at * 3 + p] : samples[at];
                else if ((samples[at] >> p) & 1)
                    line[p * bytes_per_line + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        for (size_t x = 0; x < line.size();) {
            size_t run = 1;
            while (x + run < line.size() && run < 63 && line[x + run] == line[x]) ++run;
            if (run > 1 || line[x] >= 0xC0) file.push_back(static_cast<uint8_t>(0xC0 | run));
            file.push_back(line[x]);
            x += run;
        }
    }
    if (bits == 8 && planes == 1) {
        file.push_back(0x0C);
        std::vector<uint8_t> entries = palette;
        entries.resize(768);
        file.insert(file.end(), entries.begin(), entries.end());
    }
    return file;
}

TEST(Mode13Load, BadFilesGiveOneLineAndLeaveTheAdapterAsItWas) {
    TempDir dir;
    write_file(dir.file("source.adapter"), random_adapter(30));
    ASSERT_EQ(run("MODE13", {"png", dir.file("good.png")}, dir.file("source.adapter")).status, 0);
    const std::vector<uint8_t> good = read_file(dir.file("good.png"));
    const std::vector<uint8_t> photo = true_colour(64, 48, false, [](unsigned x, unsigned y) {
        return std::array<uint8_t, 4>{uint8_t(x), uint8_t(y), 7, 255};
    });
    const auto cut = [](const std::vector<uint8_t>& png, size_t keep) {
        return std::vector<uint8_t>(png.begin(), png.begin() + static_cast<long>(keep));
    };
    std::vector<uint8_t> damaged = good;
    damaged[damaged.size() / 2] ^= 0x10;
    std::vector<uint8_t> damaged_photo = photo;
    damaged_photo[photo.size() - 20] ^= 0x01;
    // IEND with a wrong CRC, and IEND holding a byte.
    std::vector<uint8_t> bad_end_crc = photo;
    bad_end_crc.back() ^= 0x01;
    const std::vector<uint8_t> end_with_data =
        with_chunk(cut(photo, photo.size() - 12), photo.size() - 12, "IEND", "x", false);
    // A chunk of 17 MiB once decompressed, one more than load takes.
    const std::string much(17u << 20, 'a');
    const auto with_large = [&](const std::function<int(spng_ctx*)>& chunk) {
        return encode(64, 48, SPNG_COLOR_TYPE_TRUECOLOR, 8, std::vector<uint8_t>(64 * 48 * 3, 9), {}, false, chunk);
    };
    const std::vector<uint8_t> large_profile = with_large([&](spng_ctx* ctx) {
        spng_iccp iccp{"profile", much.size(), const_cast<char*>(much.data())};
        return spng_set_iccp(ctx, &iccp);
    });
    const std::vector<uint8_t> large_text = with_large([&](spng_ctx* ctx) {
        spng_text text{};
        strcpy(text.keyword, "Comment");
        text.type = SPNG_ZTXT;
        text.length = much.size();
        text.text = const_cast<char*>(much.data());
        return spng_set_text(ctx, &text, 1);
    });
    const std::vector<uint8_t> palette_photo =
        encode(64, 48, SPNG_COLOR_TYPE_INDEXED, 8, std::vector<uint8_t>(64 * 48, 1), {0, 0, 0, 200, 150, 60});
    const std::vector<uint8_t> palette_picture =
        encode(kWidth, kHeight, SPNG_COLOR_TYPE_INDEXED, 8, std::vector<uint8_t>(kVisible, 1), {0, 0, 0, 200, 150, 60});
    const std::vector<uint8_t> indices(kVisible, 1), two_colours{0, 0, 0, 200, 150, 60};
    const std::vector<uint8_t> small_bmp = bmp8(kWidth, kHeight, indices, two_colours, false);
    const std::vector<uint8_t> small_rle_bmp = bmp8(kWidth, kHeight, indices, two_colours, true);
    std::vector<uint8_t> huge_bmp = small_bmp;
    put_little(huge_bmp, 18, 40000, 4);
    const std::vector<uint8_t> small_pcx = pcx(kWidth, kHeight, 8, 1, indices, two_colours);
    std::vector<uint8_t> huge_pcx = small_pcx;
    put_little(huge_pcx, 8, 19999, 2);
    put_little(huge_pcx, 10, 19999, 2);
    put_little(huge_pcx, 66, 20000, 2);
    std::vector<uint8_t> huge_tga(18);
    huge_tga[2] = 2;  // true colour
    put_little(huge_tga, 12, 65535, 2);
    put_little(huge_tga, 14, 65535, 2);
    huge_tga[16] = 24;
    std::vector<uint8_t> small_tga = huge_tga;
    put_little(small_tga, 12, 4, 2);
    put_little(small_tga, 14, 3, 2);
    small_tga.resize(18 + 4 * 3 * 3, 0x80);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* says;
    };
    const Case cases[] = {
        {"text", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'}, "not a picture in a format that load reads"},
        {"empty", {}, "not a picture in a format that load reads"},
        {"adapter", random_adapter(1), "not a picture in a format that load reads"},
        {"signature only", cut(good, 8), "cut short"},
        {"half", cut(good, good.size() / 2), "cut short"},
        {"without IEND", cut(good, good.size() - 12), "cut short"},
        {"one byte short", cut(good, good.size() - 1), "cut short"},
        {"damaged", damaged, "damaged PNG"},
        {"photo cut short", cut(photo, photo.size() / 2), "cut short"},
        {"photo without IEND", cut(photo, photo.size() - 12), "cut short"},
        {"photo damaged", damaged_photo, "damaged PNG"},
        {"huge", with_size(good, 100000, 100000), "too large a PNG"},
        {"too many pixels for a photo", with_size(photo, 30000, 30000), "too large a picture"},
        {"IEND's CRC wrong", bad_end_crc, "damaged PNG (a broken IEND chunk)"},
        {"IEND holding data", end_with_data, "damaged PNG (a broken IEND chunk)"},
        // libspng's first fault, named: not the "non-recoverable state" it
        // is left in.
        {"1001 text chunks", with_texts(photo, 1001), "too many chunks in the PNG (more than 1000 of text"},
        {"1001 text chunks in a picture", with_texts(good, 1001), "too many chunks in the PNG (more than 1000 of text"},
        {"an ICC profile of 17 MiB", large_profile, "too large a chunk in the PNG (each may hold at most 16 MiB"},
        {"a zTXt of 17 MiB", large_text, "too large a chunk in the PNG (each may hold at most 16 MiB"},
        {"a paletted photo without its palette", without_chunk(palette_photo, "PLTE"),
         "damaged PNG (a paletted image without a palette)"},
        {"a paletted picture without its palette", without_chunk(palette_picture, "PLTE"),
         "damaged PNG (a paletted image without a palette)"},
        // The other formats: a size beyond the bounds is refused before a
        // pixel is decoded, and a file cut short is refused.
        {"a BMP of 40000 x 200", huge_bmp, "too large a picture (40000 x 200; each side at most 32768"},
        {"a BMP cut short", cut(small_bmp, small_bmp.size() - 10), "the BMP is cut short"},
        {"a run-length BMP cut short", cut(small_rle_bmp, small_rle_bmp.size() - 6), "the BMP is cut short"},
        {"a PCX of 20000 x 20000", huge_pcx, "too large a picture (20000 x 20000; each side at most 32768, at most"},
        {"a PCX cut short", cut(small_pcx, 300), "the PCX is cut short"},
        {"a PCX without its palette", cut(small_pcx, small_pcx.size() - 769), "no 256-colour palette"},
        {"a Targa of 65535 x 65535", huge_tga, "too large a picture (65535 x 65535"},
        {"a PNM of 9000 x 9000",
         std::vector<uint8_t>{'P', '6', '\n', '9', '0', '0', '0', ' ', '9', '0', '0', '0', '\n', '2', '5', '5', '\n',
                              0},
         "too large a picture (9000 x 9000; each side at most 32768, at most 67108864 pixels)"},
        {"a Targa cut short", cut(small_tga, small_tga.size() - 1), "the Targa file is cut short"},
        {"a PNM cut short", std::vector<uint8_t>{'P', '5', ' ', '2', ' ', '2', ' ', '2', '5', '5', '\n', 1, 2, 3},
         "the PNM is cut short"},
        {"a 16-bit PNM cut short",
         std::vector<uint8_t>{'P', '5', ' ', '2', ' ', '1', ' ', '6', '5', '5', '3', '5', '\n', 1, 2, 3},
         "the PNM is cut short"},
        {"a GIF of 40000 x 10", std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a', 0x40, 0x9C, 10, 0, 0, 0, 0, 0x3B},
         "too large a picture (40000 x 10"},
        {"a GIF cut short", std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a', 10, 0, 10, 0}, "the GIF is cut short"},
        {"a JPEG cut short", std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0}, "JPEG"},
    };
    write_file(dir.file("adapter"), random_adapter(31));
    const FileState before = state_of(dir.file("adapter"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir.file("bad.png"), c.bytes);
        for (const std::string& adapter_path : {dir.file("adapter"), dir.file("missing.adapter")}) {
            const RunResult r = run("MODE13", {"load", dir.file("bad.png")}, adapter_path);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.rfind("MODE13 load: " + dir.file("bad.png") + ": ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
        struct stat st;
        EXPECT_NE(stat(dir.file("missing.adapter").c_str(), &st), 0) << "an adapter was created";
    }
    EXPECT_TRUE(state_of(dir.file("adapter")) == before) << "the adapter was touched";

    // At the limit, the file is taken.
    write_file(dir.file("texts.png"), with_texts(photo, 1000));
    const RunResult texts = run("MODE13", {"load", dir.file("texts.png")}, dir.file("scratch.adapter"));
    EXPECT_EQ(texts.status, 0) << texts.err;
}

// The formats DOS paint programs saved mode 13h pictures in, 256-colour
// BMP (plain and run-length) and PCX, come back exactly, colour numbers
// and palette, as a paletted PNG does, also enlarged; so do PCX's 16
// colours. A block of two colours makes an enlargement a photo.
TEST(Mode13Load, TakesPaintProgramsPicturesExactly) {
    std::vector<uint8_t> indices(kVisible), palette(768), sixteen(kVisible);
    for (size_t i = 0; i < kVisible; ++i) {
        indices[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
        sixteen[i] = static_cast<uint8_t>((i * 7 + i / kWidth) % 16);
    }
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 89 + 7);
    // Twice as large, in blocks of 2 x 2.
    std::vector<uint8_t> doubled(kVisible * 4);
    for (unsigned y = 0; y < 2 * kHeight; ++y)
        for (unsigned x = 0; x < 2 * kWidth; ++x)
            doubled[size_t{y} * 2 * kWidth + x] = indices[(y / 2) * kWidth + x / 2];
    std::vector<uint8_t> broken_block = doubled;
    broken_block[size_t{101} * 2 * kWidth + 51] ^= 1;
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        const std::vector<uint8_t>* indices;  // nullptr: a photo
        size_t entries;
    } cases[] = {
        {"BMP", bmp8(kWidth, kHeight, indices, palette, false), &indices, 256},
        {"run-length BMP", bmp8(kWidth, kHeight, indices, palette, true), &indices, 256},
        {"BMP enlarged", bmp8(2 * kWidth, 2 * kHeight, doubled, palette, false), &indices, 256},
        {"BMP of 16 colours", bmp8(kWidth, kHeight, sixteen, palette, false, 4), &sixteen, 16},
        {"PCX", pcx(kWidth, kHeight, 8, 1, indices, palette), &indices, 256},
        {"PCX enlarged", pcx(2 * kWidth, 2 * kHeight, 8, 1, doubled, palette), &indices, 256},
        {"PCX of 16 colours", pcx(kWidth, kHeight, 1, 4, sixteen, palette), &sixteen, 16},
        {"PCX with a block of two colours", pcx(2 * kWidth, 2 * kHeight, 8, 1, broken_block, palette), nullptr, 0},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> loaded = load(dir, c.file, dir.file("adapter"));
        if (!c.indices) {
            // 640 x 400 is 16:10: black bars above and below.
            for (unsigned x = 0; x < kWidth; ++x) ASSERT_TRUE(is_black(shown_at(loaded, x, 0))) << x;
            continue;
        }
        EXPECT_TRUE(std::equal(c.indices->begin(), c.indices->end(), loaded.begin() + adapter::kWindowOffset));
        for (size_t i = 0; i < adapter::kDacSize; ++i)
            ASSERT_EQ(loaded[adapter::kDacOffset + i], i < c.entries * 3 ? (palette[i] * 63 + 127) / 255 : 0)
                << "DAC byte " << i;
        expect_hidden_memory_zero(loaded);
    }
}

// Photos in the common formats, as ImageMagick writes them, are scaled and
// reduced as a PNG photo is: JPEG baseline and progressive, the first
// frame of a GIF, true-colour BMP and PCX, and PPM. A 320 x 200
// GIF is taken exactly, colour for colour.
TEST(Mode13Load, ReadsPhotosInTheCommonFormats) {
    const std::string convert = find_in_path("convert");
    if (convert.empty() || run(convert, {"-version"}, "").out.find("ImageMagick") == std::string::npos)
        GTEST_SKIP() << "ImageMagick's convert is not installed (Debian package imagemagick)";
    TempDir dir;
    // Red grows to the right, blue downwards, at 4:3.
    write_file(dir.file("photo.png"), true_colour(400, 300, false, [](unsigned x, unsigned y) {
                   return std::array<uint8_t, 4>{static_cast<uint8_t>(x * 255 / 399), 90,
                                                 static_cast<uint8_t>(y * 255 / 299), 255};
               }));
    const struct {
        const char* name;
        std::vector<std::string> convert;  // ImageMagick's arguments after the source
    } cases[] = {
        {"JPEG", {"-quality", "95", "jpeg:@/out"}},
        {"progressive JPEG", {"-quality", "95", "-interlace", "JPEG", "jpeg:@/out"}},
        {"grey JPEG", {"-colorspace", "Gray", "jpeg:@/out"}},
        {"GIF, first of two frames", {"(", "-size", "400x300", "xc:lime", ")", "gif:@/out"}},
        {"true-colour BMP", {"-type", "TrueColor", "bmp3:@/out"}},
        {"true-colour PCX", {"-type", "TrueColor", "pcx:@/out"}},
        {"PPM", {"ppm:@/out"}},
        {"16-bit PPM", {"-depth", "16", "ppm:@/out"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{dir.file("photo.png")};
        for (const std::string& a : c.convert) args.push_back(in_dir(a, dir.path()));
        const RunResult made = run(convert, args, "");
        ASSERT_EQ(made.status, 0) << made.err;
        const std::vector<uint8_t> loaded = load(dir, read_file(dir.file("out")), dir.file("adapter"));
        const bool grey = std::string(c.name).find("grey") != std::string::npos;
        const struct {
            unsigned x, y;
            Colour colour;
        } expected[] = {{4, 4, {0, 90, 0}}, {315, 4, {255, 90, 0}}, {4, 195, {0, 90, 255}}, {315, 195, {255, 90, 255}}};
        for (const auto& e : expected) {
            const Colour got = shown_at(loaded, e.x, e.y);
            if (grey) {
                EXPECT_NEAR(got.red, got.green, 8) << e.x << "," << e.y;
                EXPECT_NEAR(got.blue, got.green, 8) << e.x << "," << e.y;
                continue;
            }
            EXPECT_NEAR(got.red, e.colour.red, 20) << e.x << "," << e.y;
            EXPECT_NEAR(got.green, e.colour.green, 20) << e.x << "," << e.y;
            EXPECT_NEAR(got.blue, e.colour.blue, 20) << e.x << "," << e.y;
        }
    }

    // A JPEG cut short is refused, not filled with grey.
    ASSERT_EQ(run(convert, {dir.file("photo.png"), "jpeg:" + dir.file("whole.jpg")}, "").status, 0);
    std::vector<uint8_t> half = read_file(dir.file("whole.jpg"));
    half.resize(half.size() / 2);
    write_file(dir.file("half.jpg"), half);
    const RunResult cut = run("MODE13", {"load", dir.file("half.jpg")}, dir.file("adapter"));
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err, "MODE13 load: " + dir.file("half.jpg") + ": the JPEG is cut short\n");

    const std::vector<uint8_t> image = random_adapter(23);
    write_file(dir.file("source.adapter"), image);
    ASSERT_EQ(run("MODE13", {"png", dir.file("picture.png")}, dir.file("source.adapter")).status, 0);
    ASSERT_EQ(run(convert, {dir.file("picture.png"), "gif:" + dir.file("picture.gif")}, "").status, 0);
    const std::vector<uint8_t> loaded = load(dir, read_file(dir.file("picture.gif")), dir.file("adapter"));
    for (unsigned y = 0; y < kHeight; ++y)
        for (unsigned x = 0; x < kWidth; ++x) {
            const Colour got = shown_at(loaded, x, y), want = shown_at(image, x, y);
            ASSERT_TRUE(got.red == want.red && got.green == want.green && got.blue == want.blue) << x << "," << y;
        }
}

// Targa stores its rows from the top or from the bottom, as its header
// says; either way the top is shown at the top.
TEST(Mode13Load, ReadsTargaFromEitherOrigin) {
    TempDir dir;
    for (const bool top_first : {true, false}) {
        SCOPED_TRACE(top_first ? "top first" : "bottom first");
        std::vector<uint8_t> tga(18);
        tga[2] = 2;  // true colour, not run-length coded
        put_little(tga, 12, 400, 2);
        put_little(tga, 14, 300, 2);
        tga[16] = 24;
        tga[17] = top_first ? 0x20 : 0;
        for (unsigned row = 0; row < 300; ++row) {
            const unsigned y = top_first ? row : 299 - row;
            for (unsigned x = 0; x < 400; ++x)  // blue, green, red: red in the top half
                tga.insert(tga.end(), {uint8_t(y < 150 ? 0 : 255), 40, uint8_t(y < 150 ? 255 : 0)});
        }
        const std::vector<uint8_t> loaded = load(dir, tga, dir.file("adapter"));
        const Colour top = shown_at(loaded, 160, 20), bottom = shown_at(loaded, 160, 180);
        EXPECT_TRUE(top.red > 200 && top.blue < 40) << top.red << "," << top.blue;
        EXPECT_TRUE(bottom.blue > 200 && bottom.red < 40) << bottom.red << "," << bottom.blue;
    }
}

// A JPEG from a camera held sideways says in its Exif block how to turn
// it: the picture is turned so, before it is scaled.
TEST(Mode13Load, TurnsAJpegAsItsExifSays) {
    const std::string convert = find_in_path("convert");
    if (convert.empty() || run(convert, {"-version"}, "").out.find("ImageMagick") == std::string::npos)
        GTEST_SKIP() << "ImageMagick's convert is not installed (Debian package imagemagick)";
    // An Exif block (APP1) holding one entry, the orientation.
    const auto with_orientation = [](std::vector<uint8_t> jpeg, uint8_t orientation) {
        const std::vector<uint8_t> app1{0xFF, 0xE1, 0, 34, 'E', 'x',         'i', 'f', 0,    0,    'M', 'M',
                                        0,    42,   0, 0,  0,   8,           0,   1,   0x01, 0x12, 0,   3,
                                        0,    0,    0, 1,  0,   orientation, 0,   0,   0,    0,    0,   0};
        jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
        return jpeg;
    };
    TempDir dir;
    const struct {
        uint8_t orientation;
        unsigned width, height;  // as stored
        unsigned red_x, red_y;   // where the stored top left corner is shown
    } cases[] = {
        {1, 400, 300, 40, 20},  {3, 400, 300, 280, 180}, {6, 300, 400, 280, 20},
        {8, 300, 400, 40, 180}, {2, 400, 300, 280, 20},  {4, 400, 300, 40, 180},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "orientation " << int{c.orientation});
        // Red in the stored top left quarter, blue elsewhere.
        write_file(dir.file("quarters.png"), true_colour(c.width, c.height, false, [&](unsigned x, unsigned y) {
                       return x < c.width / 2 && y < c.height / 2 ? std::array<uint8_t, 4>{255, 0, 0, 255}
                                                                  : std::array<uint8_t, 4>{0, 0, 255, 255};
                   }));
        ASSERT_EQ(run(convert, {dir.file("quarters.png"), "jpeg:" + dir.file("plain.jpg")}, "").status, 0);
        const std::vector<uint8_t> loaded =
            load(dir, with_orientation(read_file(dir.file("plain.jpg")), c.orientation), dir.file("adapter"));
        // 4:3 once turned: the screen is filled, red in one corner only.
        for (const unsigned x : {40u, 280u})
            for (const unsigned y : {20u, 180u}) {
                const Colour got = shown_at(loaded, x, y);
                const bool red = x == c.red_x && y == c.red_y;
                EXPECT_EQ(got.red > 200 && got.blue < 60, red) << x << "," << y;
                EXPECT_EQ(got.blue > 200 && got.red < 60, !red) << x << "," << y;
            }
    }
}

// A format that load does not read, or whose decoder this build left out,
// is refused with a way round it that keeps the options given.
TEST(Mode13Load, AFormatItDoesNotReadGetsAHintThatKeepsTheOptions) {
    TempDir dir;
    write_file(dir.file("scan.tif"), {'I', 'I', '*', 0, 8, 0, 0, 0, 0, 0});
    write_file(dir.file("my photo.webp"), {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '});
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"load", "@/scan.tif"},
         "MODE13 load: @/scan.tif: a file in TIFF format, which load does not read; convert "
         "it on the way in: convert @/scan.tif png:- | MODE13 load -\n"},
        {{"load", "@/scan.tif", "--adapter", "@/my.adapter", "--no-dither"},
         "MODE13 load: @/scan.tif: a file in TIFF format, which load does not read; convert it on the way in: "
         "convert @/scan.tif png:- | MODE13 load - --no-dither --adapter @/my.adapter\n"},
        {{"load", "@/my photo.webp", "--adapter", "@/it's.adapter"},
         "MODE13 load: @/my photo.webp: a file in WebP format, which load does not read; convert it on the way in: "
         "convert '@/my photo.webp' png:- | MODE13 load - --adapter '@/it'\\''s.adapter'\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(in_dir(a, dir.path()));
        SCOPED_TRACE(::testing::PrintToString(args));
        const RunResult r = run("MODE13", args, dir.file("adapter"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, in_dir(c.says, dir.path()));
        struct stat st;
        EXPECT_NE(stat(dir.file("my.adapter").c_str(), &st), 0) << "an adapter was made";
    }
}

TEST(Mode13Load, AChunkOfAnyKindThatFailsItsCrcIsRefused) {
    // An RGB photo, so that tRNS is a colour key that the loaded picture
    // would lose.
    const std::vector<uint8_t> photo = true_colour(64, 48, false, [](unsigned x, unsigned y) {
        return std::array<uint8_t, 4>{uint8_t(x * 4), uint8_t(y * 5), 7, 255};
    });
    const size_t after_header = 33;  // the signature and IHDR
    const size_t before_image = static_cast<size_t>(
        std::search(photo.begin(), photo.end(), std::begin("IDAT"), std::begin("IDAT") + 4) - photo.begin() - 4);
    const size_t before_end = photo.size() - 12;
    const struct {
        const char* type;
        size_t at;
        std::string data;
    } cases[] = {
        {"tRNS", before_image, std::string("\0\0\0\0\0\7", 6)},
        {"gAMA", after_header, std::string("\0\0\xB1\x8F", 4)},
        {"sBIT", after_header, "\5\6\5"},
        {"tEXt", after_header, std::string("Title\0a picture", 15)},
        {"iTXt", after_header, std::string("Title\0\0\0\0\0a picture", 19)},
        {"tEXt", before_end, std::string("Comment\0behind the image", 25)},
        {"prVt", before_image, "private"},  // a chunk no decoder knows
    };
    TempDir dir;
    write_file(dir.file("adapter"), random_adapter(32));
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.type << " at " << c.at);
        // Whole, the chunk is taken.
        write_file(dir.file("whole.png"), with_chunk(photo, c.at, c.type, c.data, false));
        const RunResult whole = run("MODE13", {"load", dir.file("whole.png")}, dir.file("scratch.adapter"));
        EXPECT_EQ(whole.status, 0) << whole.err;

        write_file(dir.file("bad.png"), with_chunk(photo, c.at, c.type, c.data, true));
        const FileState before = state_of(dir.file("adapter"));
        const RunResult r = run("MODE13", {"load", dir.file("bad.png")}, dir.file("adapter"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "MODE13 load: " + dir.file("bad.png") + ": damaged PNG (the " + c.type + " chunk fails its CRC)\n");
        EXPECT_TRUE(state_of(dir.file("adapter")) == before) << "the adapter was touched";
    }

    // In a 320 x 200 paletted picture, whose colour numbers are read row
    // by row, the CRC of every chunk, the critical ones and one behind the
    // image, is checked too.
    std::vector<uint8_t> indices(kVisible), palette;
    for (size_t i = 0; i < kVisible; ++i) indices[i] = static_cast<uint8_t>(i * 7 % 16);
    for (unsigned i = 0; i < 48; ++i) palette.push_back(static_cast<uint8_t>(i * 5));
    std::vector<uint8_t> picture = encode(kWidth, kHeight, SPNG_COLOR_TYPE_INDEXED, 8, indices, palette);
    picture = with_chunk(picture, picture.size() - 12, "tEXt", std::string("Comment\0behind", 15), false);
    write_file(dir.file("picture.png"), picture);
    ASSERT_EQ(run("MODE13", {"load", dir.file("picture.png")}, dir.file("scratch.adapter")).status, 0);
    for (size_t at = 8; at < picture.size();) {
        const size_t length =
            size_t{picture[at]} << 24 | size_t{picture[at + 1]} << 16 | size_t{picture[at + 2]} << 8 | picture[at + 3];
        const std::string type(picture.begin() + static_cast<long>(at) + 4,
                               picture.begin() + static_cast<long>(at) + 8);
        SCOPED_TRACE(type);
        std::vector<uint8_t> bad = picture;
        bad[at + 8 + length] ^= 0x04;  // the CRC's first byte
        write_file(dir.file("bad.png"), bad);
        const RunResult r = run("MODE13", {"load", dir.file("bad.png")}, dir.file("adapter"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "MODE13 load: " + dir.file("bad.png") + ": damaged PNG (" +
                             (type == "IEND" ? "a broken IEND chunk" : "the " + type + " chunk fails its CRC") + ")\n");
        at += 12 + length;
    }
}

TEST(Mode13Load, RunningOutOfMemoryIsOneLineAndLeavesTheAdapterAsItWas) {
    // The build's sanitizers (gcc says so with a macro, clang with a feature).
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
#endif
    constexpr long kLimit = 64L << 20;
    TempDir dir;
    // 5000 x 5000 in two colours, no enlargement: a photo of 100 MB as RGBA,
    // from a file of a few kilobytes.
    write_file(dir.file("large.png"), encode(5000, 5000, SPNG_COLOR_TYPE_INDEXED, 1,
                                             std::vector<uint8_t>(size_t{625} * 5000, 0x5A), {0, 0, 0, 250, 250, 250}));
    // 200 MB that begin as a PNG, held sparse on the disk.
    const std::vector<uint8_t> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    write_file(dir.file("long.png"), signature);
    ASSERT_EQ(truncate(dir.file("long.png").c_str(), 200L << 20), 0);
    const int zeros = open("/dev/zero", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(zeros, 0);
    // Any PNG, once an allocation inside zlib fails, which libspng tells as
    // a damaged image stream: a photo, and a picture read row by row.
    write_file(dir.file("photo.png"), true_colour(64, 48, false, [](unsigned x, unsigned y) {
                   return std::array<uint8_t, 4>{uint8_t(x), uint8_t(y), 7, 255};
               }));
    write_file(dir.file("picture.png"), encode(kWidth, kHeight, SPNG_COLOR_TYPE_INDEXED, 8,
                                               std::vector<uint8_t>(kVisible, 1), {0, 0, 0, 250, 250, 250}));
    const std::string fail_in_zlib = std::string("LD_PRELOAD=") + MODE13_FAIL_IN_ZLIB;
    const struct {
        const char* name;
        std::string file;
        const char* says;
        std::vector<std::string> env = {};
    } cases[] = {
        {"a photo larger than the memory", dir.file("large.png"), "not enough memory for the decoded picture"},
        {"a file larger than the memory", dir.file("long.png"), "not enough memory for the file"},
        // Refused at its first 8 bytes, not read until it is too large.
        {"endless zeros on standard input", "-",
         "not a picture in a format that load reads (PNG, JPEG, GIF, BMP, PCX, Targa or PNM)"},
        {"a photo, zlib out of memory",
         dir.file("photo.png"),
         "not enough memory for decoding the PNG",
         {fail_in_zlib}},
        {"a picture, zlib out of memory",
         dir.file("picture.png"),
         "not enough memory for decoding the PNG",
         {fail_in_zlib}},
    };
    write_file(dir.file("adapter"), random_adapter(33));
    const FileState before = state_of(dir.file("adapter"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& adapter_path : {dir.file("adapter"), dir.file("missing.adapter")}) {
            ChildSetup setup("MODE13", {"load", c.file}, adapter_path);
            setup.address_space_limit = kLimit;
            setup.fds = {{0, zeros}};
            setup.env = c.env;
            Child child(setup);
            EXPECT_EQ(child.wait(), 1);
            EXPECT_EQ(child.err(), "MODE13 load: " + c.file + ": " + c.says + "\n");
        }
        struct stat st;
        EXPECT_NE(stat(dir.file("missing.adapter").c_str(), &st), 0) << "an adapter was created";
    }
    close(zeros);
    EXPECT_TRUE(state_of(dir.file("adapter")) == before) << "the adapter was touched";

    // Every limit short of what a photo needs, at whatever step of the
    // load it runs out (the file, decoding, scaling, reducing the colours
    // inside libimagequant), ends in the one line.
    write_file(dir.file("photo.png"), true_colour(1600, 1200, false, [](unsigned x, unsigned y) {
                   return std::array<uint8_t, 4>{uint8_t(x * 7 + y), uint8_t(y * 3), uint8_t(x ^ y), 255};
               }));
    int status = 1;
    for (long limit = 8L << 20; status == 1 && limit < kLimit; limit += 64L << 10) {
        ChildSetup setup("MODE13", {"load", dir.file("photo.png")}, dir.file("adapter"));
        setup.address_space_limit = limit;
        Child child(setup);
        status = child.wait();
        SCOPED_TRACE(::testing::Message() << "limit " << limit);
        if (status == 0) break;
        ASSERT_EQ(status, 1) << child.err();
        ASSERT_EQ(child.err().rfind("MODE13 load: ", 0), 0u) << child.err();
        ASSERT_NE(child.err().find("not enough memory for "), std::string::npos) << child.err();
        ASSERT_EQ(std::count(child.err().begin(), child.err().end(), '\n'), 1) << child.err();
        ASSERT_TRUE(state_of(dir.file("adapter")) == before) << "the adapter was touched";
    }
    EXPECT_EQ(status, 0) << "the photo did not load within " << kLimit << " bytes";

    // A photo that fits is reduced even where the threads of a machine
    // with many cores would not fit beside it.
    write_file(dir.file("small.png"), true_colour(640, 480, false, [](unsigned x, unsigned y) {
                   return std::array<uint8_t, 4>{uint8_t(x), uint8_t(y), uint8_t(x ^ y), 255};
               }));
    ChildSetup setup("MODE13", {"load", dir.file("small.png")}, dir.file("adapter"));
    setup.address_space_limit = kLimit;
    Child child(setup);
    EXPECT_EQ(child.wait(), 0) << child.err();
}

TEST(Mode13Load, BadArgumentsChangeNothing) {
    const struct {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"load"}, 2, "MODE13 load: no picture FILE to load; try MODE13 load --help"},
        {{"load", "@/good.png", "--dither"}, 2, "MODE13 load: unknown option --dither"},
        {{"load", "@/good.png", "@/good.png"}, 2, "unexpected argument"},
        {{"load", "@/good.png", "--adapter"}, 2, "--adapter needs a value"},
        // A file that cannot be read is a bad argument, as run has it.
        {{"load", "@/missing.png"}, 2, "MODE13 load: @/missing.png: No such file or directory"},
        {{"load", "@"}, 2, "MODE13 load: @: Is a directory"},
        {{"load", "@/good.png", "--adapter", "@"}, 9, "MODE13 load: @: "},
        {{"load", "@/good.png", "--adapter", "@/good.png"}, 9, "not an adapter file"},
        {{"load", "@/good.png", "--adapter", "@/fifo"}, 9, "MODE13 load: @/fifo: "},
        {{"palette"}, 2, "MODE13 palette: no FILE to write the swatch into"},
        {{"palette", "@/out.png", "--scale", "2"}, 2, "MODE13 palette: unknown option --scale"},
        {{"palette", "@/adapter"}, 2, "is the adapter itself"},
        {{"palette", ""}, 2, "MODE13 palette: the FILE name is empty"},
        {{"palette", "@/out.png", "--adapter", "@/missing"}, 9, "@/missing: No such file or directory"},
    };
    TempDir dir;
    const std::vector<uint8_t> image = random_adapter(40);
    write_file(dir.file("adapter"), image);
    ASSERT_EQ(run("MODE13", {"png", dir.file("good.png")}, dir.file("adapter")).status, 0);
    const std::vector<uint8_t> good = read_file(dir.file("good.png"));
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    for (const auto& c : cases) {
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(in_dir(a, dir.path()));
        SCOPED_TRACE(::testing::PrintToString(args));
        Child child(ChildSetup("MODE13", args, dir.file("adapter")));
        const RunResult r{child.wait_at_most(60), child.out(), child.err()};  // a FIFO must not hold it
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(in_dir(c.says, dir.path())), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        struct stat st;
        EXPECT_NE(stat(dir.file("out.png").c_str(), &st), 0) << "an output file was left";
    }
    EXPECT_EQ(read_file(dir.file("adapter")), image);
    EXPECT_EQ(read_file(dir.file("good.png")), good);

    for (const char* verb : {"load", "palette"}) {
        const RunResult help = run("MODE13", {verb, "--help"}, dir.file("adapter"));
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind(std::string("usage: MODE13 ") + verb + " FILE", 0), 0u) << help.out;
    }
}

TEST(Mode13Palette, EachSquareShowsItsEntry) {
    TempDir dir;
    const std::vector<uint8_t> image = random_adapter(50);
    write_file(dir.file("adapter"), image);
    const RunResult r = run("MODE13", {"palette", dir.file("swatch.png")}, dir.file("adapter"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    const DecodedRgb swatch = decode_rgb_png(read_file(dir.file("swatch.png")));
    ASSERT_FALSE(swatch.rgb.empty());
    const std::vector<uint8_t>& rgb = swatch.rgb;
    ASSERT_EQ(swatch.width, swatch.height);
    // Sixteen squares and seventeen separators of one pixel each way.
    const unsigned square = (swatch.width - 17) / 16;
    ASSERT_EQ(square * 16 + 17, swatch.width);
    for (unsigned entry = 0; entry < 256; ++entry) {
        const unsigned x = 1 + (entry % 16) * (square + 1) + square / 2,
                       y = 1 + (entry / 16) * (square + 1) + square / 2;
        const uint8_t* pixel = &rgb[(size_t{y} * swatch.width + x) * 3];
        for (unsigned c = 0; c < 3; ++c)
            ASSERT_EQ(pixel[c], widen(image[adapter::kDacOffset + entry * 3 + c]))
                << "entry " << entry << " component " << c;
    }
    EXPECT_EQ(read_file(dir.file("adapter")), image);
}

TEST(Mode13Palette, EachSquareCarriesItsNumberInFull) {
    TempDir dir;
    write_file(dir.file("adapter"), random_adapter(51));
    ASSERT_EQ(run("MODE13", {"palette", dir.file("swatch.png")}, dir.file("adapter")).status, 0);
    const DecodedRgb swatch = decode_rgb_png(read_file(dir.file("swatch.png")));
    ASSERT_FALSE(swatch.rgb.empty());
    const std::vector<uint8_t>& rgb = swatch.rgb;
    const unsigned square = (swatch.width - 17) / 16;

    // The number stands in the square's top left, its digits in cells of
    // 8 pixels side by side, each a glyph of 6 x 10 pixels: the pixels that
    // differ from the square's colour.
    constexpr unsigned kMargin = 3, kCell = 8, kGlyphWidth = 6, kGlyphHeight = 10;
    const auto glyph = [&](unsigned entry, unsigned cell) {
        const unsigned left = 1 + (entry % 16) * (square + 1), top = 1 + (entry / 16) * (square + 1);
        const uint8_t* middle = &rgb[(size_t{top + square / 2} * swatch.width + left + square / 2) * 3];
        std::vector<bool> ink;
        for (unsigned y = 0; y < kGlyphHeight; ++y)
            for (unsigned x = 0; x < kGlyphWidth; ++x) {
                const uint8_t* pixel =
                    &rgb[(size_t{top + kMargin + y} * swatch.width + left + kMargin + cell * kCell + x) * 3];
                ink.push_back(!std::equal(pixel, pixel + 3, middle));
            }
        return ink;
    };
    const std::vector<bool> blank(kGlyphWidth * kGlyphHeight, false);
    // Entries 0 to 9 show the ten digits, each its own glyph.
    std::vector<std::vector<bool>> digits;
    for (unsigned d = 0; d < 10; ++d) {
        digits.push_back(glyph(d, 0));
        EXPECT_NE(digits.back(), blank) << d;
        for (unsigned e = 0; e < d; ++e) EXPECT_NE(digits[e], digits[d]) << e << " and " << d;
    }
    for (unsigned entry = 10; entry < 256; ++entry) {
        const std::string number = std::to_string(entry);
        for (unsigned cell = 0; cell < 3; ++cell) {
            const std::vector<bool> shown = glyph(entry, cell);
            if (cell < number.size())
                ASSERT_EQ(shown, digits[number[cell] - '0']) << "entry " << entry << ", digit " << cell;
            else
                ASSERT_EQ(shown, blank) << "entry " << entry << ", cell " << cell;
        }
    }
}

}  // namespace
