// BMP: the paletted kinds (2, 16 and 256 colours; 256 also run-length
// coded), which DOS and Windows paint programs saved mode 13h pictures in,
// read here with their palette, so that their colour numbers come back;
// the true-colour kinds through stb_image, which is handed no other kind.
#include <string.h>

#include "mode13/photo/decoders.hpp"
#include "mode13/photo/exact.hpp"
#include "mode13/photo/memory.hpp"
#include "mode13/photo/stb.hpp"

namespace photo {

namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr uint32_t kPlain = 0, kRunLength8 = 1, kBitFields = 3, kAlphaBitFields = 6;  // the compression field

uint32_t little(const uint8_t* b, unsigned bytes) {
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v |= uint32_t{b[i]} << (8 * i);
    return v;
}

// The colour numbers of a run-length coded image, bottom row first: a
// count and a colour, or 0 and an escape (end of row, end of image, a
// jump, or a count of colours as they are, padded to a whole word).
kit::Result run_length_rows(const uint8_t* data, size_t size, uint32_t width, uint32_t height, bool bottom_up,
                            std::vector<uint8_t>& indices) {
    const auto at_row = [&](uint32_t row) { return size_t{bottom_up ? height - 1 - row : row} * width; };
    uint32_t x = 0, row = 0;
    for (size_t at = 0; row < height;) {
        if (size - at < 2) return kit::Result::failure(kit::Code::Refused, "the BMP is cut short");
        const uint8_t count = data[at], value = data[at + 1];
        at += 2;
        if (count > 0) {
            for (unsigned i = 0; i < count && x < width; ++i) indices[at_row(row) + x++] = value;
        } else if (value == 0) {
            x = 0;
            ++row;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (size - at < 2) return kit::Result::failure(kit::Code::Refused, "the BMP is cut short");
            x += data[at];
            row += data[at + 1];
            at += 2;
        } else {
            if (size - at < value) return kit::Result::failure(kit::Code::Refused, "the BMP is cut short");
            for (unsigned i = 0; i < value && x < width; ++i) indices[at_row(row) + x++] = data[at + i];
            at += value + (value & 1u);
        }
        if (x > width) x = width;
    }
    return {};
}

}  // namespace

kit::Result decode_bmp(const std::vector<uint8_t>& bytes, Kind& kind, picture::Picture& picture, Rgba8Image& photo) {
    if (bytes.size() < kFileHeaderBytes + 16) return kit::Result::failure(kit::Code::Refused, "the BMP is cut short");
    const uint8_t* b = bytes.data();
    const uint32_t pixels_at = little(b + 10, 4), info_size = little(b + 14, 4);
    // The oldest header (12 bytes) has 16-bit sides; the others 32-bit
    // ones, a height below 0 for rows top first.
    const bool core = info_size == 12;
    if (!core && (info_size < 40 || bytes.size() < kFileHeaderBytes + 40))
        return kit::Result::failure(kit::Code::Refused, "damaged BMP");
    const int64_t width = core ? little(b + 18, 2) : static_cast<int32_t>(little(b + 18, 4));
    const int64_t height = core ? little(b + 20, 2) : static_cast<int32_t>(little(b + 22, 4));
    const unsigned bits = little(b + (core ? 24 : 28), 2);
    const uint32_t compression = core ? kPlain : little(b + 30, 4);
    const uint64_t sides[2] = {static_cast<uint64_t>(width < 0 ? -width : width),
                               static_cast<uint64_t>(height < 0 ? -height : height)};
    if (kit::Result bounded = within_bounds("BMP", sides[0], sides[1]); !bounded) return bounded;
    const bool paletted =
        (bits == 1 || bits == 4 || bits == 8) && (compression == kPlain || (bits == 8 && compression == kRunLength8));
    const bool true_colour = (bits == 16 || bits == 24 || bits == 32) &&
                             (compression == kPlain || compression == kBitFields || compression == kAlphaBitFields);
    if (true_colour) return decode_through_stb(bytes, "BMP", sides[0], sides[1], kind, picture, photo);
    if (!paletted)
        return kit::Result::failure(kit::Code::Unsupported,
                                    "a BMP of %u bits a pixel in compression %u, which load does not read", bits,
                                    compression);

    IndexedImage image;
    image.width = static_cast<uint32_t>(sides[0]);
    image.height = static_cast<uint32_t>(sides[1]);
    // The palette follows the headers: blue, green, red (and a byte more
    // but in the oldest header) per entry.
    const uint32_t used = core ? 0 : little(b + 46, 4), most = 1u << bits;
    image.entries = used == 0 || used > most ? most : used;
    const size_t entry_bytes = core ? 3 : 4, palette_at = kFileHeaderBytes + info_size;
    if (palette_at > bytes.size() || (bytes.size() - palette_at) / entry_bytes < image.entries)
        return kit::Result::failure(kit::Code::Refused, "the BMP is cut short");
    for (size_t i = 0; i < image.entries; ++i)
        for (unsigned c = 0; c < 3; ++c) image.colours[i][c] = b[palette_at + i * entry_bytes + 2 - c];
    if (pixels_at > bytes.size()) return kit::Result::failure(kit::Code::Refused, "the BMP is cut short");
    if (kit::Result room = make_room(image.indices, size_t{image.width} * image.height, "the decoded picture"); !room)
        return room;
    const bool bottom_up = height > 0;
    if (compression == kRunLength8) {
        if (kit::Result rows = run_length_rows(b + pixels_at, bytes.size() - pixels_at, image.width, image.height,
                                               bottom_up, image.indices);
            !rows)
            return rows;
    } else {
        // Each row padded to a whole word; pixels of fewer bits the first
        // in the highest bits.
        const size_t stride = (size_t{image.width} * bits + 31) / 32 * 4;
        if ((bytes.size() - pixels_at) / stride < image.height)
            return kit::Result::failure(kit::Code::Refused, "the BMP is cut short");
        const unsigned mask = (1u << bits) - 1, per_byte = 8 / bits;
        for (uint32_t y = 0; y < image.height; ++y) {
            const uint8_t* row = b + pixels_at + size_t{bottom_up ? image.height - 1 - y : y} * stride;
            uint8_t* indices = &image.indices[size_t{y} * image.width];
            for (uint32_t x = 0; x < image.width; ++x)
                indices[x] = static_cast<uint8_t>((row[x / per_byte] >> (8 - bits * (x % per_byte + 1))) & mask);
        }
    }
    return take_indexed(image, kind, picture, photo);
}

}  // namespace photo
