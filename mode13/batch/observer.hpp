// What a run tells an onlooker (MODE13 run --record): that display memory
// or the DAC may have changed.
#pragma once

#include <string>

namespace batch {

class PictureObserver {
  public:
    // Called after each program call, after text drawn into the picture and
    // after CLS. False ends the run once the line is done; problem() then
    // says why in a few words.
    virtual bool picture_may_have_changed() = 0;
    virtual std::string problem() const = 0;

  protected:
    ~PictureObserver() = default;
};

}  // namespace batch
