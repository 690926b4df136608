// The types through which each program configures the tool frame.
#pragma once

#include <stdint.h>

namespace frame {

// The exit status of a run; from 1 up also the number of the message that
// the error exit writes. The programs' range errors follow from 4 on.
enum class ErrorCode : uint8_t {
    Success = 0,
    TooFewParameters = 1,
    TooManyParameters = 2,
    NotADigit = 3,
    FirstRangeError = 4,
};

constexpr unsigned kMaxParameters = 5;

// The values read from the command tail, in command-line order. A value
// stored at 8 bits holds the low 8 bits of what was read.
struct ParameterList {
    uint16_t values[kMaxParameters];
};

enum class NumberForm : uint8_t {
    ThreeDigit,  // one to three digits, 0 to 999
    TwoDigit,    // one or two digits, 0 to 99
};

enum class StoredWidth : uint8_t { Bits16, Bits8 };

struct ParameterForm {
    NumberForm form;
    StoredWidth width;
};

inline constexpr ParameterForm kThreeDigits16 = {NumberForm::ThreeDigit, StoredWidth::Bits16};
inline constexpr ParameterForm kThreeDigits8 = {NumberForm::ThreeDigit, StoredWidth::Bits8};
inline constexpr ParameterForm kTwoDigits8 = {NumberForm::TwoDigit, StoredWidth::Bits8};

// One range test: the value at `parameter` must be at most `limit`. A
// program's tests run in table order; test i fails with error 4 + i.
struct RangeCheck {
    uint8_t parameter;
    uint16_t limit;
    const char* message;  // "$"-terminated code page 437
};

// The constant record of one program.
struct ToolProfile {
    uint8_t parameter_count;
    uint8_t shortest_tail;  // shortest accepted tail length
    uint8_t longest_tail;   // longest accepted tail length
    ParameterForm forms[kMaxParameters];
    const char* usage_screen;  // "$"-terminated code page 437
    uint8_t range_check_count;
    RangeCheck range_checks[kMaxParameters];
};

}  // namespace frame
