/*
 * Turns a decoded RGBA photo into colour numbers and a DAC palette in two steps. scale_to_screen
 * places the photo, resizes it if its size differs, blends its alpha over black and leaves an RGB
 * screen together with its placement. reduce must get that same placement, since it cuts the photo
 * back out of the screen, lets libimagequant pick and map the colours, and puts the result between
 * black bars. The handler for exhausted memory is shared through a file-wide variable that reduce
 * sets.
 */
#include "mode13/photo/quantize.hpp"

#include <libimagequant.h>
#include <math.h>
#include <stb_image_resize.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mode13/files/owned.hpp"
#include "mode13/photo/decode.hpp"
#include "mode13/photo/memory.hpp"

namespace quantize {

namespace {

constexpr size_t kScreenBytes = picture::kPixels * 3;

// The sRGB curve and its inverse below, both on 0 to 1: a straight line near black, a power curve
// above it.
double linear_of(double srgb) { return srgb <= 0.04045 ? srgb / 12.92 : pow((srgb + 0.055) / 1.055, 2.4); }
double srgb_of(double linear) { return linear <= 0.0031308 ? linear * 12.92 : 1.055 * pow(linear, 1 / 2.4) - 0.055; }

// One colour component (0-255, sRGB) at `alpha` (0-255) over black, mixed
// in linear light.
uint8_t over_black(uint8_t component, uint8_t alpha) {
    // Opaque components skip the floating point and come back exact.
    if (alpha == 255) return component;
    // White at alpha 128 is 0.502 in linear light, which encodes to 188; mixing the sRGB values
    // directly would give 128. Alpha 0 gives black.
    const double mixed = linear_of(component / 255.0) * (alpha / 255.0);
    return static_cast<uint8_t>(lround(srgb_of(mixed) * 255.0));
}

// libimagequant's allocator hook takes no pointer of the caller's, so
// what ends the call is held here while it runs.
OutOfMemory reduction_out_of_memory = nullptr;

void* reduction_memory(size_t size) {
    void* memory = malloc(size);
    // The handler must not return; if it does, or none is set, abort() ends the process, so
    // libimagequant never sees a null pointer.
    if (!memory && reduction_out_of_memory) reduction_out_of_memory();
    if (!memory) abort();
    return memory;
}

// What libimagequant answered, as a result.
kit::Result result_of(liq_error error, const char* what) {
    if (error == LIQ_OK) return {};
    if (error == LIQ_OUT_OF_MEMORY) return photo::no_memory_for("reducing the colours");
    return kit::Result::failure(kit::Code::System, "cannot reduce the colours (%s: libimagequant error %d)", what,
                                static_cast<int>(error));
}

}  // namespace

kit::Result scale_to_screen(const photo::Rgba8Image& photo, std::vector<uint8_t>& screen, Placement& placement) {
    placement = place(photo.width, photo.height);
    std::vector<uint8_t> scaled;
    const uint8_t* rgba = photo.pixels.data();
    // Equal sizes are rare, as the screen's pixels are not square: even a 320 x 200 photo is
    // placed at 320 x 167 and resized.
    if (placement.width != photo.width || placement.height != photo.height) {
        if (kit::Result room =
                photo::make_room(scaled, size_t{placement.width} * placement.height * 4, "scaling the picture");
            !room)
            return room;
        // Alpha weights the colours as the filter mixes them, so a clear
        // pixel's colour does not bleed into its neighbours.
        if (!stbir_resize_uint8_srgb(photo.pixels.data(), static_cast<int>(photo.width), static_cast<int>(photo.height),
                                     0, scaled.data(), static_cast<int>(placement.width),
                                     static_cast<int>(placement.height), 0, 4, 3, 0))
            return photo::no_memory_for("scaling the picture");
        // Either way `rgba` now has rows of exactly placement.width pixels, as the loop below
        // assumes.
        rgba = scaled.data();
    }
    if (kit::Result room = photo::make_room(screen, kScreenBytes, "the screen"); !room) return room;
    // The loop writes only inside the placement, so this is what makes the bars black.
    memset(screen.data(), 0, screen.size());
    for (unsigned y = 0; y < placement.height; ++y) {
        const uint8_t* from = rgba + size_t{y} * placement.width * 4;
        // For a 1920 x 1080 photo, top is 25 and left 0, so its first row starts at byte 25 * 320
        // * 3 = 24000.
        uint8_t* to = screen.data() + ((size_t{placement.top} + y) * picture::kWidth + placement.left) * 3;
        for (unsigned x = 0; x < placement.width; ++x, from += 4, to += 3)
            for (unsigned c = 0; c < 3; ++c) to[c] = over_black(from[c], from[3]);
    }
    return {};
}

kit::Result reduce(const std::vector<uint8_t>& screen, const Placement& placement, bool dither,
                   picture::Picture& picture, OutOfMemory out_of_memory) {
    // Only the photo is quantized and dithered, so that no error diffuses
    // into the bars; black is kept in the palette for them.
    std::vector<uint8_t> rgba, indices;
    if (kit::Result room =
            photo::make_room(rgba, size_t{placement.width} * placement.height * 4, "reducing the colours");
        !room)
        return room;
    if (kit::Result room =
            photo::make_room(indices, size_t{placement.width} * placement.height, "reducing the colours");
        !room)
        return room;
    for (unsigned y = 0; y < placement.height; ++y) {
        const uint8_t* from = screen.data() + ((size_t{placement.top} + y) * picture::kWidth + placement.left) * 3;
        uint8_t* to = rgba.data() + size_t{y} * placement.width * 4;
        for (unsigned x = 0; x < placement.width; ++x, from += 3, to += 4) {
            memcpy(to, from, 3);
            // Alpha was already blended away in scale_to_screen, so every pixel is opaque here.
            to[3] = 255;
        }
    }
    const bool bars = placement.width != picture::kWidth || placement.height != picture::kHeight;

    // Set before the first libimagequant call, because creating the attributes already allocates
    // through reduction_memory.
    reduction_out_of_memory = out_of_memory;
    files::Owned<liq_attr, liq_attr_destroy> attr(liq_attr_create_with_allocator(reduction_memory, free));
    if (!attr) return photo::no_memory_for("reducing the colours");
    // Colours posterized to 6 bits are v << 2 | v >> 4, the DAC's values
    // widened: the palette is chosen, and the pixels mapped and dithered,
    // against exactly the colours the DAC will show.
    if (kit::Result answered = result_of(liq_set_max_colors(attr.get(), adapter::kDacEntries), "colours"); !answered)
        return answered;
    // Two low bits are dropped of eight: the 6-bit value 37 stands for 148 | 2 = 150, and 63 for
    // 255.
    if (kit::Result answered = result_of(liq_set_min_posterization(attr.get(), 2), "posterization"); !answered)
        return answered;
    // Speed 1 is libimagequant's slowest setting and its best in quality.
    if (kit::Result answered = result_of(liq_set_speed(attr.get(), 1), "speed"); !answered) return answered;
    // The image refers to `rgba` without copying it, so that buffer must stay unchanged until the
    // remapping is done; the last argument, 0, selects the default sRGB gamma.
    files::Owned<liq_image, liq_image_destroy> image(liq_image_create_rgba(
        attr.get(), rgba.data(), static_cast<int>(placement.width), static_cast<int>(placement.height), 0));
    if (!image) return photo::no_memory_for("reducing the colours");
    if (bars)
        if (kit::Result answered = result_of(liq_image_add_fixed_color(image.get(), liq_color{0, 0, 0, 255}), "black");
            !answered)
            return answered;
    liq_result* quantized = nullptr;
    if (kit::Result answered = result_of(liq_image_quantize(image.get(), attr.get(), &quantized), "palette"); !answered)
        return answered;
    // Ownership starts only here, after the quantization has succeeded and filled the pointer.
    files::Owned<liq_result, liq_result_destroy> result(quantized);
    // Must come before the remapping, which is the step that applies the dithering.
    if (kit::Result answered = result_of(liq_set_dithering_level(result.get(), dither ? 1.0f : 0.0f), "dithering");
        !answered)
        return answered;
    if (kit::Result answered =
            result_of(liq_write_remapped_image(result.get(), image.get(), indices.data(), indices.size()), "remapping");
        !answered)
        return answered;

    // Read after the remapping, which may still refine the palette; the pointer belongs to
    // `result` and is valid only as long as it.
    const liq_palette* palette = liq_get_palette(result.get());
    memset(picture.dac, 0, sizeof picture.dac);
    int black = -1;
    for (unsigned i = 0; i < palette->count && i < adapter::kDacEntries; ++i) {
        const liq_color& colour = palette->entries[i];
        picture::set_colour(picture, static_cast<uint8_t>(i), {colour.r, colour.g, colour.b});
        // Black may land at any index, so the first exact match is remembered for the bars.
        if (black < 0 && colour.r == 0 && colour.g == 0 && colour.b == 0) black = static_cast<int>(i);
    }
    if (bars && black < 0)
        return kit::Result::failure(kit::Code::System, "cannot reduce the colours (no black for the bars)");
    // Without bars the rows copied below cover the whole screen, so the 0 filled in here does not
    // survive.
    memset(picture.pixels, bars ? black : 0, sizeof picture.pixels);
    for (unsigned y = 0; y < placement.height; ++y)
        memcpy(picture.pixels + (size_t{placement.top} + y) * picture::kWidth + placement.left,
               indices.data() + size_t{y} * placement.width, placement.width);
    return {};
}

}  // namespace quantize
