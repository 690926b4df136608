/*
 * Decodes PNG bytes into sizes, pixels and colours, and builds adapter images with random
 * contents. Both decoders take the same path through libspng: hand over the buffer, read the
 * header, ask for the decoded size, then decode. The first error skips the steps behind it and
 * ends in a test failure and an empty picture.
 */
#include "tests/support/png.hpp"

#include <gtest/gtest.h>
#include <spng.h>

#include <memory>
#include <random>

#include "platform/host/adapter.hpp"

namespace test_support {

DecodedPng decode_png(const std::vector<uint8_t>& bytes) {
    DecodedPng png;
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
    spng_ihdr ihdr{};
    spng_plte plte{};
    size_t size = 0;
    int error = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
    if (!error) error = spng_get_ihdr(ctx.get(), &ihdr);
    // A PNG without a PLTE chunk gives an error here, so a plain RGB picture is refused.
    if (!error) error = spng_get_plte(ctx.get(), &plte);
    // This format keeps the pixels as the file stores them, so an index fills one byte only at bit
    // depth 8.
    if (!error) error = spng_decoded_image_size(ctx.get(), SPNG_FMT_PNG, &size);
    if (!error) {
        png.indices.resize(size);
        error = spng_decode_image(ctx.get(), png.indices.data(), size, SPNG_FMT_PNG, 0);
    }
    if (error) {
        ADD_FAILURE() << "not a paletted PNG: " << spng_strerror(error);
        return DecodedPng{};
    }
    png.width = ihdr.width;
    png.height = ihdr.height;
    png.colour_type = ihdr.color_type;
    png.bit_depth = ihdr.bit_depth;
    for (uint32_t i = 0; i < plte.n_entries; ++i) {
        png.palette.push_back(plte.entries[i].red);
        png.palette.push_back(plte.entries[i].green);
        png.palette.push_back(plte.entries[i].blue);
    }
    return png;
}

DecodedRgb decode_rgb_png(const std::vector<uint8_t>& bytes) {
    DecodedRgb png;
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
    spng_ihdr ihdr{};
    size_t size = 0;
    int error = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
    if (!error) error = spng_get_ihdr(ctx.get(), &ihdr);
    // Pixels are converted to three bytes whatever the file stores: 2 by 2 pixels take 12.
    if (!error) error = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &size);
    if (!error) {
        png.rgb.resize(size);
        error = spng_decode_image(ctx.get(), png.rgb.data(), size, SPNG_FMT_RGB8, 0);
    }
    if (error) {
        ADD_FAILURE() << "not a PNG: " << spng_strerror(error);
        return DecodedRgb{};
    }
    png.width = ihdr.width;
    png.height = ihdr.height;
    return png;
}

std::vector<uint8_t> random_adapter(unsigned seed) {
    std::vector<uint8_t> image(adapter::kFileSize);
    // Must come first, as it sets the bytes outside the two random ranges.
    adapter::fill_initial_state(image.data());
    std::mt19937 random(seed);
    for (size_t i = 0; i < adapter::kWindowSize; ++i) image[adapter::kWindowOffset + i] = random() & 0xFF;
    for (size_t i = 0; i < adapter::kDacSize; ++i) image[adapter::kDacOffset + i] = random() % 64;
    return image;
}

}  // namespace test_support
