// What the MODE13 verbs share: exit statuses, the reading of their
// arguments and the one-line reports on standard error.
#pragma once

#include <stddef.h>
#include <string.h>

#include <vector>

#include "encoding/visible.hpp"
#include "mode13/picture/picture.hpp"

namespace mode13 {

enum Status : int {
    kDone = 0,
    kFailed = 1,         // the output could not be made
    kBadArguments = 2,   // a bad option or value, or an input file that cannot be read; nothing was done
    kAdapterUnusable = 9,  // the adapter could not be read (the tools' status for it)
};

// Writes "MODE13 <verb>: <text>" (with no verb, "MODE13: <text>") as one
// line on standard error, with the controls of what it quotes shown
// (encoding/visible.hpp): every message of MODE13 goes through here.
void report(const char* verb, const char* format, ...) __attribute__((format(printf, 2, 3)));

// `text` with its controls shown, for a line on standard output that quotes
// it (a name), in `room`.
template <size_t N>
const char* shown(const char* text, char (&room)[N]) {
    visible::show_text(text, strlen(text), room, N);
    return room;
}

// Reports a bad argument with a pointer to the verb's help; returns
// kBadArguments.
int bad_arguments(const char* verb, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A verb's options, declared one a line, then read with getopt_long:
//
//     Options options(verb, kHelp);
//     options.number("scale", 1, 16, scale).text("adapter", chosen).flag("aspect", aspect);
//     std::vector<char*> operands;
//     if (const int status = options.read(count, arguments, 1, operands); status != kRead) return status;
//
// An option with a value may be given as "--name VALUE" or "--name=VALUE",
// and a long name may be shortened while it stays unique. --help and -h
// print the verb's help. Options and operands may come in any order; "--"
// ends the options.
class Options {
  public:
    // read() found nothing that ends the verb.
    static constexpr int kRead = -1;
    // What comes after the last operand the verb takes.
    enum class Rest {
        Refused,   // reported as an unexpected argument
        PassedOn,  // taken as operands unread, options or not (arguments for a batch file)
    };

    Options(const char* verb, const char* help) : verb_(verb), help_(help) {}

    // --NAME sets `set` to true.
    Options& flag(const char* name, bool& set);
    // --NAME sets `chosen` to `value`: one of several exclusive choices, the
    // last one given counts.
    Options& choice(const char* name, int& chosen, int value);
    // --NAME TEXT. An option that names a file (--adapter) is refused when
    // given twice, as the one not taken would be a file silently passed over.
    Options& text(const char* name, const char*& value);
    // --NAME N, a whole number from `low` to `high`.
    Options& number(const char* name, unsigned low, unsigned high, unsigned& value);

    // Reads the arguments of the verb (`arguments`[0] is its name) and puts
    // up to `most` operands into `operands`. Returns kRead to go on, or the
    // status to exit with after the help or a reported bad argument.
    int read(int count, char** arguments, size_t most, std::vector<char*>& operands, Rest rest = Rest::Refused);

  private:
    enum class Kind { Flag, Choice, Text, Number };
    struct Option {
        const char* name;
        Kind kind;
        void* target;
        unsigned low, high;  // the range of a number; a choice's value in `low`
        bool given = false;  // in this read
    };
    Options& add(Option option);
    bool take(Option& option, const char* value);
    int refuse(const char* argument, int found);
    // The value of --adapter so far; nullptr when the verb has none or it
    // was not given.
    const char* chosen_adapter() const;

    const char* verb_;
    const char* help_;
    std::vector<Option> options_;
};

using adapter::kPathSize;

// Reports for `verb` that the adapter cannot be used, as "PATH: REASON" or,
// when no path could be had (`path` empty), "REASON"; returns
// kAdapterUnusable.
int adapter_unusable(const char* verb, const char* path, const char* reason);
int adapter_unusable(const char* verb, const adapter::Drawing& drawing);

// Reads the picture of the adapter `chosen` by --adapter, or of the tools'
// adapter when that is nullptr, into `path` and `picture`. Reports a failure
// for `verb` and returns kAdapterUnusable; otherwise kDone.
int load_adapter(const char* verb, const char* chosen, char (&path)[kPathSize], picture::Picture& picture);

// Prints a verb's help text (or MODE13's own when `verb` is nullptr) and
// the adapter it would use: `chosen` by --adapter, or the one that
// MODE13_ADAPTER names, or the tools' own. kFailed, reported, when standard
// output cannot take it.
int print_help(const char* help, const char* verb = nullptr, const char* chosen = nullptr);

}  // namespace mode13
