/*
 * Turns a changing screen into animation frames by comparing it with copies of earlier states. The
 * constructor takes the first copy; each notice of a possible change then measures the difference
 * and passes it through add() to the encoder, and finish() adds what is still unshown. The first
 * problem is kept in problem_, and from then on both entry points return false without touching
 * the encoder.
 */
#include "mode13/record/recorder.hpp"

#include <new>

namespace record {

namespace {

// Picks the largest unit that divides evenly: 1073741824 gives "1 GiB", 1610612736 gives "1536
// MiB", and 1000 stays "1000 bytes".
std::string size_text(size_t bytes) {
    if (bytes % (size_t{1} << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
    if (bytes % (size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

Recorder::Recorder(const View& screen, std::unique_ptr<Encoder> encoder, unsigned every, size_t most_bytes)
    : screen_(screen),
      encoder_(std::move(encoder)),
      every_(every),
      most_bytes_(most_bytes),
      shown_(std::make_unique<picture::Picture>()) {
    // Only copies are taken here; no frame goes to the encoder until add() is called.
    hold(screen_, kWholePicture, *shown_);
    if (every_ > 1) {
        last_ = std::make_unique<picture::Picture>();
        hold(screen_, kWholePicture, *last_);
    }
}

bool Recorder::picture_may_have_changed() {
    if (!problem_.empty()) return false;
    if (last_) {
        // One change in `every`: each is counted against the state the one
        // before left.
        const Difference step = difference(view_of(*last_), screen_);
        hold(screen_, step.rect, *last_);
        // A call that changed nothing visible is not counted, as || stops before ++changes_. With
        // every 3, changes 1 and 2 return here and change 3 goes on.
        if (step.rect.empty() || ++changes_ % every_ != 0) return true;
    }
    // Measured from the last frame and not from the last change, so the frame covers the skipped
    // changes too; if they cancelled out, none is added.
    const Difference change = difference(view_of(*shown_), screen_);
    if (!change.rect.empty()) return add(change);
    // DAC entries that no pixel shows are taken as they are now, so that
    // the next call is compared with them and not looked for again.
    if (change.entries_changed) hold(screen_, change.rect, *shown_);
    return true;
}

bool Recorder::add(const Difference& change) {
    try {
        if (!encoder_->add(view_of(*shown_), screen_, change)) {
            problem_ = encoder_->problem();
            return false;
        }
    } catch (const std::bad_alloc&) {
        problem_ = "out of memory for the recording";
        return false;
    }
    // Tested after the encoder has taken the frame, so its real size counts; a recording of
    // exactly most_bytes_ still passes.
    if (encoder_->bytes().size() > most_bytes_) {
        problem_ = "the recording would pass " + size_text(most_bytes_) + "; nothing written";
        return false;
    }
    // Moved on only once the frame is accepted, since shown_ must match what the animation shows
    // at its end.
    hold(screen_, change.rect, *shown_);
    any_frame_ = true;
    return true;
}

bool Recorder::finish() {
    if (!problem_.empty()) return false;
    const Difference change = difference(view_of(*shown_), screen_);
    // With every 3 and four changes, change 3 made a frame and change 4 is added here. Without any
    // frame yet, even an empty change is added.
    if ((!any_frame_ || !change.rect.empty()) && !add(change)) return false;
    try {
        if (encoder_->finish()) return true;
        problem_ = encoder_->problem();
    } catch (const std::bad_alloc&) {
        problem_ = "out of memory for the recording";
    }
    return false;
}

}  // namespace record
