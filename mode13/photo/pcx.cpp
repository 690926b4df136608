// PCX, read here: no small library reads it. A 128-byte header, then each
// row's planes one after another, each `bytes_per_line` long, run-length
// coded (a byte of the two top bits set counts the byte after it).
#include <string.h>

#include "mode13/photo/decoders.hpp"
#include "mode13/photo/exact.hpp"
#include "mode13/photo/memory.hpp"

namespace photo {

namespace {

constexpr size_t kHeaderBytes = 128;
// A 256-colour palette stands behind the image: this byte, then 768.
constexpr uint8_t kPaletteMark = 0x0C;
constexpr size_t kPaletteBytes = 768;

unsigned little16(const uint8_t* b) { return b[0] | unsigned{b[1]} << 8; }

}  // namespace

kit::Result decode_pcx(const std::vector<uint8_t>& bytes, Kind& kind, picture::Picture& picture, Rgba8Image& photo) {
    if (bytes.size() < kHeaderBytes) return kit::Result::failure(kit::Code::Refused, "the PCX is cut short");
    const uint8_t* header = bytes.data();
    const bool run_length = header[2] == 1;
    const unsigned bits = header[3], planes = header[65], bytes_per_line = little16(header + 66);
    const unsigned left = little16(header + 4), top = little16(header + 6), right = little16(header + 8),
                   bottom = little16(header + 10);
    if (right < left || bottom < top)
        return kit::Result::failure(kit::Code::Refused, "damaged PCX (its corners are crossed)");
    const uint64_t width = uint64_t{right} - left + 1, height = uint64_t{bottom} - top + 1;
    if (kit::Result bounded = within_bounds("PCX", width, height); !bounded) return bounded;
    const bool paletted = (bits == 8 && planes == 1) || (bits == 1 && (planes == 1 || planes == 4));
    const bool true_colour = bits == 8 && planes == 3;
    if (!paletted && !true_colour)
        return kit::Result::failure(kit::Code::Unsupported, "a PCX of %u planes of %u bits, which load does not read",
                                    planes, bits);
    // Each plane's row is padded to an even length at most, so that no
    // header makes room for more rows than its picture has.
    const uint64_t plane_bytes = (width * bits + 7) / 8;
    if (bytes_per_line < plane_bytes || bytes_per_line > plane_bytes + 2)
        return kit::Result::failure(kit::Code::Refused, "damaged PCX (rows of %u bytes for %llu pixels)",
                                    bytes_per_line, static_cast<unsigned long long>(width));

    // The planes of every row, decoded; a run of two bytes gives at most
    // 63, so that a smaller file cannot hold them.
    const size_t line = size_t{bytes_per_line} * planes;
    if (line * height > (bytes.size() - kHeaderBytes) / (run_length ? 2 : 1) * (run_length ? 63 : 1))
        return kit::Result::failure(kit::Code::Refused, "the PCX is cut short");
    std::vector<uint8_t> rows;
    if (kit::Result room = make_room(rows, line * height, "the decoded picture"); !room) return room;
    size_t at = kHeaderBytes;
    for (size_t made = 0; made < rows.size();) {
        if (at >= bytes.size()) return kit::Result::failure(kit::Code::Refused, "the PCX is cut short");
        uint8_t value = bytes[at++];
        size_t count = 1;
        if (run_length && (value & 0xC0) == 0xC0) {
            count = value & 0x3F;
            if (at >= bytes.size()) return kit::Result::failure(kit::Code::Refused, "the PCX is cut short");
            value = bytes[at++];
        }
        // A run may reach past the last row's end; the rest is dropped.
        if (count > rows.size() - made) count = rows.size() - made;
        memset(&rows[made], value, count);
        made += count;
    }

    const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    if (true_colour) {
        photo.width = w;
        photo.height = h;
        if (kit::Result room = make_room(photo.pixels, size_t{w} * h * 4, "the decoded picture"); !room) return room;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t* pixel = &photo.pixels[(size_t{y} * w + x) * 4];
                for (unsigned c = 0; c < 3; ++c) pixel[c] = rows[y * line + c * bytes_per_line + x];
                pixel[3] = 255;
            }
        kind = take_exactly(photo, picture) ? Kind::Indexed : Kind::Photo;
        return {};
    }

    IndexedImage image;
    image.width = w;
    image.height = h;
    if (bits == 8) {
        // The palette is the file's last 769 bytes.
        if (bytes.size() < at + 1 + kPaletteBytes || bytes[bytes.size() - kPaletteBytes - 1] != kPaletteMark)
            return kit::Result::failure(kit::Code::Refused, "damaged PCX (no 256-colour palette behind the image)");
        memcpy(image.colours, &bytes[bytes.size() - kPaletteBytes], kPaletteBytes);
        image.entries = 256;
    } else if (planes == 4) {
        memcpy(image.colours, header + 16, 48);  // 16 colours in the header
        image.entries = 16;
    } else {
        const uint8_t black_and_white[2][3] = {{0, 0, 0}, {255, 255, 255}};
        memcpy(image.colours, black_and_white, sizeof black_and_white);
        image.entries = 2;
    }
    if (kit::Result room = make_room(image.indices, size_t{w} * h, "the decoded picture"); !room) return room;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = &rows[y * line];
        uint8_t* indices = &image.indices[size_t{y} * w];
        for (uint32_t x = 0; x < w; ++x) {
            if (bits == 8) {
                indices[x] = row[x];
                continue;
            }
            // One bit of each plane, the first plane the lowest.
            unsigned index = 0;
            for (unsigned p = 0; p < planes; ++p) index |= ((row[p * bytes_per_line + x / 8] >> (7 - x % 8)) & 1u) << p;
            indices[x] = static_cast<uint8_t>(index);
        }
    }
    return take_indexed(image, kind, picture, photo);
}

}  // namespace photo
