// The window test and the two number forms, through the pure parse.
#include <gtest/gtest.h>

#include <vector>

#include "frame/read_parameters.hpp"
#include "tests/support/names.hpp"
#include "tests/support/tail.hpp"
#include "tools/dot_plot/dot_plot.hpp"
#include "tools/hue_mixer/hue_mixer.hpp"

using frame::ErrorCode;

namespace {

// Checks how the command tails of the dot and hue tools become values or an error code, without
// starting a process. The table rows go one by one through frame::parse_tail, which judges the
// length first and the characters after it. Later tests sweep the length alone and overwrite the
// bytes behind the longest complete tail. Range limits are a separate step: parse_tail accepts 999
// as a dot value, and frame::check_ranges, which gets its lists directly here, refuses it.
struct ParseCase {
    const char* name;
    const frame::ToolProfile* profile;
    std::string tail;
    ErrorCode code;
    std::vector<uint16_t> values;  // checked when code is Success
};

const frame::ToolProfile* const kDot = &dot_plot::kProfile;
const frame::ToolProfile* const kHue = &hue_mixer::kProfile;

// The leading blank counts in the length, so " 1,2,3" has six characters. The rows put the window
// at 5 to 12 for kDot and 7 to 13 for kHue; a tail at the lower bound passes it, still lacks its
// last value and gives NotADigit. A value with its full number of digits has the next character
// skipped unread: " 1,2,2559" ends in 255. The first kHue value keeps its low 8 bits: 300 - 256 =
// 44, 999 - 768 = 231.
const ParseCase kCases[] = {
    {"empty tail", kDot, "", ErrorCode::TooFewParameters, {}},
    {"plain list", kDot, " 1,2,3", ErrorCode::Success, {1, 2, 3}},
    {"shortest window bound", kDot, " 1,2,", ErrorCode::NotADigit, {}},
    {"below the window", kDot, " 1,2", ErrorCode::TooFewParameters, {}},
    {"longest window bound", kDot, " 100,100,100", ErrorCode::Success, {100, 100, 100}},
    {"above the window", kDot, " 100,100,1000", ErrorCode::TooManyParameters, {}},
    {"length before content", kDot, "abcdefghijklm", ErrorCode::TooManyParameters, {}},
    {"too short before content", kDot, "abcd", ErrorCode::TooFewParameters, {}},
    {"first character passed over", kDot, "12,3,4", ErrorCode::Success, {2, 3, 4}},
    {"two leading blanks", kDot, "  1,2,3", ErrorCode::NotADigit, {}},
    {"blank after a comma", kDot, " 1, 2,3", ErrorCode::NotADigit, {}},
    {"empty place", kDot, " 1,,2,3", ErrorCode::NotADigit, {}},
    {"leading zeros", kDot, " 007,00,015", ErrorCode::Success, {7, 0, 15}},
    {"fourth digit at the end passed over", kDot, " 1,2,2559", ErrorCode::Success, {1, 2, 255}},
    {"fourth digit in an earlier place", kDot, " 1234,5,6", ErrorCode::NotADigit, {}},
    {"any character behind a third digit", kDot, " 123x5,6", ErrorCode::Success, {123, 5, 6}},
    {"text behind the last value", kDot, " 1,2,3,4", ErrorCode::Success, {1, 2, 3}},
    {"words behind the last value", kDot, " 1,2,3,xyz", ErrorCode::Success, {1, 2, 3}},
    {"letter right after a digit", kDot, " 1,2,3xyz", ErrorCode::NotADigit, {}},
    {"letter after two digits", kDot, " 1,23x,4", ErrorCode::NotADigit, {}},
    {"CR ends a value; reading goes on behind it", kDot, " 100,100", ErrorCode::NotADigit, {}},
    {"CR where a value must begin", kDot, " 1,2,", ErrorCode::NotADigit, {}},
    {"largest three-digit value", kDot, " 999,999,999", ErrorCode::Success, {999, 999, 999}},
    {"colour number stored in 8 bits: 256", kHue, " 256,1,2,3", ErrorCode::Success, {0, 1, 2, 3}},
    {"colour number stored in 8 bits: 300", kHue, " 300,1,2,3", ErrorCode::Success, {44, 1, 2, 3}},
    {"colour number stored in 8 bits: 999", kHue, " 999,0,0,0", ErrorCode::Success, {231, 0, 0, 0}},
    {"two-digit form passes the third digit over", kHue, " 1,2,3,456", ErrorCode::Success, {1, 2, 3, 45}},
    {"last component of three digits", kHue, " 1,2,3,100", ErrorCode::Success, {1, 2, 3, 10}},
    {"three-digit component in an earlier place", kHue, " 1,100,2,3", ErrorCode::NotADigit, {}},
    {"two-digit form passes any character over", kHue, " 1,12x3,4,5", ErrorCode::Success, {1, 12, 3, 4}},
    {"two-digit form: letter after one digit", kHue, " 1,1x,3,4", ErrorCode::NotADigit, {}},
    {"palette window bounds: 6", kHue, " 1,2,3", ErrorCode::TooFewParameters, {}},
    {"palette window bounds: 7", kHue, " 1,2,3,", ErrorCode::NotADigit, {}},
    {"palette window bounds: 13", kHue, " 255,63,63,63", ErrorCode::Success, {255, 63, 63, 63}},
    {"palette window bounds: 14", kHue, " 100,10,10,100", ErrorCode::TooManyParameters, {}},
    {"palette blank after a comma", kHue, " 1, 2,3,4", ErrorCode::NotADigit, {}},
};

// gtest finds this function through the namespace of ParseCase, so the two must stay together. It
// makes a failure show the row's name.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class Parse : public testing::TestWithParam<ParseCase> {};

TEST_P(Parse, GivesTheExpectedOutcome) {
    const ParseCase& c = GetParam();
    const frame::ParseResult result = frame::parse_tail(*c.profile, test_support::tail_of(c.tail));
    // A wrong code ends the case here, before values are compared that the parse may not have
    // filled in.
    ASSERT_EQ(result.code, c.code);
    // For a row that expects an error the condition is false at once, so its parameters are not
    // looked at.
    for (size_t i = 0; c.code == ErrorCode::Success && i < c.values.size(); ++i)
        EXPECT_EQ(result.parameters.values[i], c.values[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Tails, Parse, testing::ValuesIn(kCases), test_support::NameOfCase());

// Every accepted length passes the window; the two neighbours of the window
// fail with 1 and 2 whatever the characters are.
TEST(Window, DependsOnTheLengthAlone) {
    for (const frame::ToolProfile* profile : {kDot, kHue}) {
        for (unsigned length = 0; length <= 126; ++length) {
            // An 'x' is no digit, so a tail that passes the window fails at its first value and
            // cannot succeed by chance.
            const ErrorCode code = frame::parse_tail(*profile, test_support::tail_of(std::string(length, 'x'))).code;
            // Both bounds belong to the window: kDot gives NotADigit at lengths 5 and 12, but
            // TooFewParameters at 4 and TooManyParameters at 13.
            const ErrorCode expected = length < profile->shortest_tail  ? ErrorCode::TooFewParameters
                                       : length > profile->longest_tail ? ErrorCode::TooManyParameters
                                                                        : ErrorCode::NotADigit;
            EXPECT_EQ(code, expected) << length;
        }
    }
}

// Bytes beyond the longest complete tail are never read: poisoning them
// changes nothing.
TEST(Parse, NeverReadsBeyondTheLongestCompleteTail) {
    // The numbers are the lengths of " 999,999,999" and " 255,63,63,63", blank included. A change
    // to a tool's digit counts has to be followed here.
    const std::pair<const frame::ToolProfile*, unsigned> reach[] = {{kDot, 12}, {kHue, 13}};
    for (auto [profile, longest_complete] : reach) {
        // Both tools get every text, so successes and failures are compared: " 1,100,2" parses for
        // kDot but is NotADigit for kHue, and " 1,2" is too short for both.
        for (const char* text : {" 1,2", " 12,34", " 999,999,999", " 1,2,3,4", " 255,63,63,63", " 1,100,2"}) {
            platform::CommandTail clean = test_support::tail_of(text);
            platform::CommandTail poisoned = clean;
            // The filler is a digit, so a read too far could lengthen a number or supply a missing
            // one instead of stopping at a bad character.
            for (unsigned i = longest_complete; i < sizeof poisoned.text; ++i) poisoned.text[i] = '7';
            const frame::ParseResult a = frame::parse_tail(*profile, clean);
            const frame::ParseResult b = frame::parse_tail(*profile, poisoned);
            EXPECT_EQ(a.code, b.code) << text;
            for (unsigned i = 0; a.code == ErrorCode::Success && i < profile->parameter_count; ++i)
                EXPECT_EQ(a.parameters.values[i], b.parameters.values[i]) << text;
        }
    }
}

// The code is 0 when all values are in range. Otherwise 4, 5 or 6 names the failing check, not the
// place in the list: 320 as first kDot value gives 4, while for kHue 64 in the second place does.
struct RangeCase {
    const frame::ToolProfile* profile;
    std::vector<uint16_t> values;
    unsigned code;
};

TEST(RangeChecks, FirstFailingParameterDecides) {
    // Each limit is tried at its last good value and one above it, such as 319 and 320. Rows with
    // several bad values pin the order: {5, 300, 999} gives 5 because the second value is checked
    // before the third.
    const RangeCase cases[] = {
        {kDot, {319, 199, 255}, 0}, {kDot, {320, 0, 1}, 4},   {kDot, {0, 200, 1}, 5},       {kDot, {0, 0, 256}, 6},
        {kDot, {999, 999, 999}, 4}, {kDot, {5, 300, 999}, 5}, {kHue, {255, 63, 63, 63}, 0}, {kHue, {1, 64, 0, 0}, 4},
        {kHue, {1, 0, 64, 0}, 5},   {kHue, {1, 0, 0, 64}, 6}, {kHue, {1, 99, 99, 99}, 4},
    };
    for (const RangeCase& c : cases) {
        frame::ParameterList list{};
        for (size_t i = 0; i < c.values.size(); ++i) list.values[i] = c.values[i];
        EXPECT_EQ(static_cast<unsigned>(frame::check_ranges(*c.profile, list)), c.code);
    }
}

}  // namespace
