#include "mode13/photo/sniff.hpp"

#include <string.h>

namespace photo {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
struct Signature {
    Format format;
    size_t at;
    const char* bytes;
    size_t length;
};
constexpr Signature kSignatures[] = {
    {Format::Png, 0, "\x89PNG\r\n\x1A\n", 8},
    {Format::Jpeg, 0, "\xFF\xD8\xFF", 3},
    {Format::Gif, 0, "GIF87a", 6},
    {Format::Gif, 0, "GIF89a", 6},
    {Format::Bmp, 0, "BM", 2},
    {Format::WebP, 8, "WEBP", 4},
    {Format::Tiff, 0, "II*\0", 4},
    {Format::Tiff, 0, "MM\0*", 4},
    {Format::Jpeg2000, 4, "jP  ", 4},
    {Format::Heif, 4, "ftyp", 4},
    {Format::JpegXl, 0, "\xFF\x0A", 2},
    {Format::Qoi, 0, "qoif", 4},
};

bool is_blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// PCX: its maker's byte, a version DOS paint programs wrote (0 to 5), no
// encoding or run-length, and bits per pixel of a plane.
bool is_pcx(const uint8_t* b, size_t size) {
    return size >= 4 && b[0] == 0x0A && b[1] <= 5 && b[1] != 1 && b[2] <= 1 &&
           (b[3] == 1 || b[3] == 2 || b[3] == 4 || b[3] == 8);
}

// Targa has no signature: its header must make sense instead, so that no
// text or other file is taken for one. A colour map with the paletted
// types only, one of the six image types, a pixel depth and an
// attribute byte that Targa writers use.
bool is_tga(const uint8_t* b, size_t size) {
    if (size < kSniffedBytes) return false;
    const uint8_t map_type = b[1], image_type = b[2], map_depth = b[7], depth = b[16], descriptor = b[17];
    const bool paletted = image_type == 1 || image_type == 9;
    const bool known_type = paletted || image_type == 2 || image_type == 3 || image_type == 10 || image_type == 11;
    const bool map_ok =
        map_type == 0 ? !paletted
                      : map_type == 1 && (map_depth == 15 || map_depth == 16 || map_depth == 24 || map_depth == 32);
    const bool depth_ok = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    const uint16_t width = static_cast<uint16_t>(b[12] | b[13] << 8),
                   height = static_cast<uint16_t>(b[14] | b[15] << 8);
    return known_type && map_ok && depth_ok && (descriptor & 0xC0) == 0 && width != 0 && height != 0;
}

}  // namespace

bool is_png(const uint8_t* bytes, size_t size) {
    return size >= sizeof kPngSignature && memcmp(bytes, kPngSignature, sizeof kPngSignature) == 0;
}

Format format_of(const std::vector<uint8_t>& bytes) {
    const uint8_t* b = bytes.data();
    const size_t size = bytes.size();
    for (const Signature& s : kSignatures)
        if (size >= s.at + s.length && memcmp(b + s.at, s.bytes, s.length) == 0) return s.format;
    if (size >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7' && is_blank(b[2]))
        return b[1] == '5' || b[1] == '6' ? Format::Pnm : Format::PnmText;
    if (is_pcx(b, size)) return Format::Pcx;
    if (is_tga(b, size)) return Format::Tga;
    return Format::Unknown;
}

const char* name_of(Format format) {
    switch (format) {
        case Format::Png: return "PNG";
        case Format::Jpeg: return "JPEG";
        case Format::Gif: return "GIF";
        case Format::Bmp: return "BMP";
        case Format::Pcx: return "PCX";
        case Format::Tga: return "Targa";
        case Format::Pnm: return "PNM";
        case Format::WebP: return "WebP";
        case Format::Tiff: return "TIFF";
        case Format::Jpeg2000: return "JPEG 2000";
        case Format::Heif: return "AVIF or HEIF";
        case Format::JpegXl: return "JPEG XL";
        case Format::Qoi: return "QOI";
        case Format::PnmText: return "PNM text (PBM, PGM, PPM or PAM)";
        case Format::Unknown: break;
    }
    return "unknown";
}

bool may_begin_a_picture(const uint8_t* bytes, size_t size) {
    if (size < kSniffedBytes) return true;
    return format_of(std::vector<uint8_t>(bytes, bytes + kSniffedBytes)) != Format::Unknown;
}

}  // namespace photo
