// JPEG through libjpeg-turbo. libjpeg ends a failed call by jumping out of
// its error handler, so the calls are made in one function that holds no
// object of ours with a destructor; what they fill lives in the caller.
#include <setjmp.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

// libjpeg's header needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <jerror.h>

#include "mode13/photo/decoders.hpp"
#include "mode13/photo/exact.hpp"
#include "mode13/photo/memory.hpp"

namespace photo {

namespace {

// A progressive JPEG may hold scan after scan, each a pass over the whole
// image: more than any encoder writes are refused, so that a small file
// cannot take minutes.
constexpr int kMostScans = 500;
constexpr unsigned kExifOrientationTag = 0x0112;

struct Errors {
    jpeg_error_mgr manager;
    jmp_buf jump;
    bool cut_short = false;
    bool too_many_scans = false;
    char text[JMSG_LENGTH_MAX] = "";
};

Errors& errors_of(j_common_ptr info) { return *reinterpret_cast<Errors*>(info->err); }

[[noreturn]] void jump_out(j_common_ptr info) {
    Errors& errors = errors_of(info);
    if (!errors.too_many_scans) info->err->format_message(info, errors.text);
    longjmp(errors.jump, 1);
}

// Warnings are not printed; a file that ends early is refused, as a PNG cut
// short is, where libjpeg would fill the rest with grey.
void on_message(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) errors_of(info).cut_short = true;
}

void on_progress(j_common_ptr info) {
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMostScans) {
        errors_of(info).too_many_scans = true;
        jump_out(info);
    }
}

// The orientation that an Exif block (APP1: "Exif\0\0" and a TIFF
// structure) gives its picture, 1 to 8; 1, as it is stored, without one.
unsigned exif_orientation(const uint8_t* data, size_t size) {
    if (size < 14 || memcmp(data, "Exif\0\0", 6) != 0) return 1;
    const uint8_t* tiff = data + 6;
    const size_t length = size - 6;
    const bool big = tiff[0] == 'M' && tiff[1] == 'M';
    if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) return 1;
    const auto get = [&](size_t at, unsigned bytes) {
        uint32_t v = 0;
        for (unsigned i = 0; i < bytes; ++i) v |= uint32_t{tiff[at + (big ? bytes - 1 - i : i)]} << (8 * i);
        return v;
    };
    if (get(2, 2) != 42) return 1;
    const size_t directory = get(4, 4);
    if (directory > length - 2) return 1;
    const unsigned entries = get(directory, 2);
    for (unsigned i = 0; i < entries; ++i) {
        const size_t entry = directory + 2 + size_t{i} * 12;
        if (entry + 12 > length) break;
        if (get(entry, 2) != kExifOrientationTag) continue;
        const unsigned value = get(entry + 2, 2) == 3 ? get(entry + 8, 2) : 1;  // a SHORT
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

struct Decoded {
    kit::Result checked;  // the bounds and the room, checked between libjpeg's calls
    unsigned orientation = 1;
};

// The libjpeg calls, from the header to the last row, into `photo`.
// False when libjpeg jumped out: `errors` says why.
bool read_jpeg(jpeg_decompress_struct& info, Errors& errors, const std::vector<uint8_t>& bytes, Rgba8Image& photo,
               Decoded& decoded) {
    if (setjmp(errors.jump)) return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next)
        if (marker->marker == JPEG_APP0 + 1 && decoded.orientation == 1)
            decoded.orientation = exif_orientation(marker->data, marker->data_length);
    decoded.checked = within_bounds("JPEG", info.image_width, info.image_height);
    if (!decoded.checked) return true;
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    photo.width = info.output_width;
    photo.height = info.output_height;
    decoded.checked = make_room(photo.pixels, size_t{photo.width} * photo.height * 4, "the decoded picture");
    if (!decoded.checked) return true;
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &photo.pixels[size_t{info.output_scanline} * photo.width * 4];
        jpeg_read_scanlines(&info, &row, 1);
    }
    if (cmyk) {
        // Adobe's files store the inks inverted, as nearly all CMYK JPEGs do.
        const bool inverted = info.saw_Adobe_marker;
        for (size_t at = 0; at < photo.pixels.size(); at += 4) {
            uint8_t* p = &photo.pixels[at];
            const unsigned k = inverted ? p[3] : 255u - p[3];
            for (unsigned c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((inverted ? p[c] : 255u - p[c]) * k / 255);
            p[3] = 255;
        }
    }
    jpeg_finish_decompress(&info);
    return true;
}

// The photo turned as an Exif orientation says: 2 to 4 mirror or turn it
// half round, 5 to 8 swap its sides.
kit::Result orient(unsigned orientation, Rgba8Image& photo) {
    if (orientation == 1) return {};
    const uint32_t w = photo.width, h = photo.height;
    const bool swapped = orientation >= 5;
    Rgba8Image turned;
    turned.width = swapped ? h : w;
    turned.height = swapped ? w : h;
    if (kit::Result room = make_room(turned.pixels, photo.pixels.size(), "turning the picture"); !room) return room;
    for (uint32_t y = 0; y < turned.height; ++y)
        for (uint32_t x = 0; x < turned.width; ++x) {
            uint32_t from_x = x, from_y = y;
            switch (orientation) {
                case 2: from_x = w - 1 - x; break;
                case 3: from_x = w - 1 - x, from_y = h - 1 - y; break;
                case 4: from_y = h - 1 - y; break;
                case 5: from_x = y, from_y = x; break;
                case 6: from_x = y, from_y = h - 1 - x; break;
                case 7: from_x = w - 1 - y, from_y = h - 1 - x; break;
                default: from_x = w - 1 - y, from_y = x; break;  // 8
            }
            memcpy(&turned.pixels[(size_t{y} * turned.width + x) * 4], &photo.pixels[(size_t{from_y} * w + from_x) * 4],
                   4);
        }
    photo = std::move(turned);
    return {};
}

}  // namespace

kit::Result decode_jpeg(const std::vector<uint8_t>& bytes, Kind& kind, picture::Picture& picture, Rgba8Image& photo) {
    jpeg_decompress_struct info{};
    Errors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jump_out;
    errors.manager.emit_message = on_message;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = on_progress;
    info.progress = &progress;
    Decoded decoded;
    const bool read = read_jpeg(info, errors, bytes, photo, decoded);
    const int code = errors.manager.msg_code;
    jpeg_destroy_decompress(&info);
    if (!read && errors.too_many_scans)
        return kit::Result::failure(kit::Code::Refused, "too many scans in the JPEG (more than %d)", kMostScans);
    if (!read && code == JERR_OUT_OF_MEMORY) return no_memory_for("decoding the JPEG");
    if (!read && (code == JERR_NO_SOI || code == JERR_INPUT_EMPTY))
        return kit::Result::failure(kit::Code::Refused, "the JPEG is cut short");
    if (!read) return kit::Result::failure(kit::Code::Refused, "damaged JPEG (%s)", errors.text);
    if (!decoded.checked) return decoded.checked;
    if (errors.cut_short) return kit::Result::failure(kit::Code::Refused, "the JPEG is cut short");
    if (kit::Result turned = orient(decoded.orientation, photo); !turned) return turned;
    kind = take_exactly(photo, picture) ? Kind::Indexed : Kind::Photo;
    return {};
}

}  // namespace photo
