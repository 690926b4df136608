#include "mode13/photo/sniff.hpp"

#include <string.h>

namespace load {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

}  // namespace

bool is_png(const uint8_t* bytes, size_t size) {
    return size >= sizeof kPngSignature && memcmp(bytes, kPngSignature, sizeof kPngSignature) == 0;
}

bool may_begin_a_picture(const uint8_t* bytes, size_t size) {
    return size < sizeof kPngSignature || is_png(bytes, size);
}

const char* other_image_format(const std::vector<uint8_t>& bytes) {
    struct Signature {
        const char* format;
        size_t at;
        const char* bytes;
        size_t length;
    };
    static constexpr Signature kSignatures[] = {
        {"JPEG", 0, "\xFF\xD8\xFF", 3}, {"GIF", 0, "GIF8", 4},          {"BMP", 0, "BM", 2},
        {"WebP", 8, "WEBP", 4},         {"TIFF", 0, "II*\0", 4},        {"TIFF", 0, "MM\0*", 4},
        {"JPEG 2000", 4, "jP  ", 4},    {"AVIF or HEIF", 4, "ftyp", 4}, {"JPEG XL", 0, "\xFF\x0A", 2},
        {"QOI", 0, "qoif", 4},
    };
    for (const Signature& s : kSignatures)
        if (bytes.size() >= s.at + s.length && memcmp(bytes.data() + s.at, s.bytes, s.length) == 0) return s.format;
    return nullptr;
}

}  // namespace load
