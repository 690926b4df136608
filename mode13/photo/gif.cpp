// GIF through giflib: the records up to the first image, whose frame is
// laid on the logical screen. A frame that fills the screen, with no
// transparent colour, keeps its colour numbers and palette.
#include <gif_lib.h>
#include <string.h>

#include "mode13/files/owned.hpp"
#include "mode13/photo/decoders.hpp"
#include "mode13/photo/exact.hpp"
#include "mode13/photo/memory.hpp"

namespace photo {

namespace {

constexpr int kGraphicControl = 0xF9;  // the extension that names a transparent colour

struct Reader {
    const std::vector<uint8_t>& bytes;
    size_t at = 0;
    bool ran_out = false;  // asked for bytes beyond the end
};

int read_bytes(GifFileType* gif, GifByteType* into, int length) {
    Reader& reader = *static_cast<Reader*>(gif->UserData);
    const size_t left = reader.bytes.size() - reader.at;
    const size_t count = length < 0 ? 0 : static_cast<size_t>(length) < left ? static_cast<size_t>(length) : left;
    memcpy(into, reader.bytes.data() + reader.at, count);
    reader.at += count;
    reader.ran_out = reader.ran_out || static_cast<int>(count) < length;
    return static_cast<int>(count);
}

void close_gif(GifFileType* gif) {
    int error = 0;
    DGifCloseFile(gif, &error);
}
using Gif = files::Owned<GifFileType, close_gif>;

// Why giflib refused the file; one that ran out of bytes is cut short,
// whatever giflib calls what it missed.
kit::Result told(int error, const Reader& reader) {
    if (error == D_GIF_ERR_NOT_ENOUGH_MEM) return no_memory_for("decoding the GIF");
    if (reader.ran_out || error == D_GIF_ERR_EOF_TOO_SOON || error == D_GIF_ERR_READ_FAILED)
        return kit::Result::failure(kit::Code::Refused, "the GIF is cut short");
    const char* why = GifErrorString(error);
    return kit::Result::failure(kit::Code::Refused, "damaged GIF (%s)", why ? why : "refused");
}

}  // namespace

kit::Result decode_gif(const std::vector<uint8_t>& bytes, Kind& kind, picture::Picture& picture, Rgba8Image& photo) {
    Reader reader{bytes};
    int error = 0;
    Gif gif(DGifOpen(&reader, read_bytes, &error));
    if (!gif) return told(error, reader);
    if (kit::Result bounded = within_bounds("GIF", gif->SWidth, gif->SHeight); !bounded) return bounded;
    int transparent = -1;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return told(gif->Error, reader);
        if (record == TERMINATE_RECORD_TYPE)
            return kit::Result::failure(kit::Code::Refused, "damaged GIF (no image in it)");
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return told(gif->Error, reader);
            // A graphic control block: flags, delay (2 bytes), the colour.
            if (code == kGraphicControl && block && block[0] >= 4 && (block[1] & 1)) transparent = block[4];
            while (block)
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return told(gif->Error, reader);
            continue;
        }
        if (record == IMAGE_DESC_RECORD_TYPE) break;
    }
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return told(gif->Error, reader);
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!map) return kit::Result::failure(kit::Code::Refused, "damaged GIF (no colour table)");
    if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0)
        return kit::Result::failure(kit::Code::Refused, "damaged GIF (a frame of %d x %d at %d, %d)", frame.Width,
                                    frame.Height, frame.Left, frame.Top);
    if (kit::Result bounded = within_bounds("GIF", uint64_t{unsigned(frame.Width)}, uint64_t{unsigned(frame.Height)});
        !bounded)
        return bounded;

    // The frame's colour numbers, in the rows' order (an interlaced frame
    // comes in four passes: every 8th row from 0, from 4, every 4th from
    // 2, every other from 1).
    const uint32_t width = static_cast<uint32_t>(frame.Width), height = static_cast<uint32_t>(frame.Height);
    std::vector<uint8_t> indices;
    if (kit::Result room = make_room(indices, size_t{width} * height, "the decoded picture"); !room) return room;
    constexpr uint32_t kPassStart[4] = {0, 4, 2, 1}, kPassStep[4] = {8, 8, 4, 2};
    for (unsigned pass = 0; pass < (frame.Interlace ? 4u : 1u); ++pass)
        for (uint32_t y = frame.Interlace ? kPassStart[pass] : 0; y < height;
             y += frame.Interlace ? kPassStep[pass] : 1)
            if (DGifGetLine(gif.get(), &indices[size_t{y} * width], static_cast<int>(width)) == GIF_ERROR)
                return told(gif->Error, reader);

    IndexedImage image;
    image.entries = map->ColorCount < 0 ? 0 : map->ColorCount > 256 ? 256 : static_cast<size_t>(map->ColorCount);
    for (size_t i = 0; i < image.entries; ++i) {
        image.colours[i][0] = map->Colors[i].Red;
        image.colours[i][1] = map->Colors[i].Green;
        image.colours[i][2] = map->Colors[i].Blue;
    }
    const uint32_t screen_width = static_cast<uint32_t>(gif->SWidth),
                   screen_height = static_cast<uint32_t>(gif->SHeight);
    const bool fills = frame.Left == 0 && frame.Top == 0 && width == screen_width && height == screen_height;
    bool clear = false;
    for (size_t i = 0; i < indices.size() && transparent >= 0 && !clear; ++i) clear = indices[i] == transparent;
    if (fills && !clear) {
        image.width = width;
        image.height = height;
        image.indices = std::move(indices);
        return take_indexed(image, kind, picture, photo);
    }
    // Otherwise the frame on the screen, clear where it does not reach and
    // where its colour is the transparent one.
    photo.width = screen_width;
    photo.height = screen_height;
    if (kit::Result room = make_room(photo.pixels, size_t{screen_width} * screen_height * 4, "the decoded picture");
        !room)
        return room;
    memset(photo.pixels.data(), 0, photo.pixels.size());
    for (uint32_t y = 0; y < height && frame.Top + y < screen_height; ++y)
        for (uint32_t x = 0; x < width && frame.Left + x < screen_width; ++x) {
            const uint8_t index = indices[size_t{y} * width + x];
            if (index == transparent) continue;
            uint8_t* pixel = &photo.pixels[((static_cast<size_t>(frame.Top) + y) * screen_width +
                                            static_cast<size_t>(frame.Left) + x) *
                                           4];
            memcpy(pixel, image.colours[index], 3);
            pixel[3] = 255;
        }
    kind = take_exactly(photo, picture) ? Kind::Indexed : Kind::Photo;
    return {};
}

}  // namespace photo
