// What the MODE13 verbs share: exit statuses, the reading of their
// arguments and the one-line reports on standard error.
#pragma once

#include <stddef.h>

#include "picture.hpp"

namespace mode13 {

enum Status : int {
    kDone = 0,
    kFailed = 1,         // the output could not be made
    kBadArguments = 2,   // a bad option or value; nothing was done
    kAdapterUnusable = 9,  // the adapter could not be read (the tools' status for it)
};

// Writes "MODE13 <verb>: <text>" as one line on standard error.
void report(const char* verb, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Reports a bad argument with a pointer to the verb's help; returns
// kBadArguments.
int bad_arguments(const char* verb, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Walks the arguments behind the verb. An option with a value may be given
// as "--name VALUE" or "--name=VALUE".
class Arguments {
  public:
    Arguments(const char* verb, int count, char** arguments) : verb_(verb), count_(count), arguments_(arguments) {}

    // Moves to the next argument; false when none is left or an earlier
    // step failed.
    bool next();
    const char* current() const { return arguments_[index_]; }
    bool is(const char* name) const;
    // True when the current argument is option `name`, which then takes its
    // value into `value`. A missing value is reported and ends the walk.
    bool value_of(const char* name, const char*& value);
    // As value_of, for a whole number from `low` to `high`; any other value
    // is reported and ends the walk.
    bool number_of(const char* name, unsigned low, unsigned high, unsigned& value);
    // Reports the current argument as unknown and ends the walk.
    void unknown();
    // kBadArguments after a reported problem, otherwise kDone.
    int status() const { return failed_ ? kBadArguments : kDone; }

  private:
    const char* verb_;
    int count_;
    char** arguments_;
    int index_ = -1;
    bool failed_ = false;
};

constexpr size_t kPathSize = 4096;

// Reads the picture of the adapter `chosen` by --adapter, or of the tools'
// adapter when that is nullptr, into `path` and `picture`. Reports a failure
// for `verb` and returns kAdapterUnusable; otherwise kDone.
int load_adapter(const char* verb, const char* chosen, char (&path)[kPathSize], picture::Picture& picture);

// Prints a verb's help text and where its adapter is.
int print_help(const char* help);

}  // namespace mode13
