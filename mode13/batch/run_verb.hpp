// MODE13 run, with what --record asks for. MODE13 itself records nothing:
// a run with --record goes to the helper mode13-record, which holds the
// encoders and their libraries, so that MODE13 starts as fast as ever.
#pragma once

#include "mode13/batch/observer.hpp"
#include "platform/host/adapter.hpp"

namespace mode13 {

// The bounds of the recording's options, as the help names them (the
// page's recording holds to them too).
constexpr unsigned kMostEvery = 100000;
constexpr unsigned kShortestFrame = 10, kLongestFrame = 60000;  // milliseconds

struct RecordRequest {
    const char* file = nullptr;  // nullptr: no recording
    unsigned every = 1;          // keep one frame in this many
    unsigned delay = 20;         // milliseconds each frame shows
    unsigned hold = 2000;        // milliseconds the last frame shows
    unsigned scale = 1;
    bool aspect = false;
};

// Records a run; each step returns kDone, or the status to end with after
// one reported line.
class Recording {
  public:
    // Before the batch file is read.
    virtual int check(const RecordRequest& request) = 0;
    // With the adapter open, before the first line runs: the observer to
    // tell, or nullptr.
    virtual int start(const adapter::Drawing& drawing, batch::PictureObserver*& observer) = 0;
    // After the run: the file written.
    virtual int finish() = 0;

  protected:
    ~Recording() = default;
};

// MODE13 run; `recording` makes what --record asks for, and where it is
// nullptr (in MODE13) a run with --record is handed to mode13-record.
int run_batch(int count, char** arguments, Recording* recording);

}  // namespace mode13
