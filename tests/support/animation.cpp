/*
 * Turns GIF and animated PNG bytes into full RGB canvases with delays in milliseconds, and can
 * have an outside program decode a file for comparison. Both built-in decoders keep one canvas
 * across frames, paint each frame onto it and append a copy. Problems are reported as failures of
 * the running gtest test, and a decoder that gives up returns the frames finished so far. The PNG
 * reader gathers a frame's compressed data over several chunks and finishes it when the next frame
 * control chunk or the end chunk arrives.
 */
#include "tests/support/animation.hpp"

#include <gtest/gtest.h>
#include <string.h>
#include <zlib.h>

#ifdef MODE13_TEST_GIF
#include <gif_lib.h>
#endif

#include "tests/support/process.hpp"

namespace test_support {

#ifdef MODE13_TEST_GIF
bool can_decode_gif() { return true; }

namespace {

// The cursor giflib gets as its user data. It only points at the caller's bytes, so both must
// outlive the open GIF handle.
struct Reading {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

int read_bytes(GifFileType* gif, GifByteType* into, int wanted) {
    auto* reading = static_cast<Reading*>(gif->UserData);
    // Near the end this is fewer bytes than wanted, and 0 once all are consumed, which is how
    // giflib learns that the input has run out.
    const size_t n = std::min(static_cast<size_t>(wanted), reading->bytes->size() - reading->at);
    memcpy(into, reading->bytes->data() + reading->at, n);
    reading->at += n;
    return static_cast<int>(n);
}

}  // namespace

Animation decode_gif(const std::vector<uint8_t>& bytes) {
    Animation a;
    Reading reading{&bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&reading, read_bytes, &error);
    if (!gif) {
        ADD_FAILURE() << "giflib cannot open the GIF: " << GifErrorString(error);
        return a;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        ADD_FAILURE() << "giflib cannot read the GIF: " << GifErrorString(gif->Error);
        DGifCloseFile(gif, &error);
        return a;
    }
    a.width = static_cast<unsigned>(gif->SWidth);
    a.height = static_cast<unsigned>(gif->SHeight);
    // Starts black and is never cleared between frames, so whatever a frame doesn't paint keeps
    // the colour of the frame before.
    std::vector<uint8_t> canvas(size_t{a.width} * a.height * 3);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GraphicsControlBlock control{};
        // This value is -1, which no raster byte can equal, so a frame without a transparent
        // colour paints all its pixels.
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, i, &control);
        // Only disposal modes that leave the canvas alone fit the loop below, which has no step to
        // clear or restore an area.
        EXPECT_TRUE(control.DisposalMode == DISPOSE_DO_NOT || control.DisposalMode == DISPOSAL_UNSPECIFIED)
            << "frame " << i << " disposal " << control.DisposalMode;
        // A frame's own colour table takes precedence over the one shared by the whole file.
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        const GifImageDesc& d = image.ImageDesc;
        if (!map || d.Left + d.Width > gif->SWidth || d.Top + d.Height > gif->SHeight) {
            ADD_FAILURE() << "frame " << i << " has no colours or lies outside the screen";
            break;
        }
        // Counted and checked once after the loops, so a bad frame gives one failure instead of
        // one per pixel.
        int outside = 0;  // pixels of an index the table does not have
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const int colour = image.RasterBits[y * d.Width + x];
                if (colour == control.TransparentColor) continue;
                if (colour >= map->ColorCount) {
                    ++outside;
                    continue;
                }
                const GifColorType c = map->Colors[colour];
                uint8_t* to = &canvas[(size_t(d.Top + y) * a.width + size_t(d.Left + x)) * 3];
                to[0] = c.Red, to[1] = c.Green, to[2] = c.Blue;
            }
        EXPECT_EQ(outside, 0) << "frame " << i << " has indices past its table of " << map->ColorCount;
        a.frames.push_back(canvas);
        // GIF delays are in hundredths of a second: 7 becomes 70 ms.
        a.delays.push_back(static_cast<unsigned>(control.DelayTime) * 10);
    }
    DGifCloseFile(gif, &error);
    return a;
}
#else
bool can_decode_gif() { return false; }
Animation decode_gif(const std::vector<uint8_t>&) {
    ADD_FAILURE() << "the tests were built without giflib";
    return {};
}
#endif

namespace {

uint32_t be32(const uint8_t* p) {
    // Each byte is widened before the shift, as a first byte of 0x80 or more shifted by 24 would
    // not fit a signed int.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
unsigned be16(const uint8_t* p) { return (unsigned{p[0]} << 8) | p[1]; }

uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    // Picks the neighbour closest to a + b - c, with ties going to a, then b. For a=10, b=20, c=15
    // the estimate is 15, the distances are 5, 5 and 0, and c is chosen.
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes the row filters of `data` in place: `rows` rows of `stride` bytes
// behind a filter byte each, `bpp` bytes a pixel.
bool unfilter(std::vector<uint8_t>& data, size_t rows, size_t stride, size_t bpp, std::vector<uint8_t>& image) {
    image.assign(rows * stride, 0);
    for (size_t y = 0; y < rows; ++y) {
        const uint8_t filter = data[y * (stride + 1)];
        const uint8_t* in = &data[y * (stride + 1) + 1];
        uint8_t* out = &image[y * stride];
        const uint8_t* up = y ? out - stride : nullptr;
        for (size_t i = 0; i < stride; ++i) {
            // The neighbours to the left, above and above left come from bytes already restored in
            // `image`, not from the filtered input. Outside the frame they count as 0.
            const int a = i >= bpp ? out[i - bpp] : 0, b = up ? up[i] : 0, c = up && i >= bpp ? up[i - bpp] : 0;
            int predicted = 0;
            switch (filter) {
                case 0: break;
                case 1: predicted = a; break;
                case 2: predicted = b; break;
                case 3: predicted = (a + b) / 2; break;
                case 4: predicted = paeth(a, b, c); break;
                default: return false;
            }
            // The sum wraps modulo 256, as PNG filters require: 200 + 100 gives 44.
            out[i] = static_cast<uint8_t>(in[i] + predicted);
        }
    }
    return true;
}

}  // namespace

Animation decode_apng(const std::vector<uint8_t>& bytes) {
    Animation a;
    static const uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() < 8 || memcmp(bytes.data(), kSignature, 8) != 0) {
        ADD_FAILURE() << "no PNG signature";
        return a;
    }
    unsigned colour_type = 0, declared_frames = 0, frame_w = 0, frame_h = 0, frame_x = 0, frame_y = 0, blend = 0;
    uint32_t expected_sequence = 0;
    std::vector<uint8_t> palette, transparency, data, canvas;
    std::vector<uint8_t> alpha;  // per canvas pixel: 0 until a frame covers it
    bool in_frame = false;
    // Inflates, unfilters and paints the gathered frame. With no frame open it succeeds without
    // doing anything, which is the case at the first fcTL. False means a failure is already
    // recorded and decoding must stop.
    auto end_frame = [&]() -> bool {
        if (!in_frame) return true;
        in_frame = false;
        const size_t bpp = colour_type == 2 ? 3 : 1, stride = size_t{frame_w} * bpp;
        // One filter byte precedes each row: a 4 x 2 RGB frame has a stride of 12 and inflates to
        // 2 * 13 = 26 bytes. A different inflated size is a failure.
        std::vector<uint8_t> raw(frame_h * (stride + 1)), image;
        uLongf size = raw.size();
        if (uncompress(raw.data(), &size, data.data(), data.size()) != Z_OK || size != raw.size()) {
            ADD_FAILURE() << "frame " << a.frames.size() << " does not inflate to its size";
            return false;
        }
        if (!unfilter(raw, frame_h, stride, bpp, image)) {
            ADD_FAILURE() << "frame " << a.frames.size() << " has an unknown filter";
            return false;
        }
        for (unsigned y = 0; y < frame_h; ++y)
            for (unsigned x = 0; x < frame_w; ++x) {
                const uint8_t* p = &image[y * stride + x * bpp];
                uint8_t rgb[3];
                bool opaque = true;
                if (colour_type == 2) {
                    memcpy(rgb, p, 3);
                    // For RGB, tRNS holds one colour as three 16-bit samples, and just the pixels
                    // equal to it are transparent.
                    opaque = transparency.size() != 6 ||
                             !(rgb[0] == be16(&transparency[0]) && rgb[1] == be16(&transparency[2]) &&
                               rgb[2] == be16(&transparency[4]));
                } else {
                    if (size_t{*p} * 3 + 3 > palette.size()) {
                        ADD_FAILURE() << "a colour number past the palette";
                        return false;
                    }
                    memcpy(rgb, &palette[*p * 3], 3);
                    // tRNS may be shorter than the palette; colours past its end are opaque.
                    opaque = *p >= transparency.size() || transparency[*p] == 255;
                    EXPECT_TRUE(opaque || transparency[*p] == 0) << "alpha neither 0 nor 255";
                }
                const size_t at = size_t(frame_y + y) * a.width + frame_x + x;
                if (!opaque && blend == 1) continue;  // over: the canvas shows through
                memcpy(&canvas[at * 3], rgb, 3);
                alpha[at] = opaque ? 255 : 0;
            }
        // `alpha` carries over between frames like the canvas, so a later frame may cover only
        // part of it.
        EXPECT_EQ(std::count(alpha.begin(), alpha.end(), 0), 0)
            << "frame " << a.frames.size() << " leaves pixels transparent";
        a.frames.push_back(canvas);
        // Emptied so that the next frame's chunks begin a new zlib stream.
        data.clear();
        return true;
    };
    // 12 bytes are the least a chunk takes: length, type and CRC, with an empty body.
    for (size_t at = 8; at + 12 <= bytes.size();) {
        const uint32_t length = be32(&bytes[at]);
        if (at + 12 + length > bytes.size()) {
            ADD_FAILURE() << "a chunk runs past the end";
            return a;
        }
        const std::string type(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        const uint8_t* body = &bytes[at + 8];
        // The CRC covers the type and the body but not the length field, hence length + 4 bytes
        // from the type on.
        EXPECT_EQ(be32(body + length), static_cast<uint32_t>(crc32(0, &bytes[at + 4], length + 4))) << type << " CRC";
        // Moved on before the chunk is handled, so that at IEND `at` can be compared with the
        // file's size.
        at += 12 + length;
        if (type == "IHDR") {
            a.width = be32(body);
            a.height = be32(body + 4);
            colour_type = body[9];
            EXPECT_EQ(body[8], 8);
            EXPECT_TRUE(colour_type == 2 || colour_type == 3);
            EXPECT_EQ(body[12], 0) << "interlaced";
            canvas.assign(size_t{a.width} * a.height * 3, 0);
            alpha.assign(size_t{a.width} * a.height, 0);
        } else if (type == "PLTE") {
            palette.assign(body, body + length);
        } else if (type == "tRNS") {
            transparency.assign(body, body + length);
        } else if (type == "acTL") {
            declared_frames = be32(body);
        } else if (type == "fcTL") {
            // The previous frame must be painted before its size, offset and blend are overwritten
            // below.
            if (!end_frame()) return a;
            // fcTL and fdAT chunks share one running count: an fcTL with 0, then IDAT, then an
            // fcTL with 1 and its fdAT with 2.
            EXPECT_EQ(be32(body), expected_sequence++) << "sequence";
            frame_w = be32(body + 4), frame_h = be32(body + 8), frame_x = be32(body + 12), frame_y = be32(body + 16);
            // A denominator of 0 means hundredths of a second, by the APNG format.
            const unsigned numerator = be16(body + 20), denominator = be16(body + 22) ? be16(body + 22) : 100;
            // Rounded down: 1/60 s becomes 16 ms. The delay is stored here but the frame only in
            // end_frame, so `delays` is one ahead while a frame is open.
            a.delays.push_back(numerator * 1000 / denominator);
            EXPECT_EQ(body[24], 0) << "dispose";
            blend = body[25];
            if (frame_x + frame_w > a.width || frame_y + frame_h > a.height || frame_w == 0 || frame_h == 0) {
                ADD_FAILURE() << "a frame outside the canvas";
                return a;
            }
            EXPECT_TRUE(!a.frames.empty() || (frame_w == a.width && frame_h == a.height && blend == 0))
                << "the first frame is not the whole canvas";
            in_frame = true;
        } else if (type == "IDAT") {
            EXPECT_TRUE(in_frame && a.frames.empty()) << "IDAT is not the first frame";
            data.insert(data.end(), body, body + length);
        } else if (type == "fdAT") {
            EXPECT_EQ(be32(body), expected_sequence++) << "sequence";
            // The first four bytes are the sequence number; the rest continues the frame's zlib
            // stream just as IDAT data does.
            data.insert(data.end(), body + 4, body + length);
        } else if (type == "IEND") {
            // No further fcTL follows to finish the last frame. The result can be ignored, as a
            // failure is already recorded and the function returns either way.
            end_frame();
            EXPECT_EQ(at, bytes.size()) << "bytes after IEND";
            EXPECT_EQ(a.frames.size(), declared_frames) << "acTL's count";
            return a;
        }
    }
    ADD_FAILURE() << "no IEND";
    return a;
}

std::vector<std::vector<uint8_t>> frames_by(const std::string& decoder, const std::string& file, unsigned width,
                                            unsigned height) {
    // Any name but "convert" goes to ffmpeg, which takes it as the input format.
    const std::string program = decoder == "convert" ? "convert" : "ffmpeg";
    const std::string path = find_in_path(program);
    if (path.empty()) return {};
    TempDir dir;
    const std::string out = dir.file("frames.rgb");
    RunResult r;
    if (program == "convert") {
        r = run(path, {file, "-coalesce", "-depth", "8", "rgb:" + out}, "");
    } else {
        // Passthrough keeps ffmpeg from repeating or dropping frames to reach a constant rate, so
        // the frame count stays that of the file.
        r = run(path,
                {"-v", "error", "-f", decoder, "-i", file, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt",
                 "rgb24", out},
                "");
    }
    EXPECT_EQ(r.status, 0) << program << ": " << r.err;
    const std::vector<uint8_t> all = read_file(out);
    // The raw output has no header, so the caller's dimensions alone mark where frames begin: 320
    // x 200 gives 192000 bytes each. Neither may be 0, because the size is a divisor below.
    const size_t size = size_t{width} * height * 3;
    std::vector<std::vector<uint8_t>> frames;
    EXPECT_EQ(all.size() % size, 0u) << program << " gave no whole frames";
    // A partial frame at the end is left out of the result.
    for (size_t at = 0; at + size <= all.size(); at += size)
        frames.emplace_back(all.begin() + at, all.begin() + at + size);
    return frames;
}

}  // namespace test_support
