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

template <Drawn kDrawn>
void used_in(const View& before, const View& now, const Difference& change, const Rect& r, Used& used) {
    memset(used.entry, 0, sizeof used.entry);
    for (unsigned y = r.y; y < r.y + r.height; ++y)
        for (size_t at = size_t{y} * kWidth + r.x, end = at + r.width; at < end; ++at)
            used.entry[drawn<kDrawn>(before, now, change, at) ? now.pixels[at] : Used::kUndrawn] = true;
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
