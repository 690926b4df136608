// The onlooker of a recorded run: after each call it compares the screen
// with the last frame and, where something shows another colour, hands
// the encoder a frame of what changed.
#pragma once

#include <stddef.h>

#include <memory>
#include <string>

#include "mode13/batch/observer.hpp"
#include "mode13/record/changes.hpp"
#include "mode13/record/encoder.hpp"

namespace record {

// The most bytes a recording may take; a run whose recording would pass
// it ends there and writes nothing.
constexpr size_t kMostBytes = size_t{1} << 30;

class Recorder final : public batch::PictureObserver {
  public:
    // Records what `screen` shows from now on, keeping one frame in `every`
    // (counting the calls and texts that change what the screen shows),
    // and the last. `most_bytes` bounds the file.
    Recorder(const View& screen, std::unique_ptr<Encoder> encoder, unsigned every, size_t most_bytes = kMostBytes);

    bool picture_may_have_changed() override;
    std::string problem() const override { return problem_; }

    // Adds the last frame (the only one when nothing changed) and ends the
    // animation: false with problem() set, else its bytes are bytes().
    bool finish();
    const std::vector<uint8_t>& bytes() const { return encoder_->bytes(); }

  private:
    bool add(const Difference& change);

    View screen_;
    std::unique_ptr<Encoder> encoder_;
    unsigned every_;
    size_t most_bytes_;
    // What the last frame showed, and with --every what the last change
    // left; each with the DAC entries that no pixel shows as they are now.
    std::unique_ptr<picture::Picture> shown_, last_;
    unsigned changes_ = 0;
    bool any_frame_ = false;
    std::string problem_;
};

}  // namespace record
