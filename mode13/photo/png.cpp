#include "mode13/photo/png.hpp"

#include <spng.h>
#include <string.h>
#include <zlib.h>

#include "mode13/files/owned.hpp"
#include "mode13/photo/colour_space.hpp"
#include "mode13/photo/exact.hpp"
#include "mode13/photo/memory.hpp"
#include "mode13/photo/sniff.hpp"

namespace photo {

namespace {

using Context = files::Owned<spng_ctx, spng_ctx_free>;

constexpr size_t kSignatureBytes = 8;
// How many chunks of text and other data libspng keeps before it refuses
// a file (its SPNG_MAX_CHUNK_COUNT), for the message that names the limit.
constexpr size_t kMaxChunkCount = 1000;

spng_alloc watched_allocation{watched_malloc, watched_realloc, watched_calloc, watched_free};

uint32_t big_endian(const uint8_t* bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// What is wrong with the chunks of a file, as far as the chunks
// themselves tell, from the signature to IEND: the signature, the first
// chunk that fails its CRC (when `crcs` asks), a broken IEND, or the file
// cut short (nothing when each chunk is whole); and whether more chunks of
// text and other data come than libspng keeps. libspng checks the CRCs of
// what it reads, but stops before IEND, so the CRCs are walked here only
// to name the fault of a file that libspng refused.
struct ChunkFault {
    kit::Result result;
    bool too_many_chunks = false;
};
ChunkFault chunk_fault(const std::vector<uint8_t>& bytes, bool crcs) {
    // IEND holds no data, so its CRC is always the same.
    constexpr uint8_t kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    ChunkFault found;
    if (!is_png(bytes.data(), bytes.size())) {
        found.result = kit::Result::failure(kit::Code::Refused, "not a PNG file");
        return found;
    }
    size_t kept = 0;
    for (size_t at = kSignatureBytes; bytes.size() - at >= 12;) {
        const uint32_t length = big_endian(&bytes[at]);
        const uint8_t* type = &bytes[at + 4];
        if (memcmp(type, "IEND", 4) == 0) {
            if (memcmp(&bytes[at], kEnd, sizeof kEnd) != 0)
                found.result = kit::Result::failure(kit::Code::Refused, "damaged PNG (a broken IEND chunk)");
            return found;
        }
        if (bytes.size() - at - 12 < length) break;
        // The CRC covers the type and the data.
        if (crcs && crc32(crc32(0, nullptr, 0), type, 4 + length) != big_endian(type + 4 + length)) {
            bool named = true;
            for (int i = 0; i < 4; ++i) named = named && ((type[i] | 0x20) >= 'a' && (type[i] | 0x20) <= 'z');
            found.result = named
                               ? kit::Result::failure(kit::Code::Refused, "damaged PNG (the %.4s chunk fails its CRC)",
                                                      reinterpret_cast<const char*>(type))
                               : kit::Result::failure(kit::Code::Refused, "damaged PNG (a chunk fails its CRC)");
            return found;
        }
        // The chunks libspng keeps one by one: text, suggested palettes,
        // Exif; every other ancillary chunk is one of a kind or dropped.
        for (const char* counted : {"tEXt", "zTXt", "iTXt", "sPLT", "eXIf"})
            if (memcmp(type, counted, 4) == 0) ++kept;
        found.too_many_chunks = found.too_many_chunks || kept > kMaxChunkCount;
        at += size_t{12} + length;
    }
    found.result = kit::Result::failure(kit::Code::Refused, "the PNG is cut short");
    return found;
}

// One PNG file being decoded by one libspng context.
class Png {
  public:
    explicit Png(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

    // Opens the file and reads every chunk before the image.
    kit::Result open();
    const spng_ihdr& header() const { return ihdr_; }
    spng_ctx* context() const { return ctx_.get(); }

    // A paletted image of an enlargement's size: its colour numbers when
    // every block is one colour, otherwise a photo.
    kit::Result read_paletted(picture::Enlargement blocks, const ToSrgb& to_srgb, Kind& kind, picture::Picture& picture,
                              Rgba8Image& photo);
    // Any image decoded whole to sRGB.
    kit::Result read_photo(const ToSrgb& to_srgb, Rgba8Image& photo);

  private:
    // Why libspng refused the file, in the words a user needs.
    kit::Result told(int error) const;
    kit::Result too_large_to_scale() const;
    kit::Result room_for_photo(Rgba8Image& photo) const;

    const std::vector<uint8_t>& bytes_;
    AllocationWatch watch_;
    Context ctx_;
    spng_ihdr ihdr_{};
};

kit::Result Png::told(int error) const {
    // The chunks first, as the file is refused at its first fault.
    const ChunkFault chunks = chunk_fault(bytes_, true);
    if (!chunks.result) return chunks.result;
    if (error == SPNG_EMEM || watch_.failed()) return no_memory_for("decoding the PNG");
    if (error == SPNG_ESIGNATURE) return kit::Result::failure(kit::Code::Refused, "not a PNG file");
    if (error == SPNG_EUSER_WIDTH || error == SPNG_EUSER_HEIGHT)
        return kit::Result::failure(kit::Code::Refused, "too large a PNG (each side may have at most %u pixels)",
                                    kMaxSide);
    if (error == SPNG_EOF || error == SPNG_IO_EOF)
        return kit::Result::failure(kit::Code::Refused, "the PNG is cut short");
    if (error == SPNG_ENOPLTE)
        return kit::Result::failure(kit::Code::Refused, "damaged PNG (a paletted image without a palette)");
    if (error == SPNG_ECHUNK_LIMITS && chunks.too_many_chunks)
        return kit::Result::failure(
            kit::Code::Refused, "too many chunks in the PNG (more than %zu of text and other data)", kMaxChunkCount);
    if (error == SPNG_ECHUNK_LIMITS)
        return kit::Result::failure(
            kit::Code::Refused,
            "too large a chunk in the PNG (each may hold at most %zu MiB once decompressed, all together %zu "
            "MiB)",
            kMaxChunkBytes >> 20, kMaxChunkCacheBytes >> 20);
    return kit::Result::failure(kit::Code::Refused, "damaged PNG (%s)", spng_strerror(error));
}

kit::Result Png::open() {
    ctx_.reset(spng_ctx_new2(&watched_allocation, 0));
    if (!ctx_) return no_memory_for("decoding the PNG");
    // Every chunk's CRC is checked, an ancillary one's too: libspng would
    // drop a damaged tRNS or gAMA and go on without it.
    int error = spng_set_crc_action(ctx_.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
    if (!error) error = spng_set_png_buffer(ctx_.get(), bytes_.data(), bytes_.size());
    if (!error) error = spng_set_image_limits(ctx_.get(), kMaxSide, kMaxSide);
    if (!error) error = spng_set_chunk_limits(ctx_.get(), kMaxChunkBytes, kMaxChunkCacheBytes);
    if (!error) error = spng_get_ihdr(ctx_.get(), &ihdr_);
    // The chunks before the image, so that their first fault is the one
    // told, not a later call's "non-recoverable state".
    if (!error) error = spng_decode_chunks(ctx_.get());
    return error ? told(error) : kit::Result();
}

kit::Result Png::too_large_to_scale() const {
    return kit::Result::failure(kit::Code::Refused, "too large a picture to scale (%u x %u; at most %llu pixels)",
                                ihdr_.width, ihdr_.height, static_cast<unsigned long long>(kMaxPhotoPixels));
}

kit::Result Png::room_for_photo(Rgba8Image& photo) const {
    if (uint64_t{ihdr_.width} * ihdr_.height > kMaxPhotoPixels) return too_large_to_scale();
    photo.width = ihdr_.width;
    photo.height = ihdr_.height;
    return make_room(photo.pixels, size_t{ihdr_.width} * ihdr_.height * 4, "the decoded picture");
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

kit::Result Png::read_paletted(picture::Enlargement blocks, const ToSrgb& to_srgb, Kind& kind,
                               picture::Picture& picture, Rgba8Image& photo) {
    spng_ctx* ctx = ctx_.get();
    spng_plte plte{};
    int error = spng_get_plte(ctx, &plte);
    if (error == SPNG_ECHUNKAVAIL)
        return kit::Result::failure(kit::Code::Refused, "damaged PNG (a paletted image without a palette)");
    if (error) return told(error);
    // The palette as sRGB, with the alpha of tRNS, for a photo; entries
    // beyond it black, as libspng decodes them.
    uint8_t colours[256][3] = {}, rgba[256][4] = {};
    spng_trns trns{};
    if (spng_get_trns(ctx, &trns) != 0) trns.n_type3_entries = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        if (i < plte.n_entries) {
            const uint8_t written[3] = {plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue};
            to_srgb.convert8(written, colours[i]);
        }
        memcpy(rgba[i], colours[i], 3);
        rgba[i][3] = i < trns.n_type3_entries ? trns.type3_alpha[i] : 255;
    }

    size_t image_size = 0;
    if ((error = spng_decoded_image_size(ctx, SPNG_FMT_PNG, &image_size))) return told(error);
    const size_t row_size = image_size / ihdr_.height;
    std::vector<uint8_t> packed, indices;
    if (kit::Result room = make_room(indices, ihdr_.width, "a row"); !room) return room;
    // An interlaced image arrives pass by pass, so it is decoded whole; one
    // too large for that is too large for a photo too.
    const bool interlaced = ihdr_.interlace_method != SPNG_INTERLACE_NONE;
    if (interlaced && image_size > kMaxPhotoPixels) return too_large_to_scale();
    if (kit::Result room = make_room(packed, interlaced ? image_size : row_size, interlaced ? "the image" : "a row");
        !room)
        return room;
    error = interlaced ? spng_decode_image(ctx, packed.data(), packed.size(), SPNG_FMT_PNG, 0)
                       : spng_decode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE);
    if (error) return told(error);

    BlockReader reader(blocks, picture);
    bool exact = true;
    for (uint32_t y = 0; y < ihdr_.height; ++y) {
        const uint8_t* row = packed.data();
        if (interlaced) {
            row += size_t{y} * row_size;
        } else {
            error = spng_decode_row(ctx, packed.data(), row_size);
            if (error == SPNG_EOI && y + 1 == ihdr_.height) error = 0;
            if (error) return told(error);
        }
        unpack(row, ihdr_.bit_depth, ihdr_.width, indices.data());
        if (exact && reader.take(y, indices.data())) continue;
        if (exact) {
            // A block of several colours: the image is a photo, whose rows
            // so far are the picture's.
            exact = false;
            if (kit::Result room = room_for_photo(photo); !room) return room;
            std::vector<uint8_t> taken(ihdr_.width);
            for (uint32_t before = 0; before < y; ++before) {
                reader.row(before, taken.data());
                expand(taken.data(), ihdr_.width, rgba, &photo.pixels[size_t{before} * ihdr_.width * 4]);
            }
        }
        expand(indices.data(), ihdr_.width, rgba, &photo.pixels[size_t{y} * ihdr_.width * 4]);
    }
    // The chunks behind the image, up to IEND, must be whole too.
    if ((error = spng_decode_chunks(ctx))) return told(error);
    if (exact) {
        set_palette(picture, colours, plte.n_entries);
        kind = Kind::Indexed;
    } else {
        kind = take_exactly(photo, picture) ? Kind::Indexed : Kind::Photo;
    }
    return {};
}

kit::Result Png::read_photo(const ToSrgb& to_srgb, Rgba8Image& photo) {
    if (kit::Result room = room_for_photo(photo); !room) return room;
    // Samples that need converting are decoded at 16 bits, so that the
    // conversion loses nothing of a 16-bit file and rounds only once.
    const bool wide = !to_srgb.is_identity();
    spng_ctx* ctx = ctx_.get();
    int error = 0;
    if (!wide) {
        error = spng_decode_image(ctx, photo.pixels.data(), photo.pixels.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    } else {
        // 16-bit samples, in the host's order, in a buffer of bytes.
        std::vector<uint8_t> samples;
        if (kit::Result room = make_room(samples, photo.pixels.size() * 2, "the decoded picture"); !room) return room;
        error = spng_decode_image(ctx, samples.data(), samples.size(), SPNG_FMT_RGBA16, SPNG_DECODE_TRNS);
        if (!error)
            for (size_t at = 0; at < photo.pixels.size(); at += 4) {
                uint16_t pixel[4];
                memcpy(pixel, &samples[at * 2], sizeof pixel);
                to_srgb.convert(pixel, &photo.pixels[at]);
                photo.pixels[at + 3] = static_cast<uint8_t>((pixel[3] * 255u + 32767u) / 65535u);
            }
    }
    // The chunks behind the image, up to IEND, must be whole too.
    if (!error) error = spng_decode_chunks(ctx);
    return error ? told(error) : kit::Result();
}

}  // namespace

kit::Result decode_png(const std::vector<uint8_t>& bytes, Kind& kind, picture::Picture& picture, Rgba8Image& photo) {
    Png png(bytes);
    if (kit::Result opened = png.open(); !opened) return opened;
    const ToSrgb to_srgb(png.context());
    const picture::Enlargement blocks = enlargement_of(png.header().width, png.header().height);
    if (png.header().color_type == SPNG_COLOR_TYPE_INDEXED && blocks.across != 0) {
        if (kit::Result read = png.read_paletted(blocks, to_srgb, kind, picture, photo); !read) return read;
    } else {
        if (kit::Result read = png.read_photo(to_srgb, photo); !read) return read;
        kind = take_exactly(photo, picture) ? Kind::Indexed : Kind::Photo;
    }
    // A file cut short anywhere, even inside IEND, is refused.
    return chunk_fault(bytes, false).result;
}

}  // namespace photo
