/*
 * Takes PNG bytes apart for tests at two levels: the decode functions get pixels from libspng,
 * while png_stream walks the chunks itself and inflates the image data with zlib to expose the row
 * filters. The remaining functions make data to work with, a zlib stream and a reproducible
 * adapter image. Bad input raises a non-fatal test failure and a value is still returned, so
 * callers keep running and must cope with empty or partial results.
 */
#include "tests/support/png.hpp"

#include <gtest/gtest.h>
#include <spng.h>
#include <zlib.h>

#include <memory>
#include <random>

#include "platform/host/adapter.hpp"

namespace test_support {

DecodedPng decode_png(const std::vector<uint8_t>& bytes) {
    DecodedPng png;
    // The deleter frees the context on every way out, the error return included.
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
    spng_ihdr ihdr{};
    spng_plte plte{};
    size_t size = 0;
    // The first error is kept and skips all later steps, so the message below names the step that
    // really failed.
    int error = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
    if (!error) error = spng_get_ihdr(ctx.get(), &ihdr);
    // A PNG without a PLTE chunk ends here with an error.
    if (!error) error = spng_get_plte(ctx.get(), &plte);
    // SPNG_FMT_PNG keeps the pixel format of the file, so there is one byte per index only at a
    // bit depth of 8.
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
    // RGB8 makes libspng convert whatever the file holds, palette included, to three bytes per
    // pixel.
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

PngStream png_stream(const std::vector<uint8_t>& bytes, unsigned bytes_per_pixel) {
    PngStream stream;
    auto be32 = [&](size_t at) {
        return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
    };
    uint32_t width = 0, height = 0;
    // Starts after the 8-byte signature. Each chunk has 12 bytes around its data (length, type,
    // checksum), so an IHDR of 13 bytes at 8 puts the next chunk at 33.
    for (size_t at = 8; at + 12 <= bytes.size();) {
        const uint32_t length = be32(at);
        // The loop condition keeps this subtraction from wrapping, and a length running past the
        // end stops the walk.
        if (length > bytes.size() - at - 12) break;
        const std::string type(bytes.begin() + at + 4, bytes.begin() + at + 8);
        if (type == "IHDR" && length >= 8) {
            width = be32(at + 8);
            height = be32(at + 12);
        }
        if (type == "IDAT")
            stream.deflated.insert(stream.deflated.end(), bytes.begin() + at + 8, bytes.begin() + at + 8 + length);
        at += 12 + length;
    }
    // A filter byte precedes each row: 320 pixels of one byte make 321.
    const size_t row_size = 1 + size_t{width} * bytes_per_pixel;
    stream.filtered.resize(row_size * height);
    uLongf size = stream.filtered.size();
    // uncompress stores the real length in `size`; a stream that is shorter or longer than the
    // header promises is refused.
    if (width == 0 ||
        uncompress(stream.filtered.data(), &size, stream.deflated.data(), stream.deflated.size()) != Z_OK ||
        size != stream.filtered.size()) {
        ADD_FAILURE() << "no image data of " << width << " x " << height << " in the PNG";
        return stream;
    }
    for (size_t row = 0; row < height; ++row) stream.filters.push_back(stream.filtered[row * row_size]);
    return stream;
}

std::vector<uint8_t> deflated(const std::vector<uint8_t>& data, int level) {
    z_stream z{};
    std::vector<uint8_t> out(deflateBound(&z, data.size()) + 64);
    if (deflateInit2(&z, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        ADD_FAILURE() << "deflateInit2 failed";
        return {};
    }
    // With the settings now known, the bound is large enough for a single deflate call with
    // Z_FINISH to complete.
    out.resize(deflateBound(&z, data.size()));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    // total_out has to be read before deflateEnd releases the stream's state.
    out.resize(z.total_out);
    deflateEnd(&z);
    if (status != Z_STREAM_END) ADD_FAILURE() << "deflate did not finish";
    return out;
}

std::vector<uint8_t> random_adapter(unsigned seed) {
    std::vector<uint8_t> image(adapter::kFileSize);
    adapter::fill_initial_state(image.data());
    // The standard fixes mt19937's sequence, so a seed gives the same image with every library.
    // The header keeps its initial contents.
    std::mt19937 random(seed);
    for (size_t i = 0; i < adapter::kWindowSize; ++i) image[adapter::kWindowOffset + i] = random() & 0xFF;
    for (size_t i = 0; i < adapter::kDacSize; ++i) image[adapter::kDacOffset + i] = random() % 64;
    return image;
}

}  // namespace test_support
