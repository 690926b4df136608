// Animated GIF through giflib. The first frame is the whole picture; every
// later frame is the changed rectangle drawn over the frame before
// (disposal "do not dispose"), its unchanged pixels in an index that none
// of its changed pixels uses, marked transparent.
//
// The global colour table holds colours, not DAC entries: a colour takes
// the next free place the first time a frame draws it, so an entry that
// changes colour (colour cycling) just draws with another place. Only when
// the table's 256 places are taken does a frame with a colour new to it
// carry a table of its own. Each frame's LZW codes are as wide as its
// highest index needs, and the table, in the file's header, is written at
// the end, cut to the places taken.
#include <gif_lib.h>
#include <string.h>

#include "mode13/files/owned.hpp"
#include "mode13/record/encoder.hpp"
#include "mode13/record/palette.hpp"

namespace record {

namespace {

// GIF counts time in hundredths of a second: each frame's time is rounded
// so that the frames' times add up, 25 ms giving 20, 30, 20, 30, ...
unsigned hundredths(unsigned milliseconds) { return (milliseconds + 5) / 10; }

// The sizes of a frame's LZW data as giflib writes it, for telling which
// table makes it smaller: codes start one bit wider than the indices,
// widen as the codes made pass each power of two up to 12 bits, and start
// again behind a clear code once 4 095 are made; a clear code comes first
// and the end code last.
constexpr unsigned kLzwMostBits = 12, kLzwLastCode = 4095;

uint64_t lzw_bits(uint64_t codes, int index_bits) {
    const int start_bits = index_bits < 2 ? 2 : index_bits;
    const unsigned first_made = (1u << start_bits) + 2;
    unsigned width = unsigned(start_bits) + 1, made = first_made;
    uint64_t bits = width;  // the clear code
    while (codes > 0) {
        const unsigned room = (width < kLzwMostBits ? 1u << width : kLzwLastCode) - made;
        const uint64_t n = codes < room ? codes : room;
        bits += n * width;
        codes -= n;
        made += unsigned(n);
        if (made >= kLzwLastCode) {
            bits += width;  // a clear code
            width = unsigned(start_bits) + 1, made = first_made;
        } else if (made >= 1u << width) {
            ++width;
        }
    }
    return bits + width;  // the end code
}

uint64_t lzw_bytes(uint64_t codes, int index_bits) { return (lzw_bits(codes, index_bits) + 7) / 8; }

// The number of codes that `bytes` of LZW data hold, about.
uint64_t lzw_codes_in(uint64_t bytes, int index_bits) {
    uint64_t low = 0, high = bytes * 8;
    while (low < high) {
        const uint64_t middle = (low + high + 1) / 2;
        if (lzw_bytes(middle, index_bits) <= bytes)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

// A frame's bytes: its control (8) and description (10), its own table,
// the code size, the LZW data in blocks of at most 255 bytes, each behind
// its length, and the end block.
constexpr size_t kFrameHead = 8 + 10 + 1, kFrameEnd = 1;
uint64_t frame_bytes(uint64_t table_bytes, uint64_t data) {
    return kFrameHead + table_bytes + data + (data + 254) / 255 + kFrameEnd;
}
// The LZW data of a frame of `written` bytes.
uint64_t data_bytes(uint64_t written, uint64_t table_bytes) {
    const uint64_t blocks = written - kFrameHead - table_bytes - kFrameEnd;
    return blocks - (blocks + 255) / 256;
}

class GifEncoder final : public Encoder {
  public:
    GifEncoder(picture::Enlargement enlargement, Timing timing) : enlargement_(enlargement), timing_(timing) {}
    ~GifEncoder() override {
        if (gif_) EGifCloseFile(gif_, nullptr);
    }

    bool add(const View& before, const View& now, const Difference& change) override {
        const bool first = frames_ == 0;
        if (first && !start()) return false;
        const Rect rect = first ? kWholePicture : change.rect;
        Drawn how = first ? Drawn::All : change.entries_changed ? Drawn::NumbersOrEntries : Drawn::Numbers;
        Used used;
        used_in(how, before, now, change, rect, used);
        // The global table's places of the frame's colours, and an index
        // left for the undrawn pixels; without one they are drawn too.
        bool global = places_.place(now.dac, used, remap_);
        if (used.entry[Used::kUndrawn] &&
            (global ? lowest_free_index(used) : own_transparent(used)) == NO_TRANSPARENT_COLOR) {
            how = Drawn::All;
            used_in(how, before, now, change, rect, used);
            global = places_.place(now.dac, used, remap_);
        }
        const Frame frame{before, now, change, rect, how, used};
        if (!global) return put_own(frame) && added(false);
        const int transparent = used.entry[Used::kUndrawn] ? lowest_free_index(used) : NO_TRANSPARENT_COLOR;
        unsigned highest = transparent == NO_TRANSPARENT_COLOR ? 0 : static_cast<unsigned>(transparent);
        for (unsigned i = 0; i < 256; ++i)
            if (used.entry[i] && remap_[i] > highest) highest = remap_[i];
        uint8_t global_remap[256];  // put_own takes remap_ for its own table
        memcpy(global_remap, remap_, sizeof remap_);
        const int wide = GifBitSize(static_cast<int>(highest + 1));
        auto put_global = [&] {
            // giflib takes the code width of a frame without a table of its
            // own from the screen's table, whose size is only settled at
            // the end: each frame gets the width its highest index needs.
            memcpy(remap_, global_remap, sizeof remap_);
            gif_->SColorMap->BitsPerPixel = wide;
            return put(frame, nullptr, transparent);
        };
        const unsigned places = used.colours() + used.entry[Used::kUndrawn];
        const int narrow = GifBitSize(static_cast<int>(places));
        bool own = false;
        if (narrow >= wide) {
            if (!put_global()) return false;
        } else {
            // A table of the frame's own colours makes each code narrower
            // and costs its bytes. LZW makes as many codes of the same
            // pixels whatever their indices, so the codes of the way tried
            // first (the one the frame before took) tell the size of the
            // other, which replaces it where it is smaller.
            const uint64_t table_bytes = 3u << narrow;
            const size_t at = bytes_.size();
            own = own_last_;
            if (!(own ? put_own(frame) : put_global())) return false;
            const uint64_t codes =
                lzw_codes_in(data_bytes(bytes_.size() - at, own ? table_bytes : 0), own ? narrow : wide);
            if (frame_bytes(own ? 0 : table_bytes, lzw_bytes(codes, own ? wide : narrow)) < bytes_.size() - at) {
                bytes_.resize(at);
                own = !own;
                if (!(own ? put_own(frame) : put_global())) return false;
            }
        }
        if (!own && highest > highest_index_) highest_index_ = highest;
        return added(own);
    }

    bool finish() override {
        int error = 0;
        const int closed = EGifCloseFile(gif_, &error);
        gif_ = nullptr;
        if (closed != GIF_OK) return failed(error);
        const unsigned hold = hundredths(timing_.hold);
        bytes_[last_delay_at_] = static_cast<uint8_t>(hold & 0xff);
        bytes_[last_delay_at_ + 1] = static_cast<uint8_t>(hold >> 8);
        // The global table: the colours placed, as many places as the
        // highest index any frame wrote needs, the rest of the 256 written
        // at the start taken out.
        const int bits = GifBitSize(static_cast<int>(highest_index_ + 1));
        const size_t places = size_t{1} << bits;
        for (size_t i = 0; i < places * 3; ++i)
            bytes_[kGlobalTableAt + i] = i < places_.taken() * 3 ? picture::widen(places_.colour(0)[i]) : 0;
        bytes_[kScreenFlagsAt] = static_cast<uint8_t>((bytes_[kScreenFlagsAt] & ~7u) | unsigned(bits - 1));
        bytes_.erase(bytes_.begin() + static_cast<ptrdiff_t>(kGlobalTableAt + places * 3),
                     bytes_.begin() + static_cast<ptrdiff_t>(kGlobalTableAt + 256 * 3));
        return true;
    }

  private:
    // What a frame is drawn from.
    struct Frame {
        const View &before, &now;
        const Difference& change;
        const Rect& rect;
        Drawn how;
        const Used& used;
    };

    // Adds the frame with a table of just its colours, the transparent
    // index behind them.
    bool put_own(const Frame& f) {
        const int transparent = f.used.entry[Used::kUndrawn] ? own_transparent(f.used) : NO_TRANSPARENT_COLOR;
        const unsigned places = f.used.colours() + (transparent != NO_TRANSPARENT_COLOR);
        ColorMapObject* table = GifMakeMapObject(1 << GifBitSize(static_cast<int>(places)), nullptr);
        const files::Owned<ColorMapObject, GifFreeMapObject> owned_table(table);
        if (!table) return failed(E_GIF_ERR_NOT_ENOUGH_MEM);
        unsigned next = 0;
        for (unsigned i = 0; i < 256; ++i)
            if (f.used.entry[i]) {
                remap_[i] = static_cast<uint8_t>(next);
                table->Colors[next++] = {picture::widen(f.now.dac[i * 3]), picture::widen(f.now.dac[i * 3 + 1]),
                                         picture::widen(f.now.dac[i * 3 + 2])};
            }
        return put(f, table, transparent);
    }

    // Counts a frame added, and whether it has a table of its own.
    bool added(bool own) {
        own_last_ = own;
        ++frames_;
        return true;
    }

    // Writes the frame's control, its description with `table` (nullptr:
    // the global one) and its rows, the undrawn pixels in `transparent`.
    bool put(const Frame& f, const ColorMapObject* table, int transparent) {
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
        const Rect& r = f.rect;
        // giflib keeps a copy of a frame's own table and loses it, unfreed,
        // when the next frame has none: freed here first.
        if (!table && gif_->Image.ColorMap) {
            GifFreeMapObject(gif_->Image.ColorMap);
            gif_->Image.ColorMap = nullptr;
        }
        if (EGifPutImageDesc(gif_, static_cast<int>(r.x * e.across), static_cast<int>(r.y * e.down),
                             static_cast<int>(r.width * e.across), static_cast<int>(r.height * e.down), false,
                             table) != GIF_OK)
            return failed();
        const uint8_t key = static_cast<uint8_t>(transparent);
        switch (f.how) {
            case Drawn::All: return put_rows<Drawn::All>(f.before, f.now, f.change, r, key);
            case Drawn::Numbers: return put_rows<Drawn::Numbers>(f.before, f.now, f.change, r, key);
            case Drawn::NumbersOrEntries: return put_rows<Drawn::NumbersOrEntries>(f.before, f.now, f.change, r, key);
        }
        return false;
    }

    // The index behind a frame's colours in a table of its own, or
    // NO_TRANSPARENT_COLOR when it uses all 256.
    static int own_transparent(const Used& used) {
        const unsigned count = used.colours();
        return count < 256 ? static_cast<int>(count) : NO_TRANSPARENT_COLOR;
    }

    // The lowest index of the global table that none of the frame's
    // colours takes, or NO_TRANSPARENT_COLOR.
    int lowest_free_index(const Used& used) const {
        bool taken[256] = {};
        for (unsigned i = 0; i < 256; ++i)
            if (used.entry[i]) taken[remap_[i]] = true;
        for (unsigned i = 0; i < 256; ++i)
            if (!taken[i]) return static_cast<int>(i);
        return NO_TRANSPARENT_COLOR;
    }

    // The rows of `rect`, enlarged, the undrawn pixels in index `key`,
    // handed to giflib some rows at a time.
    template <Drawn kDrawn>
    bool put_rows(const View& before, const View& now, const Difference& change, const Rect& rect, uint8_t key) {
        const picture::Enlargement e = enlargement_;
        const size_t size = size_t{rect.width} * e.across;
        source_.resize(rect.width);
        lines_.clear();
        for (unsigned y = rect.y; y < rect.y + rect.height; ++y) {
            const size_t at = lines_.size();
            lines_.resize(at + size * e.down);
            uint8_t* line = &lines_[at];
            if (e.across == 1) {
                index_row<kDrawn>(before, now, change, rect, y, remap_, key, line);
            } else {
                index_row<kDrawn>(before, now, change, rect, y, remap_, key, source_.data());
                picture::enlarge_row<1>(source_.data(), rect.width, e.across, line);
            }
            for (unsigned repeat = 1; repeat < e.down; ++repeat) memcpy(line + repeat * size, line, size);
            if ((lines_.size() >= kPiece || y + 1 == rect.y + rect.height) &&
                EGifPutLine(gif_, lines_.data(), static_cast<int>(lines_.size())) != GIF_OK)
                return failed();
            if (lines_.size() >= kPiece) lines_.clear();
        }
        return true;
    }

    static int write(GifFileType* gif, const GifByteType* bytes, int length) {
        auto* self = static_cast<GifEncoder*>(gif->UserData);
        self->bytes_.insert(self->bytes_.end(), bytes, bytes + length);
        return length;
    }

    bool start() {
        int error = 0;
        gif_ = EGifOpen(this, write, &error);
        if (!gif_) return failed(error ? error : E_GIF_ERR_NOT_ENOUGH_MEM);
        // 256 places for now: filled and cut at the end.
        ColorMapObject* map = GifMakeMapObject(256, nullptr);
        const files::Owned<ColorMapObject, GifFreeMapObject> owned_map(map);
        if (!map) return failed(E_GIF_ERR_NOT_ENOUGH_MEM);
        EGifSetGifVersion(gif_, true);
        // Played over and over, as a picture on a page is.
        static constexpr GifByteType kLoopForever[] = {1, 0, 0};
        if (EGifPutScreenDesc(gif_, static_cast<int>(kWidth * enlargement_.across),
                              static_cast<int>(kHeight * enlargement_.down), 8, 0, map) != GIF_OK ||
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
    static constexpr size_t kScreenFlagsAt = 10;  // behind the signature, width and height
    static constexpr size_t kGlobalTableAt = 13;  // behind the screen's flags, background and aspect
    // The global table, and the highest index a frame wrote.
    ColourPlaces places_{0};
    unsigned highest_index_ = 0;
    uint8_t remap_[256];  // colour number to the frame's index
    unsigned frames_ = 0;
    bool own_last_ = false;  // whether the last frame had a table of its own
    size_t last_delay_at_ = 0;
    std::vector<uint8_t> source_, lines_;
    static constexpr size_t kPiece = 65536;  // about the bytes handed to giflib at once
};

}  // namespace

std::unique_ptr<Encoder> make_gif_encoder(picture::Enlargement enlargement, Timing timing) {
    return std::make_unique<GifEncoder>(enlargement, timing);
}

}  // namespace record
