// libFuzzer targets for MODE13 load's decoders, which read files that
// anyone may have written: png_decode_fuzzer for the PNG decoder alone,
// picture_decode_fuzzer (built with MODE13_FUZZ_EVERY_FORMAT) for every
// format that load reads, told apart as load tells them.
//
// Input: a picture file. Before a PNG is decoded, the CRC of every whole
// chunk is put right, so that a mutated file reaches the decoder instead
// of being refused at its first chunk. A rule broken aborts the run:
//   - decoding ends, whatever the bytes (no crash, no sanitizer finding);
//   - a failure says why in one line of printable text;
//   - a photo holds width x height pixels of RGBA, at most the photo bound;
//   - the same bytes decoded again give the same answer.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "mode13/photo/decode.hpp"
#include "mode13/photo/png.hpp"
#include "mode13/photo/sniff.hpp"

namespace {

// Larger images decode correctly but slowly; the bounds that refuse them
// are plain comparisons, which the tests cover.
constexpr uint64_t kMostFuzzedPixels = uint64_t{1} << 22;

[[noreturn]] void broken(const char* rule, const char* text) {
    fprintf(stderr, "rule broken: %s (failure: \"%s\")\n", rule, text);
    abort();
}

uint32_t big_endian(const uint8_t* bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// Puts right the CRC of every whole chunk after the signature; false when
// the header asks for more pixels than are fuzzed.
bool repair(std::vector<uint8_t>& png) {
    for (size_t at = 8; png.size() >= at + 12;) {
        const uint32_t length = big_endian(&png[at]);
        if (png.size() - at - 12 < length) break;
        if (memcmp(&png[at + 4], "IHDR", 4) == 0 && length >= 8 &&
            uint64_t{big_endian(&png[at + 8])} * big_endian(&png[at + 12]) > kMostFuzzedPixels)
            return false;
        const uint32_t crc = static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), &png[at + 4], 4 + length));
        for (int i = 0; i < 4; ++i) png[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        at += size_t{12} + length;
    }
    return true;
}

struct Outcome {
    kit::Result result;
    photo::Kind kind = photo::Kind::Photo;
    std::vector<uint8_t> picture, photo;
};

Outcome decode_once(const std::vector<uint8_t>& png) {
    static picture::Picture picture;
    memset(&picture, 0, sizeof picture);
    Outcome outcome;
    photo::Rgba8Image photo;
#ifdef MODE13_FUZZ_EVERY_FORMAT
    outcome.result = photo::decode(png, outcome.kind, picture, photo);
#else
    outcome.result = photo::decode_png(png, outcome.kind, picture, photo);
#endif
    if (!outcome.result) return outcome;
    if (outcome.kind == photo::Kind::Indexed) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&picture);
        outcome.picture.assign(bytes, bytes + sizeof picture);
    } else {
        if (photo.width == 0 || photo.height == 0 || uint64_t{photo.width} * photo.height > photo::kMaxPhotoPixels ||
            photo.pixels.size() != size_t{photo.width} * photo.height * 4)
            broken("a photo holds its pixels", "");
        outcome.photo = std::move(photo.pixels);
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> png(data, data + size);
    if (photo::is_png(png.data(), png.size()) && !repair(png)) return 0;
    const Outcome first = decode_once(png);
    if (!first.result) {
        const char* text = first.result.text();
        if (!*text) broken("a failure says why", text);
        for (const char* c = text; *c; ++c)
            if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) broken("the failure is one printable line", text);
    }
    const Outcome again = decode_once(png);
    if (again.result.code() != first.result.code() || strcmp(again.result.text(), first.result.text()) != 0 ||
        again.kind != first.kind || again.picture != first.picture || again.photo != first.photo)
        broken("the same bytes give the same answer", again.result.text());
    return 0;
}
