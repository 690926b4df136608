// Animated PNG, its chunks (acTL, fcTL, fdAT) written here and its pixels
// deflated by zlib. A PNG has one palette for all its frames while the DAC
// changes in nearly every batch after its first frame (HUEMIXER behind
// MODE13), so every frame is truecolour: exact whatever the DAC does, with
// one way of encoding. Inside a frame's rectangle the pixels that did not
// change are 1,1,1, a colour that no 6-bit DAC entry widens to, which tRNS
// makes transparent; the frame is blended over the one before.
#include <string.h>
#include <zlib.h>

#include "mode13/record/encoder.hpp"

namespace record {

namespace {

constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr uint8_t kKey = 1;  // red, green and blue of the transparent colour
static_assert(picture::widen(0) == 0 && picture::widen(1) == 4, "no DAC entry widens to 1");
constexpr uint8_t kBlendSource = 0, kBlendOver = 1;

void put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}
void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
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
    const uint32_t size =
        (uint32_t{out[at]} << 24) | (uint32_t{out[at + 1]} << 16) | (uint32_t{out[at + 2]} << 8) | out[at + 3];
    const uint32_t crc = static_cast<uint32_t>(crc32(0, out.data() + at + 4, size + 4));
    for (int i = 0; i < 4; ++i) out[at + 8 + size + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
}

class ApngEncoder final : public Encoder {
  public:
    ApngEncoder(picture::Enlargement enlargement, Timing timing) : enlargement_(enlargement), timing_(timing) {}
    ~ApngEncoder() override {
        if (started_) deflateEnd(&stream_);
    }

    bool add(const View& before, const View& now, const Difference& change) override {
        const bool first = frames_ == 0;
        if (first && !start()) return false;
        const Rect rect = first ? kWholePicture : change.rect;
        const bool transparent = !first;
        compressed_.clear();
        if (deflateReset(&stream_) != Z_OK) return failed("reset");
        const bool put = first                    ? put_rows<false, false>(before, now, change, rect)
                         : change.entries_changed ? put_rows<true, true>(before, now, change, rect)
                                                  : put_rows<false, true>(before, now, change, rect);
        if (!put) return false;
        // The frame's control: where it lies, how long it shows, how it is
        // laid over the one before.
        std::vector<uint8_t> control;
        put32(control, sequence_++);
        put32(control, rect.width * enlargement_.across);
        put32(control, rect.height * enlargement_.down);
        put32(control, rect.x * enlargement_.across);
        put32(control, rect.y * enlargement_.down);
        put16(control, timing_.delay);
        put16(control, 1000);
        control.push_back(0);  // dispose: none
        control.push_back(transparent ? kBlendOver : kBlendSource);
        last_control_at_ = bytes_.size();
        put_chunk(bytes_, "fcTL", control);
        if (first) {
            put_chunk(bytes_, "IDAT", compressed_);
        } else {
            std::vector<uint8_t> data;
            data.reserve(compressed_.size() + 4);
            put32(data, sequence_++);
            data.insert(data.end(), compressed_.begin(), compressed_.end());
            put_chunk(bytes_, "fdAT", data);
        }
        ++frames_;
        return true;
    }

    bool finish() override {
        // The number of frames, and the last one's time.
        for (int i = 0; i < 4; ++i) bytes_[frame_count_at_ + 8 + i] = static_cast<uint8_t>(frames_ >> (24 - 8 * i));
        seal_chunk(bytes_, frame_count_at_);
        const size_t delay_at = last_control_at_ + 8 + 20;
        bytes_[delay_at] = static_cast<uint8_t>(timing_.hold >> 8);
        bytes_[delay_at + 1] = static_cast<uint8_t>(timing_.hold);
        seal_chunk(bytes_, last_control_at_);
        put_chunk(bytes_, "IEND", nullptr, 0);
        return true;
    }

  private:
    bool start() {
        // Level 6, zlib's own balance: on these frames level 9 is some
        // times slower for a few per cent.
        if (deflateInit2(&stream_, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return failed("start");
        started_ = true;
        bytes_.assign(std::begin(kSignature), std::end(kSignature));
        std::vector<uint8_t> header;
        put32(header, kWidth * enlargement_.across);
        put32(header, kHeight * enlargement_.down);
        header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, truecolour, deflate, adaptive filters, no interlace
        put_chunk(bytes_, "IHDR", header);
        frame_count_at_ = bytes_.size();
        std::vector<uint8_t> animation;
        put32(animation, 0);  // frames: written at the end
        put32(animation, 0);  // played over and over, as a picture on a page is
        put_chunk(bytes_, "acTL", animation);
        const uint8_t key[] = {0, kKey, 0, kKey, 0, kKey};
        put_chunk(bytes_, "tRNS", key, sizeof key);
        return true;
    }

    // Deflates the rows of `rect`, enlarged, into compressed_; with
    // kTransparent the unchanged pixels are the key colour. A row's first
    // repeat is filtered Sub (long runs of one colour become zeros), the
    // others Up, which makes them all zero.
    template <bool kEntries, bool kTransparent>
    bool put_rows(const View& before, const View& now, const Difference& change, const Rect& rect) {
        const picture::Enlargement e = enlargement_;
        const size_t width = size_t{rect.width} * e.across, size = width * 3;
        source_.resize(size_t{rect.width} * 3);
        row_.assign(size + 1, 0);
        filtered_.resize(size + 1);
        for (unsigned y = rect.y; y < rect.y + rect.height; ++y) {
            const size_t start = size_t{y} * kWidth + rect.x;
            for (unsigned x = 0; x < rect.width; ++x) {
                const size_t at = start + x;
                uint8_t* rgb = &source_[size_t{x} * 3];
                bool shown = true;
                if constexpr (kTransparent)
                    shown = kEntries ? change.pixel_changed(before, now, at) : before.pixels[at] != now.pixels[at];
                if (!shown) {
                    rgb[0] = rgb[1] = rgb[2] = kKey;
                    continue;
                }
                const uint8_t* entry = now.dac + size_t{now.pixels[at]} * 3;
                rgb[0] = picture::widen(entry[0]);
                rgb[1] = picture::widen(entry[1]);
                rgb[2] = picture::widen(entry[2]);
            }
            picture::enlarge_row<3>(source_.data(), rect.width, e.across, row_.data() + 1);
            filtered_[0] = 1;  // Sub
            for (size_t i = 0; i < size; ++i)
                filtered_[1 + i] = static_cast<uint8_t>(row_[1 + i] - (i >= 3 ? row_[1 + i - 3] : 0));
            if (!deflate_more(filtered_.data(), filtered_.size())) return false;
            if (e.down > 1) {
                std::fill(filtered_.begin(), filtered_.end(), 0);
                filtered_[0] = 2;  // Up
                for (unsigned repeat = 1; repeat < e.down; ++repeat)
                    if (!deflate_more(filtered_.data(), filtered_.size())) return false;
            }
        }
        return deflate_more(nullptr, 0, Z_FINISH);
    }

    bool deflate_more(const uint8_t* data, size_t size, int flush = Z_NO_FLUSH) {
        stream_.next_in = const_cast<Bytef*>(data);
        stream_.avail_in = static_cast<uInt>(size);
        for (;;) {
            uint8_t out[65536];
            stream_.next_out = out;
            stream_.avail_out = sizeof out;
            const int result = deflate(&stream_, flush);
            if (result == Z_STREAM_ERROR) return failed("deflate");
            compressed_.insert(compressed_.end(), out, out + (sizeof out - stream_.avail_out));
            if (flush == Z_FINISH ? result == Z_STREAM_END : stream_.avail_in == 0 && stream_.avail_out != 0)
                return true;
        }
    }

    bool failed(const char* what) {
        problem_ =
            std::string("cannot encode the PNG (") + what + ": " + (stream_.msg ? stream_.msg : "zlib failed") + ")";
        return false;
    }

    picture::Enlargement enlargement_;
    Timing timing_;
    z_stream stream_{};
    bool started_ = false;
    uint32_t frames_ = 0, sequence_ = 0;
    size_t frame_count_at_ = 0, last_control_at_ = 0;
    std::vector<uint8_t> source_, row_, filtered_, compressed_;
};

}  // namespace

std::unique_ptr<Encoder> make_apng_encoder(picture::Enlargement enlargement, Timing timing) {
    return std::make_unique<ApngEncoder>(enlargement, timing);
}

}  // namespace record
