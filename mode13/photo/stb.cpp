#include "mode13/photo/stb.hpp"

#include <ctype.h>
#include <string.h>

#include "mode13/photo/decoders.hpp"
#include "mode13/photo/exact.hpp"
#include "mode13/photo/memory.hpp"

// stb_image built for this file alone: only the three formats, no files,
// no floating point, sides bounded as load bounds them, and memory through
// load's watched allocator.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_PNM
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS (1 << 15)
#define STBI_MALLOC(size) load::watched_malloc(size)
#define STBI_REALLOC(old, size) load::watched_realloc(old, size)
#define STBI_FREE(memory) load::watched_free(memory)
#include <stb_image.h>

namespace load {

static_assert(STBI_MAX_DIMENSIONS == kMaxSide, "stb_image bounded as load is");

namespace {

uint32_t little(const uint8_t* b, unsigned bytes) {
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v |= uint32_t{b[i]} << (8 * i);
    return v;
}

// The width and height of a binary PNM's header ("P6 640 480 255"), or 0.
void pnm_sides(const std::vector<uint8_t>& bytes, uint64_t& width, uint64_t& height) {
    size_t at = 2;
    uint64_t sides[2] = {0, 0};
    for (uint64_t& side : sides) {
        // Blanks and comments, then digits.
        for (;;) {
            while (at < bytes.size() && isspace(bytes[at])) ++at;
            if (at >= bytes.size() || bytes[at] != '#') break;
            while (at < bytes.size() && bytes[at] != '\n') ++at;
        }
        while (at < bytes.size() && isdigit(bytes[at]) && side <= kMaxSide) side = side * 10 + (bytes[at++] - '0');
    }
    width = sides[0];
    height = sides[1];
}

}  // namespace

Failure decode_through_stb(const std::vector<uint8_t>& bytes, const char* format, uint64_t declared_width,
                           uint64_t declared_height, Kind& kind, picture::Picture& picture, Rgba8Image& photo) {
    if (Failure failure = within_bounds(format, declared_width, declared_height)) return failure;
    if (bytes.size() > INT32_MAX) return fail(Fault::TooLarge, "too large a %s file", format);
    const AllocationWatch watch;
    // The file's own channels, widened to RGBA here: this stb_image's
    // conversion of 16-bit PNM samples to other channels writes past its
    // buffer.
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels =
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 0);
    if (!pixels) {
        const char* why = stbi_failure_reason();
        if (watch.failed() || (why && strcmp(why, "outofmem") == 0)) return no_memory_for("decoding the picture");
        return fail(Fault::Damaged, "damaged %s (%s)", format, why ? why : "refused");
    }
    photo.width = static_cast<unsigned>(width);
    photo.height = static_cast<unsigned>(height);
    Failure failure = make_room(photo.pixels, size_t{photo.width} * photo.height * 4, "the decoded picture");
    if (!failure && (channels < 1 || channels > 4))
        failure = fail(Fault::Damaged, "damaged %s (%d channels)", format, channels);
    if (!failure)
        for (size_t i = 0; i < size_t{photo.width} * photo.height; ++i) {
            const stbi_uc* from = pixels + i * static_cast<size_t>(channels);
            uint8_t* to = &photo.pixels[i * 4];
            const bool grey = channels < 3, alpha = channels == 2 || channels == 4;
            for (unsigned c = 0; c < 3; ++c) to[c] = from[grey ? 0 : c];
            to[3] = alpha ? from[channels - 1] : 255;
        }
    stbi_image_free(pixels);
    if (failure) return failure;
    kind = take_exactly(photo, picture) ? Kind::Indexed : Kind::Photo;
    return {};
}

Failure decode_tga(const std::vector<uint8_t>& bytes, Kind& kind, picture::Picture& picture, Rgba8Image& photo) {
    if (bytes.size() < 18) return fail(Fault::Damaged, "the Targa file is cut short");
    return decode_through_stb(bytes, "Targa", little(&bytes[12], 2), little(&bytes[14], 2), kind, picture, photo);
}

Failure decode_pnm(const std::vector<uint8_t>& bytes, Kind& kind, picture::Picture& picture, Rgba8Image& photo) {
    uint64_t width = 0, height = 0;
    pnm_sides(bytes, width, height);
    return decode_through_stb(bytes, "PNM", width, height, kind, picture, photo);
}
}  // namespace load
