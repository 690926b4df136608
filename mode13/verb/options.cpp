/*
 * Reads a verb's command line by its table of options and writes the messages and help that go
 * with it. A verb first binds one variable to each row, in the table's order; read() then turns
 * the rows into a getopt_long table, stores values through take() and gathers operands. Problems
 * are told on stderr through report() and come back as exit codes, so a caller can return them as
 * they are. The usage line and option list are made from the same rows, which keeps help and
 * parsing in step.
 */
#include "mode13/verb/options.hpp"

#include <errno.h>
#include <getopt.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "encoding/visible.hpp"
#include "platform/host/adapter.hpp"

namespace mode13 {

namespace {

// Every message of a verb: what it quotes (a line, a name, a file's) is
// shown with its controls visible.
void vreport(const char* verb, const char* format, va_list list) {
    // The second buffer has room for every byte of the first in its longest shown form. A message
    // longer than 1023 bytes is cut by vsnprintf, not overrun.
    char text[1024], room[sizeof text * visible::kShownByte];
    vsnprintf(text, sizeof text, format, list);
    if (verb)
        fprintf(stderr, "MODE13 %s: %s\n", verb, shown(text, room));
    else
        fprintf(stderr, "MODE13: %s\n", shown(text, room));
}

// Takes decimal digits alone, so "+5", " 5" and "0x5" are refused, as is an empty text. `value` is
// written only on success.
bool parse_whole(const char* text, unsigned low, unsigned high, unsigned& value) {
    if (*text == '\0') return false;
    unsigned long long number = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        number = number * 10 + static_cast<unsigned>(*c - '0');
        // Tested after each digit, which keeps `number` at or below `high` before the next
        // multiplication, so no length of input can overflow it. With high 100, "250" passes 2 and
        // 25 and is refused at 250.
        if (number > high) return false;
    }
    if (number < low) return false;
    value = static_cast<unsigned>(number);
    return true;
}

}  // namespace

// A null `verb` gives a message that starts with MODE13 alone.
void report(const char* verb, const char* format, ...) {
    va_list list;
    va_start(list, format);
    vreport(verb, format, list);
    va_end(list);
}

// Returns kBadArguments so that a caller can report and return in one statement. `verb` must not
// be null here, as the hint prints it.
int bad_arguments(const char* verb, const char* format, ...) {
    char text[1024];
    va_list list;
    va_start(list, format);
    vsnprintf(text, sizeof text, format, list);
    va_end(list);
    // The finished text goes in through %s, so a percent sign quoted from the command line is not
    // read as a format again.
    report(verb, "%s; try MODE13 %s --help", text, verb);
    return kBadArguments;
}

// Needs the name in full: unlike read(), it takes neither a shortened name nor one with "=VALUE"
// behind it.
bool is_option(const char* argument, const OptionRow& row) {
    return strncmp(argument, "--", 2) == 0 && strcmp(argument + 2, row.name) == 0;
}

// For "--scale=3" and the row "scale", length is 5, the "=" stands at index 7 and the result
// points at "3". "--scale=" gives an empty string, which is a value, while nullptr means another
// option or none joined.
const char* joined_value(const char* argument, const OptionRow& row) {
    const size_t length = strlen(row.name);
    if (strncmp(argument, "--", 2) != 0 || strncmp(argument + 2, row.name, length) != 0 || argument[2 + length] != '=')
        return nullptr;
    return argument + 3 + length;
}

namespace {

// "--NAME VALUE" as the help shows an option, or "--NAME=VALUE".
std::string spelled(const OptionRow& row) {
    std::string text = std::string("--") + row.name;
    // A flag has no value text. One that begins with "=" already carries its separator and gets no
    // space.
    if (row.value) text += std::string(*row.value == '=' ? "" : " ") + row.value;
    return text;
}

// The usage line's last column, and the option list's column of help.
constexpr size_t kLineWidth = 79;
constexpr size_t kHelpColumn = 21;

}  // namespace

// Gathers the words first and wraps them afterwards. `before` and `after` are split at spaces and
// may break anywhere between words, while an option with its value and brackets is one word and
// stays on one line.
std::string usage_line(const char* lead, const char* verb, std::span<const OptionRow> rows, const char* before,
                       const char* after) {
    std::vector<std::string> words;
    auto add_words = [&](const char* text) {
        for (const char* word = text; *word;) {
            const size_t length = strcspn(word, " ");
            if (length) words.emplace_back(word, length);
            // Also steps over leading or repeated spaces: there length is 0 and only the spaces
            // are skipped.
            word += length + strspn(word + length, " ");
        }
    };
    add_words(before);
    for (const OptionRow& row : rows) {
        // (Appended, not "[" + ...: gcc 12 warns wrongly of an overlap in the other.)
        if (row.in_usage == InUsage::Optional) words.push_back(std::string("[").append(spelled(row)).append("]"));
        if (row.in_usage == InUsage::Required) words.push_back(spelled(row));
    }
    add_words(after);
    std::string line = std::string(lead) + "MODE13 " + verb;
    // Further lines align with the first word behind the verb. With lead "Usage: " and verb "run"
    // the line is 17 long and indent is 18; a new line starts with 17 spaces and the space before
    // its word makes the 18.
    const size_t indent = line.size() + 1;
    std::string text;
    bool first_on_line = true;
    for (const std::string& word : words) {
        // The very first word is never moved down, however long, so the verb does not stand alone
        // on its line.
        if (!first_on_line && line.size() + 1 + word.size() > kLineWidth) {
            text += line + "\n";
            line = std::string(indent - 1, ' ');
        }
        line += " " + word;
        first_on_line = false;
    }
    return text + line + "\n";
}

std::string option_list(std::span<const OptionRow> rows) {
    std::string text;
    for (const OptionRow& row : rows) {
        // A row without help text is still read as an option but is not listed.
        if (!row.help) continue;
        std::string line = "  " + (row.label ? std::string(row.label) : spelled(row));
        // Leaves at least two spaces before the help: an option of 19 characters shares its line
        // with it, one of 20 gets a line of its own.
        if (line.size() + 2 > kHelpColumn) {
            text += line + "\n";
            line.clear();
        }
        for (const char* help = row.help; *help;) {
            const size_t length = strcspn(help, "\n");
            line.resize(kHelpColumn, ' ');
            text += line.append(help, length) + "\n";
            line.clear();
            // Steps over the newline if there is one, and otherwise stops at the terminator.
            help += length + (help[length] == '\n');
        }
    }
    return text;
}

// Binds the next row in order, so calls must follow the table. `other` is a second kind that the
// same type of variable can hold. Only pointers are stored, so the bound variable has to live
// until read() is done.
void Options::bind_row(void* target, OptionKind kind, OptionKind other) {
    // A table and its binding that disagree are the verb's own mistake, found by any run of it.
    const size_t next = options_.size();
    // The size is compared first, so no row past the end is looked at.
    if (next == rows_.size() || (rows_[next].kind != kind && rows_[next].kind != other)) {
        fprintf(stderr, "MODE13 %s: option %zu is bound to the wrong kind of value\n", verb_, next);
        abort();
    }
    options_.push_back({&rows_[next], target});
}

// The casts rely on bind_row() having matched kind and variable. For Flag and Choice `value` is
// unused; a Choice stores its row's `low`, which lets several options set one variable. When Text,
// Number or Choice is repeated, the last one wins.
bool Options::take(Option& option, const char* value) {
    const bool again = option.given;
    option.given = true;
    const OptionRow& row = *option.row;
    switch (row.kind) {
        case OptionKind::Flag: *static_cast<bool*>(option.target) = true; return true;
        case OptionKind::Choice: *static_cast<int*>(option.target) = static_cast<int>(row.low); return true;
        case OptionKind::Adapter:
            // The target holds the earlier value at this point, so both can be quoted.
            if (again) {
                bad_arguments(verb_, "--%s is given twice (\"%s\" and \"%s\"); it names one file", row.name,
                              *static_cast<const char**>(option.target), value);
                return false;
            }
            [[fallthrough]];
        case OptionKind::Text: *static_cast<const char**>(option.target) = value; return true;
        case OptionKind::Number:
            if (parse_whole(value, row.low, row.high, *static_cast<unsigned*>(option.target))) return true;
            bad_arguments(verb_, "--%s takes a whole number from %u to %u, not \"%s\"", row.name, row.low, row.high,
                          value);
            return false;
    }
    return false;
}

namespace {

// getopt_long's code for option `index` of a verb; codes below it are
// getopt's own and the short options'.
constexpr int kFirstOption = 256;

}  // namespace

// Names the problem getopt_long found (`found` is ':' or '?') in `argument`.
int Options::refuse(const char* argument, int found) {
    // Only long options take values here, so a missing value leaves one of the codes from
    // kFirstOption up in optopt, and the subtraction gives a valid index.
    if (found == ':') return bad_arguments(verb_, "--%s needs a value", options_[optopt - kFirstOption].row->name);
    if (optopt >= kFirstOption)
        return bad_arguments(verb_, "--%s takes no value", options_[optopt - kFirstOption].row->name);
    if (strncmp(argument, "--", 2) == 0) {
        // A shortened name that fits more than one option.
        const char* name = argument + 2;
        // Stops before "=", so that "--sc=3" is compared by "sc" alone.
        const size_t length = strcspn(name, "=");
        std::string fits;
        auto check = [&](const char* option) {
            if (strncmp(option, name, length) == 0) fits += std::string(fits.empty() ? "" : ", ") + "--" + option;
        };
        for (const Option& option : options_) check(option.row->name);
        // Not among options_, as read() adds it to the table by itself.
        check("help");
        // A comma means at least two names fit. With one or none the argument is reported below as
        // unknown.
        if (fits.find(',') != std::string::npos)
            return bad_arguments(verb_, "option --%.*s is ambiguous (%s)", static_cast<int>(length), name,
                                 fits.c_str());
    }
    return bad_arguments(verb_, "unknown option %s", argument);
}

// Gives kRead when the verb may go on; any other result is the exit code to return, with the
// message or help already printed. Every row must be bound beforehand.
int Options::read(int count, char** arguments, size_t most, std::vector<char*>& operands, Rest rest) {
    // Options that set the same thing to the same value (--colour, --color;
    // --colours, --colors) share a code, so that a shortened name fitting both is no ambiguity.
    if (options_.size() != rows_.size()) {
        fprintf(stderr, "MODE13 %s: %zu of %zu options bound\n", verb_, options_.size(), rows_.size());
        abort();
    }
    std::vector<option> table;
    for (size_t i = 0; i < options_.size(); ++i) {
        const Option& o = options_[i];
        const OptionKind kind = o.row->kind;
        // Two spellings of one setting at index 0 and 1 both get 256, so either leads to
        // options_[0], which has the same target.
        int code = kFirstOption + static_cast<int>(i);
        for (size_t j = 0; j < i; ++j)
            if (options_[j].row->kind == kind && options_[j].target == o.target &&
                (kind == OptionKind::Text || (kind == OptionKind::Choice && options_[j].row->low == o.row->low)))
                code = kFirstOption + static_cast<int>(j);
        const bool valued = kind == OptionKind::Text || kind == OptionKind::Number || kind == OptionKind::Adapter;
        table.push_back({o.row->name, valued ? required_argument : no_argument, nullptr, code});
    }
    table.push_back({"help", no_argument, nullptr, 'h'});
    // getopt_long finds the table's end by this all-zero row.
    table.push_back({});

    operands.clear();
    bool passing_on = false, help = false;
    auto take_operand = [&](char* word) {
        if (passing_on) {
            operands.push_back(word);
            return true;
        }
        if (operands.size() == most) {
            bad_arguments(verb_, "unexpected argument \"%s\"", word);
            return false;
        }
        operands.push_back(word);
        // With most 1 and Rest::PassedOn, the first operand ends option reading, and whatever
        // follows it, options included, is added without a limit.
        passing_on = rest == Rest::PassedOn && operands.size() == most;
        return true;
    };

    // "-": operands come back in order as code 1, nothing is reordered and
    // POSIXLY_CORRECT changes nothing; ":": a missing value is told apart.
    // optind = 0 makes GNU getopt start afresh; opterr = 0 keeps it quiet,
    // every problem is reported here.
    optind = 0;
    opterr = 0;
    while (!passing_on) {
        // Remembers which word getopt is about to read, since optind has moved on by the time
        // refuse() needs it. The 0 set above stands for a start at word 1.
        const int at = optind ? optind : 1;
        const int found = getopt_long(count, arguments, "-:h", table.data(), nullptr);
        if (found == -1) break;
        // Behind --help only the adapter counts, so that the help names the
        // adapter the verb would use.
        if (found == 'h' || help) {
            // From here on operands, other options and unknown ones are passed over without
            // complaint; a mistake before --help has already been refused.
            help = true;
            if (found >= kFirstOption && options_[found - kFirstOption].row->kind == OptionKind::Adapter &&
                !take(options_[found - kFirstOption], optarg))
                return kBadArguments;
            continue;
        }
        if (found == 1) {
            if (!take_operand(optarg)) return kBadArguments;
        } else if (found >= kFirstOption) {
            if (!take(options_[found - kFirstOption], optarg)) return kBadArguments;
        } else {
            return refuse(arguments[at], found);
        }
    }
    // Comes before the remaining words are taken, so a surplus operand behind "--" cannot keep the
    // help from being shown.
    if (help) return print_help(help_().c_str(), verb_, chosen_adapter());
    // Behind "--", or passed on unread.
    for (int i = optind; i < count; ++i)
        if (!take_operand(arguments[i])) return kBadArguments;
    return kRead;
}

// Gives what the variable bound to the adapter option holds now, and nullptr for a verb whose
// table has no such option.
const char* Options::chosen_adapter() const {
    for (const Option& option : options_)
        if (option.row->kind == OptionKind::Adapter) return *static_cast<const char* const*>(option.target);
    return nullptr;
}

// An empty `path` means that no path was found, so the message goes without one.
int adapter_unusable(const char* verb, const char* path, const kit::Result& failure) {
    if (*path)
        report(verb, "%s: %s", path, failure.text());
    else
        report(verb, "%s", failure.text());
    return kAdapterUnusable;
}

// After kDone `path` names the file and `picture` holds what was loaded from it; otherwise the
// message is already out and the result is to be returned.
int load_adapter(const char* verb, const char* chosen, char (&path)[kPathSize], picture::Picture& picture) {
    if (const kit::Result found = picture::adapter_path(chosen, path, sizeof path); !found)
        return adapter_unusable(verb, "", found);
    if (kit::Result loaded = picture::load(path, picture); !loaded) {
        // The tools' adapter is missing until something draws or init makes it.
        struct stat st;
        // lstat does not follow links, so a link to a missing file counts as present and gets no
        // hint. Neither does an adapter passed in `chosen`.
        if (!chosen && lstat(path, &st) != 0 && errno == ENOENT)
            loaded.append("; draw something or run MODE13 init first");
        return adapter_unusable(verb, path, loaded);
    }
    return kDone;
}

int print_help(const char* help, const char* verb, const char* chosen) {
    fputs(help, stdout);
    char path[adapter::kPathSize], room[adapter::kPathSize * visible::kShownByte];
    const char* from_environment = getenv("MODE13_ADAPTER");
    // The path is worked out only if none was chosen. A failure is printed as the adapter line and
    // does not fail the help.
    const kit::Result resolved = chosen ? kit::Result() : adapter::resolve_path(path, sizeof path, false);
    if (chosen)
        printf("\nAdapter: %s (chosen by --adapter)\n", shown(chosen, room));
    else if (!resolved)
        printf("\nAdapter: none (%s)\n", shown(resolved.text(), room));
    else if (from_environment && *from_environment)
        printf("\nAdapter: %s (chosen by MODE13_ADAPTER)\n", shown(path, room));
    else
        printf("\nAdapter: %s\n(the tools' own; set MODE13_ADAPTER or give --adapter to use another file)\n",
               shown(path, room));
    // stdout is buffered, so a full disk may show only at the flush; ferror also catches a write
    // that failed earlier.
    if (fflush(stdout) == 0 && !ferror(stdout)) return kDone;
    // Taken before report() makes calls that could change errno.
    const char* why = strerror(errno);
    report(verb, "cannot write the help: %s", why);
    return kFailed;
}

}  // namespace mode13
