/*
 * Recovers colour numbers and a palette from decoded images that show a 320 x 200 picture,
 * enlarged or not. Paletted images go through take_indexed(), which first compares colour numbers
 * block by block through BlockReader and, if that fails, widens the image to RGBA and tries
 * take_exactly(). That second path works on colours alone and numbers them afresh. The size checks
 * and palette helpers here serve the decoders as well.
 */
#include "mode13/photo/exact.hpp"

#include <string.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "mode13/photo/memory.hpp"

namespace photo {

namespace {

using picture::kHeight, picture::kWidth;

// The picture row that image row `y` of `height` rows shows, for each of
// the ways programs enlarge by nearest neighbour: from the middle of the
// row, from its top, or from its bottom. The same for any whole factor.
constexpr unsigned kRowRules = 3;
// For 240 rows the rules differ: row 1 shows picture row 1, 0 or 1 by rules 0, 1 and 2, and row 3
// shows 2, 2 or 3. For `y` below `height` the result stays below 200, so it can index a picture
// row.
unsigned picture_row(unsigned rule, uint32_t y, uint32_t height) {
    const uint64_t rows = kHeight;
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
    for (unsigned row = 0; row < kHeight; ++row)
        for (unsigned x = 0; x < kWidth; ++x) colours[size_t{row} * kWidth + x] = ~0u;
    for (uint32_t y = 0; y < image.height; ++y) {
        uint32_t* line = colours.data() + size_t{picture_row(rule, y, image.height)} * kWidth;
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

// 640 x 400 gives {2, 2}. 1600 x 1200 fails the first test, as 5 and 6 differ, and gives {5, 6} by
// the second.
picture::Enlargement enlargement_of(uint32_t width, uint32_t height) {
    using picture::kMonitorAspect;
    if (width % kWidth == 0 && height % kHeight == 0 && width / kWidth == height / kHeight)
        return {width / kWidth, height / kHeight};
    const unsigned aspect_width = kWidth * kMonitorAspect.across, aspect_height = kHeight * kMonitorAspect.down;
    if (width % aspect_width == 0 && height % aspect_height == 0 && width / aspect_width == height / aspect_height) {
        const unsigned scale = width / aspect_width;
        return {scale * kMonitorAspect.across, scale * kMonitorAspect.down};
    }
    return {0, 0};
}

// The first image row of each block row sets the picture row from the leftmost pixel of each
// block, and the block's other pixels are compared with it. Rows must therefore come in order from
// 0. With 2 x 2 blocks, image row 3 is only compared, its pixel 5 with pixel 2 of picture row 1.
// After a false the picture's pixels are partly overwritten.
bool BlockReader::take(uint32_t y, const uint8_t* indices) {
    uint8_t* line = picture_.pixels + size_t{y / blocks_.down} * kWidth;
    if (y % blocks_.down == 0)
        for (unsigned x = 0; x < kWidth; ++x) line[x] = indices[size_t{x} * blocks_.across];
    const uint32_t width = kWidth * blocks_.across;
    for (uint32_t x = 0; x < width; ++x)
        if (indices[x] != line[x / blocks_.across]) return false;
    return true;
}

void BlockReader::row(uint32_t y, uint8_t* indices) const {
    const uint8_t* line = picture_.pixels + size_t{y / blocks_.down} * kWidth;
    const uint32_t width = kWidth * blocks_.across;
    for (uint32_t x = 0; x < width; ++x) indices[x] = line[x / blocks_.across];
}

// The width may be a whole image's pixel count when its rows lie end to end, as take_indexed()
// uses it.
void expand(const uint8_t* indices, uint32_t width, const uint8_t (&palette)[256][4], uint8_t* rgba) {
    for (uint32_t x = 0; x < width; ++x) memcpy(rgba + size_t{x} * 4, palette[indices[x]], 4);
}

void set_palette(picture::Picture& picture, const uint8_t (*colours)[3], size_t entries) {
    memset(picture.dac, 0, sizeof picture.dac);
    for (size_t i = 0; i < entries && i < adapter::kDacEntries; ++i)
        picture::set_colour(picture, static_cast<uint8_t>(i), {colours[i][0], colours[i][1], colours[i][2]});
}

kit::Result within_bounds(const char* format, uint64_t width, uint64_t height) {
    if (width == 0 || height == 0)
        return kit::Result::failure(kit::Code::Refused, "damaged %s (a picture of %llu x %llu pixels)", format,
                                    static_cast<unsigned long long>(width), static_cast<unsigned long long>(height));
    // The sides are tested first, so the product is at most 2^30 when it is reached. 8192 x 8192
    // is just within the pixel limit; 32768 x 32768 is not.
    if (width > kMaxSide || height > kMaxSide || width * height > kMaxPhotoPixels)
        return kit::Result::failure(kit::Code::Refused,
                                    "too large a picture (%llu x %llu; each side at most %u, at most %llu pixels)",
                                    static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
                                    kMaxSide, static_cast<unsigned long long>(kMaxPhotoPixels));
    return {};
}

// The caller must go by `kind`: a failed exact attempt can leave colour numbers in `picture`, and
// a screenshot found at the end leaves `photo` filled too.
kit::Result take_indexed(const IndexedImage& image, Kind& kind, picture::Picture& picture, Rgba8Image& photo) {
    const picture::Enlargement blocks = enlargement_of(image.width, image.height);
    if (blocks.across != 0) {
        BlockReader reader(blocks, picture);
        bool exact = true;
        for (uint32_t y = 0; y < image.height && exact; ++y)
            exact = reader.take(y, &image.indices[size_t{y} * image.width]);
        if (exact) {
            // Set only after the last row has matched, so a failed attempt leaves the DAC alone.
            set_palette(picture, image.colours, image.entries);
            kind = Kind::Indexed;
            return {};
        }
    }
    uint8_t rgba[256][4];
    // All 256 entries are filled, not just those the file gives, so that whatever colour number a
    // pixel holds can be looked up.
    for (unsigned i = 0; i < 256; ++i) {
        memcpy(rgba[i], image.colours[i], 3);
        rgba[i][3] = 255;
    }
    photo.width = image.width;
    photo.height = image.height;
    if (kit::Result room = make_room(photo.pixels, image.indices.size() * 4, "the decoded picture"); !room) return room;
    expand(image.indices.data(), static_cast<uint32_t>(image.indices.size()), rgba, photo.pixels.data());
    // This can still succeed where the blocks did not: for 320N x 240N, which enlargement_of()
    // does not know, and for blocks whose differing colour numbers stand for the same colour.
    kind = take_exactly(photo, picture) ? Kind::Indexed : Kind::Photo;
    return {};
}

// Works in local buffers and copies to `picture` only at the end, which is what keeps it unchanged
// on every false.
bool take_exactly(const Rgba8Image& image, picture::Picture& picture) {
    const bool whole =
        image.width % kWidth == 0 && image.height % kHeight == 0 && image.width / kWidth == image.height / kHeight;
    // 4:3: 320N x 240N, each picture row 1.2N image rows tall.
    const bool four_to_three =
        image.width % kWidth == 0 && image.height % 240 == 0 && image.width / kWidth == image.height / 240;
    if (!whole && !four_to_three) return false;
    const unsigned across = image.width / kWidth;
    static_assert(sizeof(uint32_t) == 4, "a pixel's RGBA as one word");
    std::vector<uint32_t> colours(picture::kPixels);
    bool found = false;
    // One rule is enough for whole factors, where all three agree. enlarged_by() resets `colours`
    // on each call, so a rejected rule leaves nothing behind for the next.
    for (unsigned rule = 0; rule < (whole ? 1 : kRowRules) && !found; ++rule)
        found = enlarged_by(image, rule, across, colours);
    if (!found) return false;

    // At most 256 colours, all opaque, numbered in the order they come.
    std::vector<std::pair<uint32_t, uint8_t>> numbers;  // colour, number; kept sorted
    uint8_t dac[adapter::kDacSize] = {};
    std::vector<uint8_t> pixels(picture::kPixels);
    for (size_t i = 0; i < picture::kPixels; ++i) {
        // Read back as bytes, the word has its channels in memory order, so index 3 is alpha
        // whatever the byte order of the machine.
        const uint8_t* rgba = reinterpret_cast<const uint8_t*>(&colours[i]);
        if (rgba[3] != 255) return false;
        // Only the colour is compared, so the 0 beside it is a filler.
        auto at = std::lower_bound(numbers.begin(), numbers.end(), std::make_pair(colours[i], uint8_t{0}),
                                   [](const auto& a, const auto& b) { return a.first < b.first; });
        if (at == numbers.end() || at->first != colours[i]) {
            // The 257th distinct colour ends the attempt, which also keeps the number within a
            // byte.
            if (numbers.size() == adapter::kDacEntries) return false;
            const uint8_t number = static_cast<uint8_t>(numbers.size());
            // Colours are told apart at 8 bits before narrowing, so two that become the same DAC
            // value still keep separate numbers.
            for (int c = 0; c < 3; ++c) dac[number * 3 + c] = picture::narrow(rgba[c]);
            at = numbers.insert(at, {colours[i], number});
        }
        pixels[i] = at->second;
    }
    memcpy(picture.pixels, pixels.data(), picture::kPixels);
    memcpy(picture.dac, dac, sizeof dac);
    return true;
}

}  // namespace photo
