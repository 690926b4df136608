// What the MODE13 verbs share: exit statuses, the reading of their
// arguments and the one-line reports on standard error.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <span>
#include <string>
#include <vector>

#include "encoding/visible.hpp"
#include "mode13/picture/picture.hpp"

namespace mode13 {

enum Status : int {
    kDone = 0,
    kFailed = 1,           // the output could not be made
    kBadArguments = 2,     // a bad option or value, or an input file that cannot be read; nothing was done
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

// How an option is read.
enum class OptionKind : uint8_t {
    Flag,     // --NAME sets a bool
    Choice,   // --NAME sets an int to the row's `low`: one of several exclusive choices, the last one counts
    Text,     // --NAME TEXT
    Number,   // --NAME N, a whole number from `low` to `high`
    Adapter,  // --NAME FILE, the adapter file: refused when given twice (the one not taken would be passed over
              // silently), read behind --help too, so that the help names the adapter the verb would use
};

// Where an option stands in the verb's usage line.
enum class InUsage : uint8_t { Optional, Required, No };

// One option of a verb: how it is read and how its help shows it. A verb's
// options are one constexpr table of these, from which the option reading,
// the usage line and the option list of its help are made.
struct OptionRow {
    const char* name;  // the long name, without "--"
    OptionKind kind;
    const char* value;   // the value's name in the help ("N"), joined without a blank when it begins with "=";
                         // nullptr for none
    unsigned low, high;  // a number's range; a choice's value in `low`
    const char* help;    // its lines in the option list, '\n' between; nullptr for a spelling that another row's
                         // line names (--colors beside --colours), left out of the help
    InUsage in_usage = InUsage::Optional;
    const char* label = nullptr;  // the option list's left column, when not "--NAME VALUE"
};

// The adapter option that every verb has, once, with the help line of a
// verb that only reads the adapter; adapter_option gives it another line.
constexpr OptionRow kAdapterOption = {
    "adapter", OptionKind::Adapter, "ADAPTER", 0, 0, "read this adapter file instead of the tools' one"};
constexpr OptionRow adapter_option(const char* help) {
    OptionRow row = kAdapterOption;
    row.help = help;
    return row;
}

// Whether `argument` is the option of `row`, "--NAME", spelled whole.
bool is_option(const char* argument, const OptionRow& row);
// The value in `argument` when it is "--NAME=VALUE" of `row`; nullptr otherwise.
const char* joined_value(const char* argument, const OptionRow& row);

// `lead` ("usage: " or blanks under it), "MODE13 ", `verb` and the words of
// `before`, the options of `rows` that the usage line shows and the words
// of `after`, wrapped to lines of at most 79 characters under the first
// word after the verb; ends in a newline.
std::string usage_line(const char* lead, const char* verb, std::span<const OptionRow> rows, const char* before,
                       const char* after);
// The option list of `rows`: "  --NAME VALUE" and the help beside it in
// the 21st column, or below it when the name is too long.
std::string option_list(std::span<const OptionRow> rows);

// A verb's options, read with getopt_long as its table `rows` says. The
// verb binds each row, in the table's order, to the variable it sets (bool
// for a flag, int for a choice, unsigned for a number, const char* for a
// text or the adapter); rows that set the same variable share it:
//
//     Options options(verb, kOptions, help);
//     options.bind(scale, aspect, chosen);
//     std::vector<char*> operands;
//     if (const int status = options.read(count, arguments, 1, operands); status != kRead) return status;
//
// An option with a value may be given as "--name VALUE" or "--name=VALUE",
// and a long name may be shortened while it stays unique. --help and -h
// print the verb's help, which `help` makes. Options and operands may come
// in any order; "--" ends the options.
class Options {
  public:
    // read() found nothing that ends the verb.
    static constexpr int kRead = -1;
    // What comes after the last operand the verb takes.
    enum class Rest {
        Refused,   // reported as an unexpected argument
        PassedOn,  // taken as operands unread, options or not (arguments for a batch file)
    };

    Options(const char* verb, std::span<const OptionRow> rows, std::string (*help)())
        : verb_(verb), rows_(rows), help_(help) {}

    // Binds the next rows of the table to `targets`, in order.
    template <typename... Targets>
    Options& bind(Targets&... targets) {
        (bind_next(targets), ...);
        return *this;
    }

    // Reads the arguments of the verb (`arguments`[0] is its name) and puts
    // up to `most` operands into `operands`. Returns kRead to go on, or the
    // status to exit with after the help or a reported bad argument.
    int read(int count, char** arguments, size_t most, std::vector<char*>& operands, Rest rest = Rest::Refused);

  private:
    struct Option {
        const OptionRow* row;
        void* target;
        bool given = false;  // in this read
    };
    void bind_next(bool& target) { bind_row(&target, OptionKind::Flag, OptionKind::Flag); }
    void bind_next(int& target) { bind_row(&target, OptionKind::Choice, OptionKind::Choice); }
    void bind_next(unsigned& target) { bind_row(&target, OptionKind::Number, OptionKind::Number); }
    void bind_next(const char*& target) { bind_row(&target, OptionKind::Text, OptionKind::Adapter); }
    // Binds the next row, which must be of kind `kind` or `other`.
    void bind_row(void* target, OptionKind kind, OptionKind other);
    bool take(Option& option, const char* value);
    int refuse(const char* argument, int found);
    // The value of the adapter option so far; nullptr when the verb has
    // none or it was not given.
    const char* chosen_adapter() const;

    const char* verb_;
    std::span<const OptionRow> rows_;
    std::string (*help_)();
    std::vector<Option> options_;
};

using adapter::kPathSize;

// Reports for `verb` that the adapter cannot be used, as "PATH: TEXT" or,
// when no path could be had (`path` empty), "TEXT"; returns
// kAdapterUnusable.
int adapter_unusable(const char* verb, const char* path, const kit::Result& failure);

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
