/*
 * Turns the error code of a refused command tail into one line of text on standard error.
 * explain_mistake asks explains_mistakes first, then has explain fill a stack buffer. explain
 * takes the program and parameter names from the usage screen through syntax_of; a range error is
 * worded from the range check that failed, while other codes go to explain_parse, which scans the
 * raw tail again for something to name. Every piece is appended through Line, which cuts text
 * rather than overrun the buffer.
 */
#include "explain.hpp"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "encoding/cp437.hpp"
#include "read_parameters.hpp"
#include "texts.hpp"

namespace frame {

namespace {

// A line built in the caller's buffer; what does not fit is cut.
class Line {
  public:
    Line(char* text, size_t size) : text_(text), size_(size) { text_[0] = '\0'; }
    void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list arguments;
        va_start(arguments, format);
        const int written = vsnprintf(text_ + length_, size_ - length_, format, arguments);
        va_end(arguments);
        // vsnprintf returns the length the uncut text would have had, so a cut piece counts only
        // as the room left: with 10 characters free, a piece of 15 adds 10.
        if (written > 0) length_ += static_cast<size_t>(written) < room() ? static_cast<size_t>(written) : room();
    }
    // Code page 437 text, as UTF-8.
    void add_cp437(const char* bytes, size_t count) {
        // to_utf8 writes up to 3 bytes and no NUL, so stopping at 4 free characters keeps a
        // character whole and leaves room for the NUL.
        for (size_t i = 0; i < count && room() > 4; ++i)
            length_ += cp437::to_utf8(static_cast<uint8_t>(bytes[i]), text_ + length_);
        text_[length_] = '\0';
    }
    size_t finish() {
        // A full buffer gives up its last character for the newline. The buffer needs at least 2
        // bytes, or the length would wrap below zero here.
        if (room() == 0) --length_;
        text_[length_++] = '\n';
        text_[length_] = '\0';
        return length_;
    }

  private:
    size_t room() const { return size_ - 1 - length_; }  // characters that still fit before the NUL
    char* text_;
    size_t size_;
    size_t length_ = 0;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The name of parameter `index` in the SYNTAX row's list.
void add_name(Line& line, const Syntax& syntax, unsigned index) {
    const char* start = syntax.parameters;
    const char* const end = syntax.parameters + syntax.parameters_length;
    // Passes `index` commas: in "X,Y,R" index 1 stops at Y. A list with too few names leaves an
    // empty name.
    for (; index > 0 && start < end; ++start)
        if (*start == ',') --index;
    const char* stop = start;
    while (stop < end && *stop != ',') ++stop;
    line.add_cp437(start, static_cast<size_t>(stop - start));
}

void add_names(Line& line, const Syntax& syntax) {
    line.add(" (");
    line.add_cp437(syntax.parameters, syntax.parameters_length);
    line.add(")");
}

// The highest value parameter `index` takes: its range check's limit, or
// what its number form and width hold.
unsigned highest_of(const ToolProfile& profile, unsigned index) {
    for (unsigned i = 0; i < profile.range_check_count; ++i)
        if (profile.range_checks[i].parameter == index) return profile.range_checks[i].limit;
    // Tested before the width: a two-digit number stored in 8 bits ends at 99, not 255.
    if (profile.forms[index].form == NumberForm::TwoDigit) return 99;
    return profile.forms[index].width == StoredWidth::Bits8 ? 255 : 999;
}

// What one field between commas is wrong in, as the parse reads it; false
// when it is a number the parse takes.
bool explain_field(const ToolProfile& profile, const Syntax& syntax, unsigned index, const char* field, size_t length,
                   Line& line) {
    const unsigned highest = highest_of(profile, index);
    const size_t digits = profile.forms[index].form == NumberForm::TwoDigit ? 2 : 3;
    bool number = length > 0;
    bool printable = true;  // so that it may stand quoted: no control sequence reaches a terminal
    unsigned long value = 0;
    for (size_t i = 0; i < length; ++i) {
        number = number && is_digit(field[i]);
        printable = printable && field[i] > 0x20 && field[i] < 0x7F;
        // The value stops growing once above 999, so a long run of digits cannot overflow: 70000
        // stays at 7000.
        if (number && value <= 999)
            value = value * 10 + static_cast<unsigned>(field[i] - '0');  // enough to exceed any limit
    }
    // Only the form is judged: 300 in a three-digit field passes even where the highest is 255.
    // Nothing is added before this point, so the caller can go on to the next field.
    if (number && length <= digits) return false;
    add_name(line, syntax, index);
    if (length == 0)
        line.add(" is missing");
    else if (!number && printable && length <= 20)
        line.add(" is \"%.*s\", not a number", static_cast<int>(length), field);
    else if (!number)
        line.add(" is not a number");
    else if (value > highest && length <= 20)
        line.add(" is %.*s", static_cast<int>(length), field);  // as written, leading zeros and all
    else if (value > highest)
        line.add(" is %.*s...", 20, field);
    else {
        // Left for a value in range but written too long: 0005 in a three-digit field has 4
        // digits. The range is already in this text, hence the early return.
        line.add(" has %zu digits; it takes at most %zu (0 to %u)", length, digits, highest);
        return true;
    }
    line.add("; it takes 0 to %u", highest);
    return true;
}

// The mistake in a tail that the parse refused (`code` 1, 2 or 3).
void explain_parse(const ToolProfile& profile, const Syntax& syntax, const char* text, size_t length, ErrorCode code,
                   Line& line) {
    const unsigned wanted = profile.parameter_count;
    // A sign counts as an option only at the start or after a blank: "-5,10" ends here, while
    // "10,-5" reaches explain_field. Running before the blank test, it answers "5 /x" with the
    // option.
    for (size_t i = 0; i < length; ++i)
        if ((i == 0 || is_blank(text[i - 1])) && (text[i] == '-' || text[i] == '/')) {
            line.add("options are not taken; the adapter is chosen by MODE13_ADAPTER");
            return;
        }
    for (size_t i = 0; i < length; ++i)
        if (is_blank(text[i])) {
            line.add("blanks are not taken; the numbers are separated by commas alone");
            return;
        }
    // Must precede the field loop, which would take an empty tail for one empty field and call the
    // first parameter missing.
    if (length == 0) {
        line.add("no numbers given; it takes %u", wanted);
        add_names(line, syntax);
        return;
    }
    unsigned given = 0;
    // Going on to i == length lets the end of the text close the last field. "10,,5" has an empty
    // second field, reported as missing; fields beyond `wanted` are only counted.
    for (size_t start = 0, i = 0; i <= length; ++i) {
        if (i < length && text[i] != ',') continue;
        if (given < wanted && explain_field(profile, syntax, given, text + start, i - start, line)) return;
        ++given;
        start = i + 1;
    }
    if (given < wanted) {
        line.add("%u of %u numbers given", given, wanted);
        add_names(line, syntax);
    } else if (given > wanted) {
        line.add("%u numbers given; it takes %u", given, wanted);
        add_names(line, syntax);
    } else if (code == ErrorCode::TooFewParameters) {
        // The profile's tail lengths include the first character, which the parse passes over,
        // hence one less.
        line.add("the numbers are shorter than it takes (%u characters at least)", profile.shortest_tail - 1u);
    } else if (code == ErrorCode::TooManyParameters) {
        line.add("the numbers are longer than it takes (%u characters at most)", profile.longest_tail - 1u);
    } else {
        line.add("a number is not where it is expected");
    }
}

}  // namespace

Syntax syntax_of(const ToolProfile& profile) {
    constexpr char kSyntax[] = "SYNTAX:";
    Syntax syntax{"", 0, "", 0};
    const char* at = profile.usage_screen;
    while (*at != kTextEnd && strncmp(at, kSyntax, sizeof kSyntax - 1) != 0) ++at;
    if (*at == kTextEnd) return syntax;
    at += sizeof kSyntax - 1;
    while (is_blank(*at)) ++at;
    syntax.program = at;
    while (*at != kTextEnd && !is_blank(*at) && *at != '.') ++at;
    syntax.program_length = static_cast<size_t>(at - syntax.program);
    while (*at != kTextEnd && !is_blank(*at)) ++at;
    while (is_blank(*at)) ++at;
    syntax.parameters = at;
    while (*at != kTextEnd && !is_blank(*at)) ++at;
    syntax.parameters_length = static_cast<size_t>(at - syntax.parameters);
    return syntax;
}

size_t explain(const ToolProfile& profile, const platform::CommandTail& tail, ErrorCode code, char* text, size_t size) {
    const Syntax syntax = syntax_of(profile);
    Line line(text, size);
    line.add_cp437(syntax.program, syntax.program_length);
    line.add(": ");
    // Range codes follow the order of range_checks: FirstRangeError + 2 means range_checks[2].
    if (static_cast<unsigned>(code) >= static_cast<unsigned>(ErrorCode::FirstRangeError)) {
        // The parse took every number: the range check that failed says which.
        const RangeCheck& check =
            profile.range_checks[static_cast<unsigned>(code) - static_cast<unsigned>(ErrorCode::FirstRangeError)];
        add_name(line, syntax, check.parameter);
        line.add(" is %u; it takes 0 to %u", parse_tail(profile, tail).parameters.values[check.parameter], check.limit);
    } else {
        // The first character is passed over, as the parse passes it over.
        const size_t length = tail.length > 0 ? tail.length - 1u : 0u;
        explain_parse(profile, syntax, reinterpret_cast<const char*>(tail.text) + 1, length, code, line);
    }
    return line.finish();
}

// MODE13_EXPLAIN set to "0" or "1" decides; with any other value, or none, standard error must be
// a terminal.
bool explains_mistakes() {
    const char* asked = getenv("MODE13_EXPLAIN");
    if (asked && strcmp(asked, "0") == 0) return false;
    return (asked && strcmp(asked, "1") == 0) || isatty(STDERR_FILENO);
}

void explain_mistake(const ToolProfile& profile, ErrorCode code) {
    if (!explains_mistakes()) return;
    char line[256];
    const size_t length = explain(profile, platform::locate_command_tail(), code, line, sizeof line);
    // One write, so that the line stays whole beside other writers.
    if (write(STDERR_FILENO, line, length) < 0) return;
}

}  // namespace frame
