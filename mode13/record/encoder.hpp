// The animation a recording writes, one frame at a time into memory: an
// animated GIF (giflib) or an animated PNG (zlib). A frame holds only the
// rectangle that changed; its other pixels are left to show the frame
// before, and inside the rectangle the pixels that did not change are
// transparent, which compresses to almost nothing.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "mode13/picture/enlargement.hpp"
#include "mode13/record/changes.hpp"

namespace record {

constexpr unsigned kWidestFrame = 16384;  // pixels; wider ones few programs open

// Each frame's time on screen, and the last one's, in milliseconds.
struct Timing {
    unsigned delay;
    unsigned hold;
};

class Encoder {
  public:
    virtual ~Encoder() = default;

    // Adds the frame that shows `now`. `before` is what the frame before
    // showed and `change` where the two differ; the first frame is the
    // whole picture and looks at neither. False with problem() set.
    virtual bool add(const View& before, const View& now, const Difference& change) = 0;
    // Ends the animation, the last frame held for the hold time; the file's
    // bytes are then bytes(). False with problem() set.
    virtual bool finish() = 0;
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    const std::string& problem() const { return problem_; }

  protected:
    std::vector<uint8_t> bytes_;
    std::string problem_;
};

// Nullptr where the build has no giflib.
std::unique_ptr<Encoder> make_gif_encoder(picture::Enlargement enlargement, Timing timing);
std::unique_ptr<Encoder> make_apng_encoder(picture::Enlargement enlargement, Timing timing);

}  // namespace record
