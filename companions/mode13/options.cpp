/*
 * Walks a verb's arguments and turns problems into one-line reports on standard error. After
 * next(), the current argument can be offered to is, value_of and number_of, and to unknown() when
 * none of them claims it. The first problem sets failed_, which stops next() and makes status()
 * return kBadArguments.
 */
#include "options.hpp"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "adapter.hpp"

namespace mode13 {

namespace {

void vreport(const char* verb, const char* format, va_list list) {
    char text[1024];
    vsnprintf(text, sizeof text, format, list);
    fprintf(stderr, "MODE13 %s: %s\n", verb, text);
}

// The text of option `name` in `argument` when it has the "--name=" form.
const char* inline_value(const char* argument, const char* name) {
    // The '=' must follow the name directly: for "--scale", "--scale=3" gives "3", while
    // "--scaled=3" gives nullptr.
    const size_t length = strlen(name);
    return strncmp(argument, name, length) == 0 && argument[length] == '=' ? argument + length + 1 : nullptr;
}

bool parse_whole(const char* text, unsigned low, unsigned high, unsigned& value) {
    if (*text == '\0') return false;
    unsigned long long number = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        number = number * 10 + static_cast<unsigned>(*c - '0');
        // Checking after every digit keeps a long number from overflowing: with high = 16, "99999"
        // is refused at 99.
        if (number > high) return false;
    }
    if (number < low) return false;
    value = static_cast<unsigned>(number);
    return true;
}

}  // namespace

void report(const char* verb, const char* format, ...) {
    va_list list;
    va_start(list, format);
    vreport(verb, format, list);
    va_end(list);
}

int bad_arguments(const char* verb, const char* format, ...) {
    char text[1024];
    va_list list;
    va_start(list, format);
    vsnprintf(text, sizeof text, format, list);
    va_end(list);
    report(verb, "%s; try MODE13 %s --help", text, verb);
    return kBadArguments;
}

bool Arguments::next() {
    if (failed_ || index_ + 1 >= count_) return false;
    ++index_;
    return true;
}

bool Arguments::is(const char* name) const { return strcmp(current(), name) == 0; }

bool Arguments::value_of(const char* name, const char*& value) {
    if (const char* given = inline_value(current(), name)) {
        value = given;
        return true;
    }
    if (!is(name)) return false;
    if (index_ + 1 >= count_) {
        bad_arguments(verb_, "%s needs a value", name);
        failed_ = true;
        // True although `value` is unset, because the argument was recognised; failed_ tells the
        // two cases apart.
        return true;
    }
    // The next argument is taken whatever it looks like, even when it starts with "--".
    value = arguments_[++index_];
    return true;
}

bool Arguments::number_of(const char* name, unsigned low, unsigned high, unsigned& value) {
    const char* text = nullptr;
    if (!value_of(name, text)) return false;
    // failed_ is tested first because `text` is still null when the value was missing.
    if (failed_ || parse_whole(text, low, high, value)) return true;
    bad_arguments(verb_, "%s takes a whole number from %u to %u, not \"%s\"", name, low, high, text);
    failed_ = true;
    return true;
}

void Arguments::unknown() {
    const char* argument = current();
    // A lone "-" is reported as an unexpected argument, not as an option.
    if (argument[0] == '-' && argument[1] != '\0')
        bad_arguments(verb_, "unknown option %s", argument);
    else
        bad_arguments(verb_, "unexpected argument \"%s\"", argument);
    failed_ = true;
}

int load_adapter(const char* verb, const char* chosen, char (&path)[kPathSize], picture::Picture& picture) {
    char reason[512];
    if (!picture::adapter_path(chosen, path, sizeof path, reason, sizeof reason)) {
        report(verb, "%s", reason);
        return kAdapterUnusable;
    }
    if (!picture::load(path, picture, reason, sizeof reason)) {
        report(verb, "%s: %s", path, reason);
        return kAdapterUnusable;
    }
    return kDone;
}

int print_help(const char* help) {
    fputs(help, stdout);
    char path[4096], reason[512];
    // A missing adapter becomes part of the help text and does not change the status.
    if (adapter::resolve_path(path, sizeof path, false, reason, sizeof reason))
        printf("\nAdapter: %s\n(set MODE13_ADAPTER to use another file)\n", path);
    else
        printf("\nAdapter: none (%s)\n", reason);
    return kDone;
}

}  // namespace mode13
