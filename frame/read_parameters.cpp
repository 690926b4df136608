/*
 * Turns the command tail into numbers and tests them against the profile's limits. parse_tail
 * settles the length first and then walks the text once from left to right, so a length error wins
 * over any bad character. check_ranges looks only at the stored values and so belongs after a
 * successful parse. Neither function writes output or keeps state between calls.
 */
#include "read_parameters.hpp"

namespace frame {

namespace {

constexpr bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
// The carriage return counts like a comma, so the last value needs no closing comma.
constexpr bool is_separator(uint8_t c) { return c == ',' || c == platform::kCarriageReturn; }

}  // namespace

ParseResult parse_tail(const ToolProfile& profile, const platform::CommandTail& tail) {
    ParseResult result{};
    if (tail.length < profile.shortest_tail) {
        result.code = ErrorCode::TooFewParameters;
        return result;
    }
    if (tail.length > profile.longest_tail) {
        result.code = ErrorCode::TooManyParameters;
        return result;
    }
    const uint8_t* t = tail.text;
    unsigned p = 1;  // the first character is passed over, whatever it is
    for (unsigned i = 0; i < profile.parameter_count; ++i) {
        const ParameterForm form = profile.forms[i];
        // An empty value fails here: in " 12,,5" p is 4 after the 12 and meets the second comma.
        // Values stored before the failure stay in the result, so code must be tested first.
        if (!is_digit(t[p])) {
            result.code = ErrorCode::NotADigit;
            return result;
        }
        uint16_t value = t[p] - '0';
        if (is_separator(t[p + 1])) {
            p += 2;
        } else if (!is_digit(t[p + 1])) {
            result.code = ErrorCode::NotADigit;
            return result;
        } else {
            value = static_cast<uint16_t>(value * 10 + (t[p + 1] - '0'));
            if (form.form == NumberForm::TwoDigit) {
                p += 3;  // the character behind the second digit is passed over untested
            } else if (is_separator(t[p + 2])) {
                p += 3;
            } else if (!is_digit(t[p + 2])) {
                result.code = ErrorCode::NotADigit;
                return result;
            } else {
                value = static_cast<uint16_t>(value * 10 + (t[p + 2] - '0'));
                p += 4;  // the character behind the third digit is passed over untested
            }
        }
        // The cut comes before any range check: 300 stored at 8 bits becomes 44, and check_ranges
        // compares 44.
        result.parameters.values[i] = form.width == StoredWidth::Bits8 ? static_cast<uint8_t>(value) : value;
    }
    result.code = ErrorCode::Success;
    return result;
}

ErrorCode check_ranges(const ToolProfile& profile, const ParameterList& parameters) {
    for (unsigned i = 0; i < profile.range_check_count; ++i) {
        const RangeCheck& check = profile.range_checks[i];
        if (parameters.values[check.parameter] > check.limit)
            return static_cast<ErrorCode>(static_cast<unsigned>(ErrorCode::FirstRangeError) + i);
    }
    return ErrorCode::Success;
}

}  // namespace frame
