// Animated GIF through giflib. The first frame is the whole picture; every
// later frame is the changed rectangle drawn over the frame before
// (disposal "do not dispose"), its unchanged pixels in a colour number that
// none of its changed pixels uses, marked transparent. The global colour
// table is settled as the frames come: an entry takes the colour of the
// first frame that draws with it; the table, in the file's header, is
// written at the end. A frame that draws with an entry the table shows
// otherwise (after a DAC change only), or with few colours, carries a
// table of its own of just the colours it draws, which also makes its
// pixels take fewer bits.
#include <gif_lib.h>
#include <string.h>

#include "mode13/files/owned.hpp"
#include "mode13/record/encoder.hpp"

namespace record {

namespace {

// GIF counts time in hundredths of a second: each frame's time is rounded
// so that the frames' times add up, 25 ms giving 20, 30, 20, 30, ...
unsigned hundredths(unsigned milliseconds) { return (milliseconds + 5) / 10; }

struct Colours {
    bool drawn[256];  // by a changed pixel
    bool kept[256];   // by an unchanged one
    bool unchanged_seen;
};

// The colour numbers of the pixels of the rectangle, changed or not.
template <bool kEntries>
Colours colours_of(const View& before, const View& now, const Difference& change, const Rect& r) {
    Colours c{};
    for (unsigned y = r.y; y < r.y + r.height; ++y)
        for (size_t at = size_t{y} * kWidth + r.x, end = at + r.width; at < end; ++at) {
            const bool changed = kEntries ? change.pixel_changed(before, now, at) : before.pixels[at] != now.pixels[at];
            (changed ? c.drawn : c.kept)[now.pixels[at]] = true;
        }
    for (bool kept : c.kept) c.unchanged_seen |= kept;
    return c;
}

class GifEncoder final : public Encoder {
  public:
    GifEncoder(picture::Enlargement enlargement, Timing timing) : enlargement_(enlargement), timing_(timing) {}
    ~GifEncoder() override {
        if (gif_) EGifCloseFile(gif_, nullptr);
        GifFreeMapObject(map_);
    }

    bool add(const View& before, const View& now, const Difference& change) override {
        const bool first = frames_ == 0;
        if (first && !start(now)) return false;
        const Rect rect = first ? kWholePicture : change.rect;
        int transparent = NO_TRANSPARENT_COLOR;
        bool local = false;
        const Colours c = first                    ? colours_of<false>(now, now, change, rect)
                          : change.entries_changed ? colours_of<true>(before, now, change, rect)
                                                   : colours_of<false>(before, now, change, rect);
        for (unsigned i = 0; !first && c.unchanged_seen && i < 256 && transparent == NO_TRANSPARENT_COLOR; ++i)
            if (!c.drawn[i]) transparent = static_cast<int>(i);
        // Without a transparent colour the unchanged pixels are drawn too,
        // in their own colours.
        auto drawn = [&](unsigned i) { return c.drawn[i] || (c.kept[i] && transparent == NO_TRANSPARENT_COLOR); };
        for (unsigned i = 0; i < 256 && !local; ++i) local = drawn(i) && settled_[i] && differs(i, now);
        memcpy(last_dac_, now.dac, sizeof last_dac_);
        // A frame of few colours, or one that needs a table of its own,
        // gets a small table of just its colours (and the transparent
        // one): its pixels then take fewer bits each.
        unsigned used = transparent == NO_TRANSPARENT_COLOR ? 0 : 1;
        for (unsigned i = 0; i < 256; ++i) used += drawn(i);
        const bool compact = !first && (local || used <= kFewColours);
        for (unsigned i = 0; i < 256 && !compact; ++i)
            if (drawn(i) && !settled_[i]) {
                settled_[i] = true;
                memcpy(global_ + i * 3, now.dac + i * 3, 3);
            }
        ColorMapObject* table = nullptr;
        for (unsigned i = 0; i < 256; ++i) remap_[i] = static_cast<uint8_t>(i);
        if (compact) {
            table = GifMakeMapObject(1 << GifBitSize(static_cast<int>(used)), nullptr);
            if (!table) return failed(E_GIF_ERR_NOT_ENOUGH_MEM);
            unsigned next = 0;
            for (unsigned i = 0; i < 256; ++i)
                if (drawn(i)) {
                    remap_[i] = static_cast<uint8_t>(next);
                    table->Colors[next++] = {picture::widen(now.dac[i * 3]), picture::widen(now.dac[i * 3 + 1]),
                                             picture::widen(now.dac[i * 3 + 2])};
                }
            if (transparent != NO_TRANSPARENT_COLOR) transparent = static_cast<int>(next);
        }
        const files::Owned<ColorMapObject, GifFreeMapObject> owned_table(table);
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.TransparentColor = transparent;
        control.DelayTime =
            static_cast<int>(hundredths((frames_ + 1) * timing_.delay) - hundredths(frames_ * timing_.delay));
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        last_delay_at_ = bytes_.size() + 4;  // behind the introducer, label, block size and flags
        if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, extension) != GIF_OK) return failed();
        const picture::Enlargement e = enlargement_;
        if (EGifPutImageDesc(gif_, static_cast<int>(rect.x * e.across), static_cast<int>(rect.y * e.down),
                             static_cast<int>(rect.width * e.across), static_cast<int>(rect.height * e.down), false,
                             table) != GIF_OK)
            return failed();
        const bool shows_all = transparent == NO_TRANSPARENT_COLOR;
        const uint8_t key = static_cast<uint8_t>(transparent);
        const bool put = shows_all                ? put_rows<false, false>(before, now, change, rect, key)
                         : change.entries_changed ? put_rows<true, true>(before, now, change, rect, key)
                                                  : put_rows<false, true>(before, now, change, rect, key);
        if (!put) return false;
        ++frames_;
        return true;
    }

    bool finish() override {
        int error = 0;
        const int closed = EGifCloseFile(gif_, &error);
        gif_ = nullptr;
        if (closed != GIF_OK) return failed(error);
        // The global table: the entries no frame settled as the last DAC
        // has them.
        for (unsigned i = 0; i < 256; ++i) {
            const uint8_t* entry = settled_[i] ? global_ + i * 3 : last_dac_ + i * 3;
            for (unsigned k = 0; k < 3; ++k) bytes_[kGlobalTableAt + i * 3 + k] = picture::widen(entry[k]);
        }
        const unsigned hold = hundredths(timing_.hold);
        bytes_[last_delay_at_] = static_cast<uint8_t>(hold & 0xff);
        bytes_[last_delay_at_ + 1] = static_cast<uint8_t>(hold >> 8);
        return true;
    }

  private:
    // The rows of `rect`, enlarged; with kTransparent the unchanged pixels
    // in colour `key`.
    template <bool kEntries, bool kTransparent>
    bool put_rows(const View& before, const View& now, const Difference& change, const Rect& rect, uint8_t key) {
        const picture::Enlargement e = enlargement_;
        source_.resize(rect.width);
        row_.resize(size_t{rect.width} * e.across);
        for (unsigned y = rect.y; y < rect.y + rect.height; ++y) {
            const size_t start = size_t{y} * kWidth + rect.x;
            for (unsigned x = 0; x < rect.width; ++x) {
                const size_t at = start + x;
                if constexpr (!kTransparent) {
                    source_[x] = remap_[now.pixels[at]];
                } else {
                    const bool changed =
                        kEntries ? change.pixel_changed(before, now, at) : before.pixels[at] != now.pixels[at];
                    source_[x] = changed ? remap_[now.pixels[at]] : key;
                }
            }
            picture::enlarge_row<1>(source_.data(), rect.width, e.across, row_.data());
            for (unsigned repeat = 0; repeat < e.down; ++repeat)
                if (EGifPutLine(gif_, row_.data(), static_cast<int>(row_.size())) != GIF_OK) return failed();
        }
        return true;
    }

    static int write(GifFileType* gif, const GifByteType* bytes, int length) {
        auto* self = static_cast<GifEncoder*>(gif->UserData);
        self->bytes_.insert(self->bytes_.end(), bytes, bytes + length);
        return length;
    }

    // Whether entry `i` of `now` shows another colour than the global
    // table's (only the 6 bits the DAC keeps count).
    bool differs(unsigned i, const View& now) const {
        for (unsigned k = 0; k < 3; ++k)
            if (((global_[i * 3 + k] ^ now.dac[i * 3 + k]) & 63) != 0) return true;
        return false;
    }

    static void fill(ColorMapObject* map, const View& view) {
        for (unsigned i = 0; i < 256; ++i)
            map->Colors[i] = {picture::widen(view.dac[i * 3]), picture::widen(view.dac[i * 3 + 1]),
                              picture::widen(view.dac[i * 3 + 2])};
    }

    bool start(const View& now) {
        int error = 0;
        gif_ = EGifOpen(this, write, &error);
        map_ = GifMakeMapObject(256, nullptr);
        if (!gif_ || !map_) return failed(error ? error : E_GIF_ERR_NOT_ENOUGH_MEM);
        fill(map_, now);  // for now: settled at the end
        EGifSetGifVersion(gif_, true);
        // Played over and over, as a picture on a page is.
        static constexpr GifByteType kLoopForever[] = {1, 0, 0};
        if (EGifPutScreenDesc(gif_, static_cast<int>(kWidth * enlargement_.across),
                              static_cast<int>(kHeight * enlargement_.down), 8, 0, map_) != GIF_OK ||
            EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
            EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") != GIF_OK ||
            EGifPutExtensionBlock(gif_, 3, kLoopForever) != GIF_OK || EGifPutExtensionTrailer(gif_) != GIF_OK)
            return failed();
        return true;
    }

    bool failed(int error = 0) {
        if (error == 0 && gif_) error = gif_->Error;
        const char* text = GifErrorString(error);
        problem_ = std::string("cannot encode the GIF (") + (text ? text : "unknown error") + ")";
        return false;
    }

    picture::Enlargement enlargement_;
    Timing timing_;
    GifFileType* gif_ = nullptr;
    ColorMapObject* map_ = nullptr;
    static constexpr size_t kGlobalTableAt = 13;  // behind the signature and the screen's description
    static constexpr unsigned kFewColours = 16;
    uint8_t remap_[256];  // colour number to the frame's table's
    uint8_t global_[768];
    bool settled_[256] = {};
    uint8_t last_dac_[768];
    unsigned frames_ = 0;
    size_t last_delay_at_ = 0;
    std::vector<uint8_t> source_, row_;
};

}  // namespace

std::unique_ptr<Encoder> make_gif_encoder(picture::Enlargement enlargement, Timing timing) {
    return std::make_unique<GifEncoder>(enlargement, timing);
}

}  // namespace record
