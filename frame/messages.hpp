// The frame's own three messages, the same in every program.
#pragma once

#include "texts.hpp"
#include "tool_profile.hpp"

namespace frame {

inline constexpr auto kTooFewParametersMessage = make_message("zu wenige Parameter angegeben = Fehler !");
inline constexpr auto kTooManyParametersMessage = make_message("zu viele Parameter angegeben = Fehler !");
inline constexpr auto kNotADigitMessage = make_message("keine Ziffer = Fehler !");
static_assert(written_length(kNotADigitMessage.bytes) == 43);

// The message that the error exit writes for `code` (1 or more).
constexpr const char* message_of(const ToolProfile& profile, ErrorCode code) {
    switch (code) {
        case ErrorCode::TooFewParameters: return kTooFewParametersMessage.bytes;
        case ErrorCode::TooManyParameters: return kTooManyParametersMessage.bytes;
        case ErrorCode::NotADigit: return kNotADigitMessage.bytes;
        default:
            return profile.range_checks[static_cast<unsigned>(code) - static_cast<unsigned>(ErrorCode::FirstRangeError)]
                .message;
    }
}

}  // namespace frame
