// Animated PNG, its chunks (acTL, fcTL, fdAT) written here and its pixels
// deflated by zlib. A PNG has one palette for all its frames, so the
// frames are indexed with a palette of colours placed as frames first draw
// them (ColourPlaces), index 0 transparent, and the palette, ahead of the
// frames, is written at the end, cut to the places taken. A run that shows
// more colours than 255 (colour cycling over a picture of every entry)
// turns the frames so far into truecolour once, and truecolour frames
// follow: their unchanged pixels are 1,1,1, a colour that no 6-bit DAC
// entry widens to, which tRNS makes transparent. Inside a frame's
// rectangle the unchanged pixels are transparent, and the frame is
// blended over the one before.
#include <string.h>
#include <zlib.h>

#include "mode13/record/encoder.hpp"
#include "mode13/record/palette.hpp"

namespace record {

namespace {

constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr uint8_t kIndexed = 3, kTruecolour = 2;  // the header's colour types
constexpr uint8_t kClear = 0;                     // the transparent index
constexpr uint8_t kKey = 1;                       // red, green and blue of the transparent colour
static_assert(picture::widen(0) == 0 && picture::widen(1) == 4, "no DAC entry widens to 1");
constexpr uint8_t kBlendSource = 0, kBlendOver = 1;
constexpr uint8_t kFilterNone = 0, kFilterSub = 1, kFilterUp = 2;
constexpr size_t kChunkHead = 8, kChunkTail = 4;  // length and type; CRC

void put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}
void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}
uint32_t get32(const uint8_t* at) {
    return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3];
}
void set32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Appends a chunk of `type` holding `data`.
void put_chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
    put32(out, static_cast<uint32_t>(size));
    const size_t from = out.size();
    out.insert(out.end(), type, type + 4);
    if (size) out.insert(out.end(), data, data + size);
    put32(out, static_cast<uint32_t>(crc32(0, out.data() + from, static_cast<uInt>(out.size() - from))));
}
void put_chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    put_chunk(out, type, data.data(), data.size());
}

// Writes the CRC of the chunk whose length field is at `at` again.
void seal_chunk(std::vector<uint8_t>& out, size_t at) {
    const uint32_t size = get32(&out[at]);
    set32(&out[at + kChunkHead + size], static_cast<uint32_t>(crc32(0, out.data() + at + 4, size + 4)));
}

// Frames of fewer bytes than this are deflated with a small hash table,
// which deflateReset clears for every frame.
constexpr size_t kSmallFrame = 16384;
constexpr int kSmallMemLevel = 3, kLargeMemLevel = 8;
// Rows are handed to deflate in pieces of about this many bytes.
constexpr size_t kPiece = 65536;

class ApngEncoder final : public Encoder {
  public:
    ApngEncoder(picture::Enlargement enlargement, Timing timing) : enlargement_(enlargement), timing_(timing) {}
    ~ApngEncoder() override {
        for (Stream& s : streams_)
            if (s.started) deflateEnd(&s.z);
    }

    bool add(const View& before, const View& now, const Difference& change) override {
        const bool first = frames_ == 0;
        if (first && !start()) return false;
        const Rect rect = first ? kWholePicture : change.rect;
        const Drawn how = first ? Drawn::All : change.entries_changed ? Drawn::NumbersOrEntries : Drawn::Numbers;
        if (indexed_) {
            Used used;
            used_in(how, before, now, change, rect, used);
            if (!places_.place(now.dac, used, remap_) && !to_truecolour()) return false;
        }
        const picture::Enlargement e = enlargement_;
        const uint32_t width = rect.width * e.across, height = rect.height * e.down;
        if (!begin_frame(width, height)) return false;
        bool put = false;
        if (indexed_) {
            put = how == Drawn::All       ? put_rows<Drawn::All, 1>(before, now, change, rect)
                  : how == Drawn::Numbers ? put_rows<Drawn::Numbers, 1>(before, now, change, rect)
                                          : put_rows<Drawn::NumbersOrEntries, 1>(before, now, change, rect);
        } else {
            for (unsigned i = 0; i < 256; ++i)
                for (unsigned k = 0; k < 3; ++k) rgb_[i * 3 + k] = picture::widen(now.dac[i * 3 + k]);
            put = how == Drawn::All       ? put_rows<Drawn::All, 3>(before, now, change, rect)
                  : how == Drawn::Numbers ? put_rows<Drawn::Numbers, 3>(before, now, change, rect)
                                          : put_rows<Drawn::NumbersOrEntries, 3>(before, now, change, rect);
        }
        if (!put || !end_frame()) return false;
        // The frame's control: where it lies, how long it shows, how it is
        // laid over the one before; and its pixels.
        std::vector<uint8_t> control;
        put32(control, sequence_++);
        put32(control, width);
        put32(control, height);
        put32(control, rect.x * e.across);
        put32(control, rect.y * e.down);
        put16(control, timing_.delay);
        put16(control, 1000);
        control.push_back(0);  // dispose: none
        control.push_back(first ? kBlendSource : kBlendOver);
        last_control_at_ = bytes_.size();
        put_chunk(bytes_, "fcTL", control);
        put_data(first, first ? 0 : sequence_++);
        ++frames_;
        return true;
    }

    bool finish() override {
        // The number of frames, and the last one's time.
        set32(&bytes_[frame_count_at_ + kChunkHead], frames_);
        seal_chunk(bytes_, frame_count_at_);
        const size_t delay_at = last_control_at_ + kChunkHead + 20;
        bytes_[delay_at] = static_cast<uint8_t>(timing_.hold >> 8);
        bytes_[delay_at + 1] = static_cast<uint8_t>(timing_.hold);
        seal_chunk(bytes_, last_control_at_);
        if (indexed_) {
            // The palette: the places taken, the transparent one black.
            const size_t entries = places_.taken();
            uint8_t* palette = &bytes_[palette_at_ + kChunkHead];
            for (size_t i = 0; i < entries * 3; ++i) palette[i] = picture::widen(places_.colour(0)[i]);
            set32(&bytes_[palette_at_], static_cast<uint32_t>(entries * 3));
            const auto cut = bytes_.begin() + static_cast<ptrdiff_t>(palette_at_ + kChunkHead + entries * 3);
            bytes_.erase(cut, cut + static_cast<ptrdiff_t>((256 - entries) * 3));
            seal_chunk(bytes_, palette_at_);
        }
        put_chunk(bytes_, "IEND", nullptr, 0);
        return true;
    }

  private:
    struct Stream {
        z_stream z{};
        bool started = false;
    };

    bool start() {
        for (int i = 0; i < 2; ++i) {
            // Level 6, zlib's own balance: on these frames level 9 is some
            // times slower for a few per cent.
            if (deflateInit2(&streams_[i].z, 6, Z_DEFLATED, 15, i == 0 ? kSmallMemLevel : kLargeMemLevel,
                             Z_DEFAULT_STRATEGY) != Z_OK)
                return failed(streams_[i].z, "start");
            streams_[i].started = true;
        }
        put_header(kIndexed);
        // 256 entries for now: filled and cut at the end.
        palette_at_ = bytes_.size();
        const std::vector<uint8_t> palette(256 * 3, 0);
        put_chunk(bytes_, "PLTE", palette);
        const uint8_t clear[] = {0};
        static_assert(kClear == 0, "the transparent index is the one tRNS names");
        put_chunk(bytes_, "tRNS", clear, sizeof clear);
        return true;
    }

    // The signature, IHDR of `colour_type` and acTL, its frame count
    // written at the end.
    void put_header(uint8_t colour_type) {
        bytes_.assign(std::begin(kSignature), std::end(kSignature));
        std::vector<uint8_t> header;
        put32(header, kWidth * enlargement_.across);
        put32(header, kHeight * enlargement_.down);
        header.insert(header.end(), {8, colour_type, 0, 0, 0});  // 8 bits, deflate, adaptive filters, no interlace
        put_chunk(bytes_, "IHDR", header);
        frame_count_at_ = bytes_.size();
        std::vector<uint8_t> animation;
        put32(animation, 0);  // frames: written at the end
        put32(animation, 0);  // played over and over, as a picture on a page is
        put_chunk(bytes_, "acTL", animation);
    }

    // The frame's pixels deflated: the first frame's are the picture's
    // IDAT, the others' fdAT behind their number in the sequence.
    void put_data(bool first, uint32_t sequence) {
        if (first) return put_chunk(bytes_, "IDAT", compressed_);
        std::vector<uint8_t> chunk;
        chunk.reserve(compressed_.size() + 4);
        put32(chunk, sequence);
        chunk.insert(chunk.end(), compressed_.begin(), compressed_.end());
        put_chunk(bytes_, "fdAT", chunk);
    }

    // The frames so far in truecolour: each one's pixels inflated, their
    // indices made colours and deflated again; the frames after it are
    // truecolour too.
    bool to_truecolour() {
        std::vector<uint8_t> indexed;
        indexed.swap(bytes_);
        indexed_ = false;
        put_header(kTruecolour);
        const uint8_t key[] = {0, kKey, 0, kKey, 0, kKey};
        put_chunk(bytes_, "tRNS", key, sizeof key);
        for (unsigned i = 0; i < 256; ++i)
            for (unsigned k = 0; k < 3; ++k) rgb_[i * 3 + k] = picture::widen(places_.colour(i)[k]);
        rgb_[kClear * 3] = rgb_[kClear * 3 + 1] = rgb_[kClear * 3 + 2] = kKey;
        uint32_t width = 0, height = 0;
        std::vector<uint8_t> rows;
        // The chunks behind the palette and tRNS: each frame's fcTL, kept,
        // and its pixels.
        size_t at = palette_at_;
        for (int skip = 0; skip < 2; ++skip) at += kChunkHead + get32(&indexed[at]) + kChunkTail;
        while (at < indexed.size()) {
            const uint32_t size = get32(&indexed[at]);
            const uint8_t* data = &indexed[at + kChunkHead];
            if (memcmp(&indexed[at + 4], "fcTL", 4) == 0) {
                width = get32(data + 4);
                height = get32(data + 8);
                last_control_at_ = bytes_.size();
                bytes_.insert(bytes_.end(), indexed.cbegin() + ptrdiff_t(at),
                              indexed.cbegin() + ptrdiff_t(at + kChunkHead + size + kChunkTail));
            } else {
                const bool first = memcmp(&indexed[at + 4], "IDAT", 4) == 0;
                const size_t skip = first ? 0 : 4;  // the sequence number
                rows.resize(size_t{height} * (width + 1));
                uLongf made = rows.size();
                if (uncompress(rows.data(), &made, data + skip, size - skip) != Z_OK || made != rows.size()) {
                    problem_ = "cannot encode the PNG (its frames do not inflate again)";
                    return false;
                }
                if (!begin_frame(width, height)) return false;
                const uint8_t* above = nullptr;
                for (uint32_t y = 0; y < height; ++y) {
                    uint8_t* row = &rows[size_t{y} * (width + 1)];
                    if (row[0] == kFilterUp && above)
                        for (uint32_t x = 1; x <= width; ++x) row[x] = static_cast<uint8_t>(row[x] + above[x]);
                    const bool repeat = row[0] == kFilterUp && above && memcmp(row + 1, above + 1, width) == 0;
                    uint8_t* out = stage(size_t{width} * 3 + 1);
                    if (!out) return false;
                    if (repeat) {
                        out[0] = kFilterUp;
                        memset(out + 1, 0, size_t{width} * 3);
                    } else {
                        for (uint32_t x = 0; x < width; ++x) memcpy(out + 1 + size_t{x} * 3, &rgb_[row[1 + x] * 3], 3);
                        sub_filter(out, size_t{width} * 3);
                    }
                    above = row;
                }
                if (!end_frame()) return false;
                put_data(first, first ? 0 : get32(data));
            }
            at += kChunkHead + size + kChunkTail;
        }
        return true;
    }

    // Starts deflating a frame of `width` x `height` pixels into compressed_.
    bool begin_frame(uint32_t width, uint32_t height) {
        const size_t bytes = size_t{height} * (size_t{width} * (indexed_ ? 1 : 3) + 1);
        stream_ = &streams_[bytes < kSmallFrame ? 0 : 1].z;
        compressed_.clear();
        staged_bytes_ = 0;
        if (deflateReset(stream_) != Z_OK) return failed(*stream_, "reset");
        return true;
    }

    // Room for a row of `size` bytes at the end of the rows staged; the
    // staged ones deflated first when a piece is full. Nullptr on failure.
    uint8_t* stage(size_t size) {
        if (staged_bytes_ > 0 && staged_bytes_ + size > kPiece && !deflate_staged(Z_NO_FLUSH)) return nullptr;
        if (staged_.size() < staged_bytes_ + size) staged_.resize(staged_bytes_ + size);
        uint8_t* row = staged_.data() + staged_bytes_;
        staged_bytes_ += size;
        return row;
    }

    bool end_frame() { return deflate_staged(Z_FINISH); }

    // With kBytes 1 the rows of `rect` as palette indices, the unchanged
    // pixels transparent, filtered None; with 3 in truecolour, the unchanged
    // pixels the key colour, filtered Sub (long runs of one colour become
    // zeros). A row's repeats (enlarged) are filtered Up, which makes them
    // all zero.
    template <Drawn kDrawn, size_t kBytes>
    bool put_rows(const View& before, const View& now, const Difference& change, const Rect& rect) {
        const picture::Enlargement e = enlargement_;
        const size_t size = size_t{rect.width} * e.across * kBytes;
        source_.resize(size_t{rect.width} * kBytes);
        for (unsigned y = rect.y; y < rect.y + rect.height; ++y) {
            uint8_t* out = stage(size + 1);
            if (!out) return false;
            uint8_t* pixels = e.across == 1 ? out + 1 : source_.data();
            if constexpr (kBytes == 1) {
                index_row<kDrawn>(before, now, change, rect, y, remap_, kClear, pixels);
            } else {
                const size_t start = size_t{y} * kWidth + rect.x;
                for (unsigned x = 0; x < rect.width; ++x) {
                    const size_t at = start + x;
                    static constexpr uint8_t kKeyColour[3] = {kKey, kKey, kKey};
                    memcpy(pixels + size_t{x} * 3,
                           drawn<kDrawn>(before, now, change, at) ? &rgb_[now.pixels[at] * 3] : kKeyColour, 3);
                }
            }
            if (e.across > 1) picture::enlarge_row<kBytes>(source_.data(), rect.width, e.across, out + 1);
            if constexpr (kBytes == 1)
                out[0] = kFilterNone;
            else
                sub_filter(out, size);
            for (unsigned repeat = 1; repeat < e.down; ++repeat) {
                uint8_t* again = stage(size + 1);
                if (!again) return false;
                again[0] = kFilterUp;
                memset(again + 1, 0, size);
            }
        }
        return true;
    }

    // Filters the truecolour row behind its filter byte `row` Sub, in place.
    static void sub_filter(uint8_t* row, size_t size) {
        row[0] = kFilterSub;
        for (size_t i = size; i > 3; --i) row[i] = static_cast<uint8_t>(row[i] - row[i - 3]);
    }

    bool deflate_staged(int flush) {
        z_stream& z = *stream_;
        z.next_in = staged_.data();
        z.avail_in = static_cast<uInt>(staged_bytes_);
        for (;;) {
            uint8_t out[65536];
            z.next_out = out;
            z.avail_out = sizeof out;
            const int result = deflate(&z, flush);
            if (result == Z_STREAM_ERROR) return failed(z, "deflate");
            compressed_.insert(compressed_.end(), out, out + (sizeof out - z.avail_out));
            if (flush == Z_FINISH ? result == Z_STREAM_END : z.avail_in == 0 && z.avail_out != 0) break;
        }
        staged_bytes_ = 0;
        return true;
    }

    bool failed(const z_stream& z, const char* what) {
        problem_ = std::string("cannot encode the PNG (") + what + ": " + (z.msg ? z.msg : "zlib failed") + ")";
        return false;
    }

    picture::Enlargement enlargement_;
    Timing timing_;
    Stream streams_[2];           // for small frames and for the others
    z_stream* stream_ = nullptr;  // the frame's
    bool indexed_ = true;
    ColourPlaces places_{kClear + 1};
    uint8_t remap_[256];    // colour number to palette index
    uint8_t rgb_[256 * 3];  // truecolour: colour number (or palette index) to colour
    uint32_t frames_ = 0, sequence_ = 0;
    size_t frame_count_at_ = 0, palette_at_ = 0, last_control_at_ = 0;
    std::vector<uint8_t> source_, staged_, compressed_;
    size_t staged_bytes_ = 0;  // of staged_, the rows not yet deflated
};

}  // namespace

std::unique_ptr<Encoder> make_apng_encoder(picture::Enlargement enlargement, Timing timing) {
    return std::make_unique<ApngEncoder>(enlargement, timing);
}

}  // namespace record
