/*
 * Chooses the decoder for a picture file from the format that format_of() finds in its bytes. The
 * chosen decoder gets the caller's outputs directly and its result is returned as it is. JPEG and
 * GIF depend on the build: without their library the case returns a failure that names the package
 * to install.
 */
#include "mode13/photo/decode.hpp"

#include "mode13/photo/decoders.hpp"
#include "mode13/photo/png.hpp"
#include "mode13/photo/sniff.hpp"

namespace photo {

namespace {

// A decoder whose library the build was without: it names the Debian
// package in MODE13_LOAD_..._MISSING (mode13/CMakeLists.txt).
#if defined(MODE13_LOAD_JPEG_MISSING) || defined(MODE13_LOAD_GIF_MISSING)
kit::Result left_out(Format format, const char* missing) {
    return kit::Result::failure(
        kit::Code::Unsupported,
        "a file in %s format, which this MODE13 load was built without (install %s and build again)", name_of(format),
        missing);
}
#endif

}  // namespace

kit::Result decode(const std::vector<uint8_t>& bytes, Kind& kind, picture::Picture& picture, Rgba8Image& photo) {
    const Format format = format_of(bytes);
    switch (format) {
        case Format::Png: return decode_png(bytes, kind, picture, photo);
#ifdef MODE13_LOAD_JPEG_MISSING
        // With the macro defined, decode_jpeg() is not referred to at all, so the build needs no
        // definition of it; GIF below works the same way.
        case Format::Jpeg: return left_out(format, MODE13_LOAD_JPEG_MISSING);
#else
        case Format::Jpeg: return decode_jpeg(bytes, kind, picture, photo);
#endif
#ifdef MODE13_LOAD_GIF_MISSING
        case Format::Gif: return left_out(format, MODE13_LOAD_GIF_MISSING);
#else
        case Format::Gif: return decode_gif(bytes, kind, picture, photo);
#endif
        case Format::Bmp: return decode_bmp(bytes, kind, picture, photo);
        case Format::Pcx: return decode_pcx(bytes, kind, picture, photo);
        case Format::Tga: return decode_tga(bytes, kind, picture, photo);
        case Format::Pnm: return decode_pnm(bytes, kind, picture, photo);
        // Unrecognised bytes are Refused, while a format that is recognised but has no decoder
        // here falls to the default and is Unsupported, with its name in the message.
        case Format::Unknown:
            return kit::Result::failure(kit::Code::Refused,
                                        "not a picture in a format that load reads (PNG, JPEG, GIF, BMP, PCX, "
                                        "Targa or PNM)");
        default:
            return kit::Result::failure(kit::Code::Unsupported, "a file in %s format, which load does not read",
                                        name_of(format));
    }
}

}  // namespace photo
