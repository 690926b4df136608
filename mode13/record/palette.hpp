// What the GIF and the animated PNG encoders share: which pixels of a
// frame are drawn, which colour numbers they use, and an animation's one
// table of colours, placed as frames first draw them.
#pragma once

#include <stdint.h>
#include <string.h>

#include "mode13/record/changes.hpp"

namespace record {

// How a frame's pixels are told apart: all drawn (the first frame, or no
// index left for transparency), changed by their colour number only, or
// by their number or their DAC entry.
enum class Drawn { All, Numbers, NumbersOrEntries };

template <Drawn kDrawn>
inline bool drawn(const View& before, const View& now, const Difference& change, size_t at) {
    if constexpr (kDrawn == Drawn::All) return true;
    if constexpr (kDrawn == Drawn::Numbers) return before.pixels[at] != now.pixels[at];
    return change.pixel_changed(before, now, at);
}

// Which colour numbers a frame's drawn pixels use, and (at kUndrawn)
// whether any pixel is left undrawn.
struct Used {
    static constexpr unsigned kUndrawn = 256;
    bool entry[257];

    unsigned colours() const {
        unsigned count = 0;
        for (unsigned i = 0; i < 256; ++i) count += entry[i];
        return count;
    }
};

// Whether the eight pixels from `at` kept their colour numbers.
inline bool same_eight(const View& before, const View& now, size_t at) {
    uint64_t a, b;
    memcpy(&a, before.pixels + at, sizeof a);
    memcpy(&b, now.pixels + at, sizeof b);
    return a == b;
}

// Calls `each(x, at)` for the pixels of row `y` of `r` one by one, and,
// where only colour numbers count, `unchanged_eight(x)` for eight that
// kept theirs at once: most pixels of a frame's rectangle did.
template <Drawn kDrawn, typename Each, typename Eight>
void walk_row(const View& before, const View& now, const Rect& r, unsigned y, Each each, Eight unchanged_eight) {
    const size_t start = size_t{y} * kWidth + r.x;
    unsigned x = 0;
    if constexpr (kDrawn == Drawn::Numbers)
        for (; x + 8 <= r.width; x += 8) {
            if (same_eight(before, now, start + x)) {
                unchanged_eight(x);
                continue;
            }
            for (unsigned i = x; i < x + 8; ++i) each(i, start + i);
        }
    for (; x < r.width; ++x) each(x, start + x);
}

template <Drawn kDrawn>
void used_in(const View& before, const View& now, const Difference& change, const Rect& r, Used& used) {
    memset(used.entry, 0, sizeof used.entry);
    for (unsigned y = r.y; y < r.y + r.height; ++y)
        walk_row<kDrawn>(
            before, now, r, y,
            [&](unsigned, size_t at) {
                used.entry[drawn<kDrawn>(before, now, change, at) ? now.pixels[at] : Used::kUndrawn] = true;
            },
            [&](unsigned) { used.entry[Used::kUndrawn] = true; });
}

// Writes row `y` of `r` as indices into `out`: a drawn pixel's colour
// number through `index`, an undrawn one `undrawn`.
template <Drawn kDrawn>
void index_row(const View& before, const View& now, const Difference& change, const Rect& r, unsigned y,
               const uint8_t* index, uint8_t undrawn, uint8_t* out) {
    walk_row<kDrawn>(
        before, now, r, y,
        [&](unsigned x, size_t at) {
            out[x] = drawn<kDrawn>(before, now, change, at) ? index[now.pixels[at]] : undrawn;
        },
        [&](unsigned x) { memset(out + x, undrawn, 8); });
}

inline void used_in(Drawn how, const View& before, const View& now, const Difference& change, const Rect& r,
                    Used& used) {
    switch (how) {
        case Drawn::All: return used_in<Drawn::All>(before, now, change, r, used);
        case Drawn::Numbers: return used_in<Drawn::Numbers>(before, now, change, r, used);
        case Drawn::NumbersOrEntries: return used_in<Drawn::NumbersOrEntries>(before, now, change, r, used);
    }
}

// An animation's one table of colours: a colour takes the next free place
// the first time a frame draws it, so that an entry that changes colour
// (colour cycling) just draws with another place. The places below
// `first` are the encoder's own (the PNG's transparent index).
class ColourPlaces {
  public:
    explicit ColourPlaces(unsigned first) : taken_(first) {}

    // Sets `index[i]` of every used entry to its colour's place, taking
    // free places for new colours; false when the table is full first.
    bool place(const uint8_t* dac, const Used& used, uint8_t* index) {
        for (unsigned i = 0; i < 256; ++i) {
            if (!used.entry[i]) continue;
            const uint32_t key = colour_key(dac + i * 3);
            if (entry_placed_[i] && key_[last_place_[i]] == key) {
                index[i] = last_place_[i];
                continue;
            }
            unsigned place = 0;
            while (place < taken_ && (key_[place] != key || !real_[place])) ++place;
            if (place == taken_) {
                if (taken_ == 256) return false;
                key_[place] = key;
                real_[place] = true;
                for (unsigned k = 0; k < 3; ++k) colour_[place * 3 + k] = dac[i * 3 + k] & 63;
                ++taken_;
            }
            entry_placed_[i] = true;
            last_place_[i] = index[i] = static_cast<uint8_t>(place);
        }
        return true;
    }

    // The places taken, the encoder's own below the first included.
    unsigned taken() const { return taken_; }
    // A place's red, green and blue, 6 bits each (black for the encoder's own).
    const uint8_t* colour(unsigned place) const { return colour_ + place * 3; }

  private:
    // The 6 bits of each of red, green and blue that an entry shows, as
    // one number.
    static uint32_t colour_key(const uint8_t* entry) {
        return (uint32_t{entry[0] & 63u} << 12) | (uint32_t{entry[1] & 63u} << 6) | (entry[2] & 63u);
    }

    unsigned taken_;
    uint32_t key_[256] = {};
    bool real_[256] = {};  // a colour placed, not one of the encoder's own
    uint8_t colour_[256 * 3] = {};
    // The place each entry's colour last had, and whether it had one.
    uint8_t last_place_[256] = {};
    bool entry_placed_[256] = {};
};

}  // namespace record
