#include "platform/calls.hpp"

#include <string.h>

namespace platform {

InCall::InCall(const Call& call) : output_(call.output), outer_(current_) {
    const size_t length = call.tail_length < kLongestTail ? call.tail_length : kLongestTail;
    // Behind the CR every position reads as CR, as behind a program's own
    // tail, so a list that is too short ends with error 3.
    memset(tail_.text, kCarriageReturn, sizeof tail_.text);
    if (length > 0) memcpy(tail_.text, call.tail, length);
    tail_.length = static_cast<uint8_t>(length);
    current_ = this;
}

InCall::~InCall() { current_ = outer_; }

}  // namespace platform
