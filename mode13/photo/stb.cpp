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
// Zeroed: stb_image leaves the rest of a cut short Targa or PNM as it
// found the memory, so that it would show what the heap held.
#define STBI_MALLOC(size) photo::watched_calloc(1, size)
#define STBI_REALLOC(old, size) photo::watched_realloc(old, size)
#define STBI_FREE(memory) photo::watched_free(memory)
#include <stb_image.h>

namespace photo {

static_assert(STBI_MAX_DIMENSIONS == kMaxSide, "stb_image bounded as load is");

namespace {

uint32_t little(const uint8_t* b, unsigned bytes) {
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v |= uint32_t{b[i]} << (8 * i);
    return v;
}

// The sides of a binary PNM ("P6 640 480 255"), and where its samples
// begin, read as stb_image reads them (a comment ends at either line end),
// so that the sides checked are the sides it decodes.
struct PnmHeader {
    uint64_t width = 0, height = 0, maxval = 0;
    size_t data_at = 0;
};
PnmHeader pnm_header(const std::vector<uint8_t>& bytes) {
    PnmHeader header;
    size_t at = 2;
    for (uint64_t* field : {&header.width, &header.height, &header.maxval}) {
        for (;;) {
            while (at < bytes.size() && isspace(bytes[at])) ++at;
            if (at >= bytes.size() || bytes[at] != '#') break;
            while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r') ++at;
        }
        // Every digit, the value held at a bound past any that is taken.
        for (; at < bytes.size() && isdigit(bytes[at]); ++at)
            *field = *field > UINT32_MAX ? *field : *field * 10 + (bytes[at] - '0');
    }
    header.data_at = at + 1;  // one blank after the largest value
    return header;
}

}  // namespace

kit::Result decode_through_stb(const std::vector<uint8_t>& bytes, const char* format, uint64_t declared_width,
                               uint64_t declared_height, Kind& kind, picture::Picture& picture, Rgba8Image& photo) {
    if (kit::Result bounded = within_bounds(format, declared_width, declared_height); !bounded) return bounded;
    if (bytes.size() > INT32_MAX) return kit::Result::failure(kit::Code::Refused, "too large a %s file", format);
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
        return kit::Result::failure(kit::Code::Refused, "damaged %s (%s)", format, why ? why : "refused");
    }
    // The sides stb_image read must be the ones checked.
    kit::Result checked;
    if (static_cast<uint64_t>(width) != declared_width || static_cast<uint64_t>(height) != declared_height)
        checked = kit::Result::failure(kit::Code::Refused, "damaged %s (its header read two ways)", format);
    photo.width = static_cast<unsigned>(width);
    photo.height = static_cast<unsigned>(height);
    if (checked) checked = make_room(photo.pixels, size_t{photo.width} * photo.height * 4, "the decoded picture");
    if (checked && (channels < 1 || channels > 4))
        checked = kit::Result::failure(kit::Code::Refused, "damaged %s (%d channels)", format, channels);
    if (checked)
        for (size_t i = 0; i < size_t{photo.width} * photo.height; ++i) {
            const stbi_uc* from = pixels + i * static_cast<size_t>(channels);
            uint8_t* to = &photo.pixels[i * 4];
            const bool grey = channels < 3, alpha = channels == 2 || channels == 4;
            for (unsigned c = 0; c < 3; ++c) to[c] = from[grey ? 0 : c];
            to[3] = alpha ? from[channels - 1] : 255;
        }
    stbi_image_free(pixels);
    if (!checked) return checked;
    kind = take_exactly(photo, picture) ? Kind::Indexed : Kind::Photo;
    return {};
}

kit::Result decode_tga(const std::vector<uint8_t>& bytes, Kind& kind, picture::Picture& picture, Rgba8Image& photo) {
    if (bytes.size() < 18) return kit::Result::failure(kit::Code::Refused, "the Targa file is cut short");
    const uint64_t width = little(&bytes[12], 2), height = little(&bytes[14], 2);
    if (kit::Result bounded = within_bounds("Targa", width, height); !bounded) return bounded;
    // Samples as they are (not run-length coded) must all be there.
    const unsigned type = bytes[2], depth = bytes[16];
    const uint64_t map_bytes = bytes[1] ? uint64_t{little(&bytes[5], 2)} * ((bytes[7] + 7) / 8) : 0;
    if (type < 8 && 18 + bytes[0] + map_bytes + width * height * ((depth + 7) / 8) > bytes.size())
        return kit::Result::failure(kit::Code::Refused, "the Targa file is cut short");
    // A run-length packet of two bytes at least gives at most 128 pixels,
    // so that a smaller file cannot hold the picture its header declares.
    if (type >= 8 && width * height > (bytes.size() - 18) / 2 * 128)
        return kit::Result::failure(kit::Code::Refused, "the Targa file is cut short");
    return decode_through_stb(bytes, "Targa", width, height, kind, picture, photo);
}

kit::Result decode_pnm(const std::vector<uint8_t>& bytes, Kind& kind, picture::Picture& picture, Rgba8Image& photo) {
    const PnmHeader header = pnm_header(bytes);
    if (kit::Result bounded = within_bounds("PNM", header.width, header.height); !bounded) return bounded;
    if (header.maxval == 0 || header.maxval > 65535)
        return kit::Result::failure(kit::Code::Refused, "damaged PNM (a largest value of %llu)",
                                    static_cast<unsigned long long>(header.maxval));
    const uint64_t channels = bytes[1] == '6' ? 3 : 1, sample_bytes = header.maxval > 255 ? 2 : 1;
    if (header.data_at + header.width * header.height * channels * sample_bytes > bytes.size())
        return kit::Result::failure(kit::Code::Refused, "the PNM is cut short");
    return decode_through_stb(bytes, "PNM", header.width, header.height, kind, picture, photo);
}
}  // namespace photo
