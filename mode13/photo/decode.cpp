#include "mode13/photo/decode.hpp"

#include <errno.h>
#include <fcntl.h>
#include <spng.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "mode13/command/options.hpp"
#include "mode13/files/checked_io.hpp"
#include "mode13/files/owned.hpp"
#include "mode13/photo/colour_space.hpp"
#include "mode13/picture/png_file.hpp"

namespace load {

namespace {

using Context = files::Owned<spng_ctx, spng_ctx_free>;

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t big_endian(const uint8_t* bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// How many chunks of text and other data libspng keeps before it refuses
// a file (its SPNG_MAX_CHUNK_COUNT), for the message that names the limit.
constexpr size_t kMaxChunkCount = 1000;

// Which of libspng's limits a file that reached them went past: the count
// of chunks it keeps, or the size of one.
bool too_many_chunks(const std::vector<uint8_t>& bytes) {
    size_t kept = 0;
    for (size_t at = sizeof kSignature; bytes.size() - at >= 12;) {
        const uint32_t length = big_endian(&bytes[at]);
        const uint8_t* type = &bytes[at + 4];
        // The chunks libspng keeps one by one: text, suggested palettes,
        // Exif; every other ancillary chunk is one of a kind or dropped.
        for (const char* counted : {"tEXt", "zTXt", "iTXt", "sPLT", "eXIf"})
            if (memcmp(type, counted, 4) == 0) ++kept;
        if (kept > kMaxChunkCount) return true;
        if (memcmp(type, "IEND", 4) == 0 || bytes.size() - at - 12 < length) break;
        at += size_t{12} + length;
    }
    return false;
}

// Says why libspng refused the bytes, in the words a user needs.
void describe(int error, const std::vector<uint8_t>& bytes, char* reason, size_t reason_size) {
    if (error == SPNG_EMEM)
        no_memory_for("decoding the PNG", reason, reason_size);
    else if (error == SPNG_ESIGNATURE)
        snprintf(reason, reason_size, "not a PNG file");
    else if (error == SPNG_EUSER_WIDTH || error == SPNG_EUSER_HEIGHT)
        snprintf(reason, reason_size, "too large a PNG (each side may have at most %u pixels)", kMaxSide);
    else if (error == SPNG_EOF || error == SPNG_IO_EOF)
        snprintf(reason, reason_size, "the PNG is cut short");
    else if (error == SPNG_ENOPLTE)
        snprintf(reason, reason_size, "damaged PNG (a paletted image without a palette)");
    else if (error == SPNG_ECHUNK_LIMITS && too_many_chunks(bytes))
        snprintf(reason, reason_size, "too many chunks in the PNG (more than %zu of text and other data)",
                 kMaxChunkCount);
    else if (error == SPNG_ECHUNK_LIMITS)
        snprintf(reason, reason_size,
                 "too large a chunk in the PNG (each may hold at most %zu MiB once decompressed, all "
                 "together %zu MiB)",
                 kMaxChunkBytes >> 20, kMaxChunkCacheBytes >> 20);
    else
        snprintf(reason, reason_size, "damaged PNG (%s)", spng_strerror(error));
}

// Walks the chunks from the signature to IEND, so that a file cut short
// anywhere, even inside IEND, is refused (libspng stops reading once it has
// what it needs), and so is a chunk of any kind that fails its CRC (libspng
// drops a damaged ancillary chunk, tRNS or gAMA, and goes on without it).
bool whole_chunks(const std::vector<uint8_t>& bytes, char* reason, size_t reason_size) {
    // IEND holds no data, so its CRC is always the same.
    constexpr uint8_t kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    if (bytes.size() < sizeof kSignature || memcmp(bytes.data(), kSignature, sizeof kSignature) != 0) {
        snprintf(reason, reason_size, "not a PNG file");
        return false;
    }
    for (size_t at = sizeof kSignature;;) {
        if (bytes.size() - at < 12) break;
        const uint32_t length = big_endian(&bytes[at]);
        const uint8_t* type = &bytes[at + 4];
        if (memcmp(type, "IEND", 4) == 0) {
            if (memcmp(&bytes[at], kEnd, sizeof kEnd) == 0) return true;
            snprintf(reason, reason_size, "damaged PNG (a broken IEND chunk)");
            return false;
        }
        if (bytes.size() - at - 12 < length) break;
        // The CRC covers the type and the data.
        if (crc32(crc32(0, nullptr, 0), type, 4 + length) != big_endian(type + 4 + length)) {
            bool named = true;
            for (int i = 0; i < 4; ++i) named = named && ((type[i] | 0x20) >= 'a' && (type[i] | 0x20) <= 'z');
            if (named)
                snprintf(reason, reason_size, "damaged PNG (the %.4s chunk fails its CRC)",
                         reinterpret_cast<const char*>(type));
            else
                snprintf(reason, reason_size, "damaged PNG (a chunk fails its CRC)");
            return false;
        }
        at += size_t{12} + length;
    }
    snprintf(reason, reason_size, "the PNG is cut short");
    return false;
}

// libspng tells a failed allocation inside zlib as a damaged image stream;
// through these, one that fails ends the call in the right words instead.
void* checked_malloc(size_t size) {
    void* memory = malloc(size);
    if (!memory && size) end_for_memory("decoding the PNG");
    return memory;
}
void* checked_realloc(void* old, size_t size) {
    void* memory = realloc(old, size);
    if (!memory && size) end_for_memory("decoding the PNG");
    return memory;
}
void* checked_calloc(size_t count, size_t size) {
    void* memory = calloc(count, size);
    if (!memory && count && size) end_for_memory("decoding the PNG");
    return memory;
}
spng_alloc checked_allocation{checked_malloc, checked_realloc, checked_calloc, free};

// A decoder over `bytes` with the limits every read of an outside file has.
Context open_decoder(const std::vector<uint8_t>& bytes, spng_ihdr& ihdr, int& error) {
    Context ctx(spng_ctx_new2(&checked_allocation, 0));
    if (!ctx) {
        error = SPNG_EMEM;
        return ctx;
    }
    error = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
    if (!error) error = spng_set_image_limits(ctx.get(), kMaxSide, kMaxSide);
    if (!error) error = spng_set_chunk_limits(ctx.get(), kMaxChunkBytes, kMaxChunkCacheBytes);
    if (!error) error = spng_get_ihdr(ctx.get(), &ihdr);
    // The chunks before the image, so that their first fault is the one
    // told, not a later call's "non-recoverable state".
    if (!error) error = spng_decode_chunks(ctx.get());
    return ctx;
}

// Each picture pixel of an enlarged picture is a block of this many image
// pixels; {0, 0} when the size is no enlargement of 320 x 200.
picture::Enlargement enlargement_of(uint32_t width, uint32_t height) {
    using picture::kHeight, picture::kWidth, picture::kMonitorAspect;
    if (width % kWidth == 0 && height % kHeight == 0 && width / kWidth == height / kHeight)
        return {width / kWidth, height / kHeight};
    const unsigned aspect_width = kWidth * kMonitorAspect.across, aspect_height = kHeight * kMonitorAspect.down;
    if (width % aspect_width == 0 && height % aspect_height == 0 && width / aspect_width == height / aspect_height) {
        const unsigned scale = width / aspect_width;
        return {scale * kMonitorAspect.across, scale * kMonitorAspect.down};
    }
    return {0, 0};
}

// The colour numbers of one decoded row, packed as the PNG packs them
// (1, 2, 4 or 8 bits, the first pixel in the highest bits).
void unpack(const uint8_t* packed, unsigned bit_depth, uint32_t width, uint8_t* indices) {
    if (bit_depth == 8) {
        memcpy(indices, packed, width);
        return;
    }
    const unsigned mask = (1u << bit_depth) - 1, per_byte = 8 / bit_depth;
    for (uint32_t x = 0; x < width; ++x) {
        const unsigned shift = 8 - bit_depth * (x % per_byte + 1);
        indices[x] = static_cast<uint8_t>((packed[x / per_byte] >> shift) & mask);
    }
}

enum class Indexed { Yes, No, Broken };

// Reads the rows of an indexed PNG whose size is an enlargement, keeping
// the colour of each block; Indexed::No as soon as a block is not one
// colour. Rows are decoded one at a time, so even the largest enlargement
// needs no more than a row of memory.
Indexed read_blocks(spng_ctx* ctx, const spng_ihdr& ihdr, picture::Enlargement blocks, picture::Picture& picture,
                    int& error) {
    size_t image_size = 0;
    error = spng_decoded_image_size(ctx, SPNG_FMT_PNG, &image_size);
    if (error) return Indexed::Broken;
    const size_t row_size = image_size / ihdr.height;
    std::vector<uint8_t> packed, indices;
    char reason[adapter::kReasonSize];
    if (!make_room(indices, ihdr.width, "a row", reason, sizeof reason)) {
        error = SPNG_EMEM;
        return Indexed::Broken;
    }
    // An interlaced image arrives pass by pass, so it is decoded whole; one
    // too large for that goes on to the photo path, which refuses it.
    const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
    if (interlaced) {
        if (image_size > kMaxPhotoPixels) return Indexed::No;
        error = make_room(packed, image_size, "the image", reason, sizeof reason)
                    ? spng_decode_image(ctx, packed.data(), packed.size(), SPNG_FMT_PNG, 0)
                    : SPNG_EMEM;
    } else {
        error = make_room(packed, row_size, "a row", reason, sizeof reason) ? 0 : SPNG_EMEM;
        if (!error) error = spng_decode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE);
    }
    if (error) return Indexed::Broken;

    for (uint32_t y = 0; y < ihdr.height; ++y) {
        const uint8_t* row = packed.data();
        if (interlaced) {
            row += size_t{y} * row_size;
        } else {
            error = spng_decode_row(ctx, packed.data(), row_size);
            if (error == SPNG_EOI && y + 1 == ihdr.height) error = 0;
            if (error) return Indexed::Broken;
        }
        unpack(row, ihdr.bit_depth, ihdr.width, indices.data());
        uint8_t* line = picture.pixels + size_t{y / blocks.down} * picture::kWidth;
        if (y % blocks.down == 0)
            for (unsigned x = 0; x < picture::kWidth; ++x) line[x] = indices[size_t{x} * blocks.across];
        for (uint32_t x = 0; x < ihdr.width; ++x)
            if (indices[x] != line[x / blocks.across]) return Indexed::No;
    }
    // The chunks behind the image, up to IEND, must be whole too.
    error = spng_decode_chunks(ctx);
    return error ? Indexed::Broken : Indexed::Yes;
}

// Decodes the whole image to 8-bit sRGB with alpha, converted as its
// colour chunks say.
Kind decode_photo(const std::vector<uint8_t>& bytes, Rgba8Image& rgba, char* reason, size_t reason_size) {
    spng_ihdr ihdr{};
    int error = 0;
    Context ctx = open_decoder(bytes, ihdr, error);
    if (error) {
        describe(error, bytes, reason, reason_size);
        return Kind::Broken;
    }
    if (uint64_t{ihdr.width} * ihdr.height > kMaxPhotoPixels) {
        snprintf(reason, reason_size, "too large a picture to scale (%u x %u; at most %llu pixels)", ihdr.width,
                 ihdr.height, static_cast<unsigned long long>(kMaxPhotoPixels));
        return Kind::Broken;
    }
    std::unique_ptr<ToSrgb> to_srgb;
    if (!error) to_srgb = std::make_unique<ToSrgb>(ctx.get());
    // Samples that need converting are decoded at 16 bits, so that the
    // conversion loses nothing of a 16-bit file and rounds only once.
    const bool wide = to_srgb && !to_srgb->is_identity();
    size_t size = 0;
    if (!error) error = spng_decoded_image_size(ctx.get(), wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8, &size);
    // 16-bit samples, in the host's order, in a buffer of bytes.
    std::vector<uint8_t> samples;
    if (!error && !make_room(wide ? samples : rgba.pixels, size, "the decoded picture", reason, reason_size))
        return Kind::Broken;
    if (!error && wide) {
        error = spng_decode_image(ctx.get(), samples.data(), size, SPNG_FMT_RGBA16, SPNG_DECODE_TRNS);
    } else if (!error) {
        error = spng_decode_image(ctx.get(), rgba.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    }
    if (!error) error = spng_decode_chunks(ctx.get());
    if (error) {
        describe(error, bytes, reason, reason_size);
        return Kind::Broken;
    }
    if (wide) {
        if (!make_room(rgba.pixels, size / 2, "the converted picture", reason, reason_size)) return Kind::Broken;
        for (size_t at = 0; at < rgba.pixels.size(); at += 4) {
            uint16_t pixel[4];
            memcpy(pixel, &samples[at * 2], sizeof pixel);
            to_srgb->convert(pixel, &rgba.pixels[at]);
            rgba.pixels[at + 3] = static_cast<uint8_t>((pixel[3] * 255u + 32767u) / 65535u);
        }
    }
    rgba.width = ihdr.width;
    rgba.height = ihdr.height;
    return Kind::Photo;
}

// The picture row that image row `y` of `height` rows shows, for each of
// the ways programs enlarge by nearest neighbour: from the middle of the
// row, from its top, or from its bottom. The same for any whole factor.
constexpr unsigned kRowRules = 3;
unsigned picture_row(unsigned rule, uint32_t y, uint32_t height) {
    const uint64_t rows = picture::kHeight;
    switch (rule) {
        case 0: return static_cast<unsigned>((2 * uint64_t{y} + 1) * rows / (2 * uint64_t{height}));
        case 1: return static_cast<unsigned>(uint64_t{y} * rows / height);
        default: return static_cast<unsigned>(((uint64_t{y} + 1) * rows - 1) / height);
    }
}

// Whether a screenshot of a mode 13h screen is enlarged this way: each
// image row is its picture row widened `across` times.
bool enlarged_by(const Rgba8Image& image, unsigned rule, unsigned across, std::vector<uint32_t>& colours) {
    const uint32_t* pixels = reinterpret_cast<const uint32_t*>(image.pixels.data());
    for (unsigned row = 0; row < picture::kHeight; ++row)
        for (unsigned x = 0; x < picture::kWidth; ++x) colours[size_t{row} * picture::kWidth + x] = ~0u;
    for (uint32_t y = 0; y < image.height; ++y) {
        uint32_t* line = colours.data() + size_t{picture_row(rule, y, image.height)} * picture::kWidth;
        const uint32_t* from = pixels + size_t{y} * image.width;
        for (uint32_t x = 0; x < image.width; ++x) {
            uint32_t& colour = line[x / across];
            if (colour == ~0u) colour = from[x];
            if (colour != from[x]) return false;
        }
    }
    return true;
}

}  // namespace

bool take_exactly(const Rgba8Image& image, picture::Picture& picture) {
    using picture::kHeight, picture::kWidth;
    const bool whole = image.width % kWidth == 0 && image.height % kHeight == 0 &&
                       image.width / kWidth == image.height / kHeight;
    // 4:3: 320N x 240N, each picture row 1.2N image rows tall.
    const bool four_to_three = image.width % kWidth == 0 && image.height % 240 == 0 &&
                               image.width / kWidth == image.height / 240;
    if (!whole && !four_to_three) return false;
    const unsigned across = image.width / kWidth;
    static_assert(sizeof(uint32_t) == 4, "a pixel's RGBA as one word");
    std::vector<uint32_t> colours(picture::kPixels);
    bool found = false;
    for (unsigned rule = 0; rule < (whole ? 1 : kRowRules) && !found; ++rule)
        found = enlarged_by(image, rule, across, colours);
    if (!found) return false;

    // At most 256 colours, all opaque, numbered in the order they come.
    std::vector<std::pair<uint32_t, uint8_t>> numbers;  // colour, number; kept sorted
    uint8_t dac[adapter::kDacSize] = {};
    for (size_t i = 0; i < picture::kPixels; ++i) {
        const uint8_t* rgba = reinterpret_cast<const uint8_t*>(&colours[i]);
        if (rgba[3] != 255) return false;
        auto at = std::lower_bound(numbers.begin(), numbers.end(), std::make_pair(colours[i], uint8_t{0}),
                                   [](const auto& a, const auto& b) { return a.first < b.first; });
        if (at == numbers.end() || at->first != colours[i]) {
            if (numbers.size() == adapter::kDacEntries) return false;
            const uint8_t number = static_cast<uint8_t>(numbers.size());
            for (int c = 0; c < 3; ++c) dac[number * 3 + c] = picture::narrow(rgba[c]);
            at = numbers.insert(at, {colours[i], number});
        }
        picture.pixels[i] = at->second;
    }
    memcpy(picture.dac, dac, sizeof dac);
    return true;
}

void no_memory_for(const char* what, char* reason, size_t reason_size) {
    snprintf(reason, reason_size, "not enough memory for %s", what);
}

void end_for_memory(const char* what) {
    char reason[adapter::kReasonSize];
    no_memory_for(what, reason, sizeof reason);
    mode13::report("load", "%s", reason);
    _exit(mode13::kFailed);
}

bool make_room(std::vector<uint8_t>& buffer, size_t size, const char* what, char* reason, size_t reason_size) {
    // Without a new-handler a failed allocation throws, here to be caught.
    const std::new_handler handler = std::set_new_handler(nullptr);
    bool made = true;
    try {
        buffer.resize(size);
    } catch (const std::bad_alloc&) {
        no_memory_for(what, reason, reason_size);
        made = false;
    }
    std::set_new_handler(handler);
    return made;
}

bool read_file(const char* path, std::vector<uint8_t>& bytes, char* reason, size_t reason_size) {
    const bool standard_input = strcmp(path, "-") == 0;
    files::Fd opened(standard_input ? -1 : open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    const int fd = standard_input ? STDIN_FILENO : opened.get();
    if (fd < 0) {
        snprintf(reason, reason_size, "%s", strerror(errno));
        return false;
    }
    struct stat st;
    const bool known = fstat(fd, &st) == 0;
    if (known && S_ISDIR(st.st_mode)) {
        snprintf(reason, reason_size, "%s", strerror(EISDIR));
        return false;
    }
    // A regular file is read into room for all of it and one byte more, to
    // see its end; anything else into room that doubles as it fills.
    size_t room = 65536;
    if (known && S_ISREG(st.st_mode) && st.st_size >= 0)
        room = static_cast<size_t>(st.st_size) < kMaxFileBytes ? static_cast<size_t>(st.st_size) + 1 : kMaxFileBytes + 1;
    size_t used = 0;
    int error = 0;
    bool enough_memory = true;
    for (;;) {
        const size_t next = used == 0 ? room : used < kMaxFileBytes / 2 ? used * 2 : kMaxFileBytes + 1;
        if (!(enough_memory = make_room(bytes, next, "the file", reason, reason_size))) break;
        size_t got = 0;
        if (!files::read_all(fd, bytes.data() + used, bytes.size() - used, got)) error = errno;
        used += got;
        if (used > kMaxFileBytes) error = EFBIG;
        if (error || used < bytes.size() ||
            (used >= sizeof kSignature && memcmp(bytes.data(), kSignature, sizeof kSignature) != 0))
            break;
    }
    bytes.resize(used);
    if (error == EFBIG)
        snprintf(reason, reason_size, "too large a file (more than %zu MiB)", kMaxFileBytes >> 20);
    else if (error)
        snprintf(reason, reason_size, "cannot read: %s", strerror(error));
    return !error && enough_memory;
}

const char* other_image_format(const std::vector<uint8_t>& bytes) {
    struct Signature {
        const char* format;
        size_t at;
        const char* bytes;
        size_t length;
    };
    static constexpr Signature kSignatures[] = {
        {"JPEG", 0, "\xFF\xD8\xFF", 3},    {"GIF", 0, "GIF8", 4},          {"BMP", 0, "BM", 2},
        {"WebP", 8, "WEBP", 4},             {"TIFF", 0, "II*\0", 4},        {"TIFF", 0, "MM\0*", 4},
        {"JPEG 2000", 4, "jP  ", 4},        {"AVIF or HEIF", 4, "ftyp", 4}, {"JPEG XL", 0, "\xFF\x0A", 2},
        {"QOI", 0, "qoif", 4},
    };
    for (const Signature& s : kSignatures)
        if (bytes.size() >= s.at + s.length && memcmp(bytes.data() + s.at, s.bytes, s.length) == 0) return s.format;
    return nullptr;
}

Kind decode(const std::vector<uint8_t>& bytes, picture::Picture& picture, Rgba8Image& rgba, char* reason,
            size_t reason_size) {
    if (!whole_chunks(bytes, reason, reason_size)) return Kind::Broken;
    spng_ihdr ihdr{};
    int error = 0;
    Context ctx = open_decoder(bytes, ihdr, error);
    if (error) {
        describe(error, bytes, reason, reason_size);
        return Kind::Broken;
    }
    const picture::Enlargement blocks = enlargement_of(ihdr.width, ihdr.height);
    if (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED && blocks.across != 0) {
        spng_plte plte{};
        error = spng_get_plte(ctx.get(), &plte);
        if (error == SPNG_ECHUNKAVAIL) {
            snprintf(reason, reason_size, "damaged PNG (a paletted image without a palette)");
            return Kind::Broken;
        }
        Indexed indexed = error ? Indexed::Broken : read_blocks(ctx.get(), ihdr, blocks, picture, error);
        if (indexed == Indexed::Broken) {
            describe(error, bytes, reason, reason_size);
            return Kind::Broken;
        }
        if (indexed == Indexed::Yes) {
            const ToSrgb to_srgb(ctx.get());
            memset(picture.dac, 0, sizeof picture.dac);
            for (uint32_t i = 0; i < plte.n_entries && i < adapter::kDacEntries; ++i) {
                const uint8_t written[3] = {plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue};
                uint8_t colour[3];
                to_srgb.convert8(written, colour);
                picture::set_colour(picture, static_cast<uint8_t>(i), {colour[0], colour[1], colour[2]});
            }
            return Kind::Indexed;
        }
    }
    const Kind kind = decode_photo(bytes, rgba, reason, reason_size);
    if (kind == Kind::Photo && take_exactly(rgba, picture)) return Kind::Indexed;
    return kind;
}

}  // namespace load
