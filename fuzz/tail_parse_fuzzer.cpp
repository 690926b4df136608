// libFuzzer target for the tail parse of every tool's profile.
//
// Input: the first byte is the tail's length byte, the next ones are the
// tail's text; text positions the input does not reach read as CR, as the
// host lays out a tail. Each input is parsed with all five profiles, and a
// rule broken aborts the run:
//   - the parse ends with 0 to 3, and the range checks after a parse of 0
//     with 0 or one of that tool's own range errors, the first failing
//     check deciding; every range error has its message;
//   - errors 1 and 2 follow from the length alone, before anything else;
//   - the length byte plays no further part: within the window another
//     length gives the same result;
//   - a success leaves every value within its number form and stored width,
//     and nothing behind the tool's values;
//   - the parse reads nothing behind the tool's longest complete tail (at
//     most 20 characters): the text ends there at a page that cannot be
//     read, so a read beyond it faults.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "frame/messages.hpp"
#include "frame/read_parameters.hpp"
#include "tests/support/tools.hpp"  // the five tools by name

namespace {

using frame::ErrorCode;
using frame::NumberForm;
using frame::ToolProfile;

using Tool = tools::Tool;

constexpr unsigned kMostReadable = 20;

void require(bool rule_kept, const Tool& tool, const char* rule) {
    if (rule_kept) return;
    fprintf(stderr, "%s: broken rule: %s\n", tool.name, rule);
    abort();
}

unsigned digits_of(NumberForm form) { return form == NumberForm::ThreeDigit ? 3 : 2; }

// The leading blank plus every value at its widest and the commas between.
unsigned longest_complete_tail(const ToolProfile& profile) {
    unsigned length = 0;
    for (unsigned i = 0; i < profile.parameter_count; ++i) length += digits_of(profile.forms[i].form) + 1;
    return length;
}

unsigned largest_value(const frame::ParameterForm& form) {
    const unsigned widest = form.form == NumberForm::ThreeDigit ? 999 : 99;
    return form.width == frame::StoredWidth::Bits8 && widest > 255 ? 255 : widest;
}

bool same(const frame::ParseResult& a, const frame::ParseResult& b) {
    return a.code == b.code && memcmp(a.parameters.values, b.parameters.values, sizeof a.parameters.values) == 0;
}

// Two pages, the second unreadable. A tail placed with guarded_tail(L) has
// text[0] to text[L - 1] readable and text[L] on the unreadable page.
uint8_t* guard_pages() {
    static uint8_t* pages = [] {
        const long page = sysconf(_SC_PAGESIZE);
        void* p = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED || mprotect(static_cast<uint8_t*>(p) + page, page, PROT_NONE) != 0) abort();
        return static_cast<uint8_t*>(p) + page;
    }();
    return pages;
}

platform::CommandTail& guarded_tail(unsigned readable) {
    return *reinterpret_cast<platform::CommandTail*>(guard_pages() - readable - offsetof(platform::CommandTail, text));
}

void check(const Tool& tool, const uint8_t* data, size_t size) {
    const ToolProfile& profile = *tool.profile;
    const unsigned readable = longest_complete_tail(profile);
    require(readable <= kMostReadable, tool, "the longest complete tail fits in 20 characters");

    platform::CommandTail& tail = guarded_tail(readable);
    tail.length = data[0];
    for (unsigned i = 0; i < readable; ++i) tail.text[i] = 1 + i < size ? data[1 + i] : platform::kCarriageReturn;

    const frame::ParseResult result = frame::parse_tail(profile, tail);
    const unsigned code = static_cast<unsigned>(result.code);
    require(code <= 3, tool, "the parse ends with 0 to 3");

    const bool too_short = tail.length < profile.shortest_tail;
    const bool too_long = tail.length > profile.longest_tail;
    require((result.code == ErrorCode::TooFewParameters) == too_short, tool, "error 1 exactly when too short");
    require((result.code == ErrorCode::TooManyParameters) == too_long, tool, "error 2 exactly when too long");
    if (too_short || too_long) return;

    const uint8_t length = tail.length;
    const uint8_t window_ends[2] = {profile.shortest_tail, profile.longest_tail};
    for (uint8_t other : window_ends) {
        tail.length = other;
        require(same(frame::parse_tail(profile, tail), result), tool, "within the window the length plays no part");
    }
    tail.length = length;

    if (result.code != ErrorCode::Success) {
        require(result.code == ErrorCode::NotADigit, tool, "inside the window only error 3 is left");
        return;
    }
    for (unsigned i = 0; i < frame::kMaxParameters; ++i) {
        const unsigned value = result.parameters.values[i];
        if (i < profile.parameter_count)
            require(value <= largest_value(profile.forms[i]), tool, "each value within its form and width");
        else
            require(value == 0, tool, "nothing stored behind the tool's values");
    }

    const ErrorCode range = frame::check_ranges(profile, result.parameters);
    const unsigned first = static_cast<unsigned>(ErrorCode::FirstRangeError);
    const unsigned status = static_cast<unsigned>(range);
    require(range == ErrorCode::Success || (status >= first && status < first + profile.range_check_count), tool,
            "the range checks end with 0 or one of the tool's range errors");
    const unsigned failed = range == ErrorCode::Success ? profile.range_check_count : status - first;
    for (unsigned k = 0; k < profile.range_check_count; ++k) {
        const frame::RangeCheck& c = profile.range_checks[k];
        const bool above = result.parameters.values[c.parameter] > c.limit;
        require(k < failed ? !above : (k == failed ? above : true), tool, "the first value above its limit decides");
    }
    if (range != ErrorCode::Success) {
        const char* message = frame::message_of(profile, range);
        require(message != nullptr && memchr(message, '$', 200) != nullptr, tool, "the range error has a message");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    for (const Tool& tool : tools::kTools) check(tool, data, size);
    return 0;
}
