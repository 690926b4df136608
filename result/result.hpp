// The one way a host function of the kit fails: it returns a Result, which
// is either fine or a fault's code and the text that says what went wrong.
// Only main and the verbs' entry points report a Result and choose the exit
// status from it.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace kit {

// What kind of fault a host function met, for a caller that tells them apart.
enum class Code : uint8_t {
    Ok,
    Refused,      // the input or a file is not what it must be (no adapter, no PNG, another user's file, ...)
    Unsupported,  // well made, but in a form (a file format, a kind of one) this program does not read
    System,       // a call of the system or of a library failed; its text names the error
    NoMemory,     // not memory enough for the work
};

class [[nodiscard]] Result {
  public:
    // Room for the text, as for a path and a little more.
    static constexpr size_t kTextSize = 512;

    // Fine.
    Result() = default;

    // A fault of `code`, its text made as printf makes it.
    static Result failure(Code code, const char* format, ...) __attribute__((format(printf, 2, 3))) {
        Result result;
        result.code_ = code;
        va_list list;
        va_start(list, format);
        vsnprintf(result.text_, sizeof result.text_, format, list);
        va_end(list);
        return result;
    }

    bool ok() const { return code_ == Code::Ok; }
    explicit operator bool() const { return ok(); }
    Code code() const { return code_; }
    // What went wrong; "" when fine.
    const char* text() const { return text_; }

    // Adds to the text, for a caller that knows what to do about the fault.
    Result& append(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        const size_t length = strlen(text_);
        va_list list;
        va_start(list, format);
        vsnprintf(text_ + length, sizeof text_ - length, format, list);
        va_end(list);
        return *this;
    }

  private:
    Code code_ = Code::Ok;
    char text_[kTextSize] = "";
};

}  // namespace kit
