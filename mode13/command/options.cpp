/*
 * Turns a verb's arguments into bound variables and operands, and words its failures. A verb
 * declares its options, each stored with a pointer to the variable it sets; read() then builds a
 * getopt_long table from them, hands options to take() and problems to refuse(), and returns kRead
 * or an exit status. Options must therefore be declared before read(), and their targets must
 * outlive it. Error messages end in vreport() on standard error, while help goes to standard
 * output.
 */
#include "mode13/command/options.hpp"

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
    char text[1024], room[sizeof text * visible::kShownByte];
    vsnprintf(text, sizeof text, format, list);
    if (verb)
        fprintf(stderr, "MODE13 %s: %s\n", verb, shown(text, room));
    else
        fprintf(stderr, "MODE13: %s\n", shown(text, room));
}

// Accepts digits only, so a sign, a space or an empty string fails, while 007 reads as 7. value is
// written only on success, so a bad argument leaves the caller's variable as it was.
bool parse_whole(const char* text, unsigned low, unsigned high, unsigned& value) {
    if (*text == '\0') return false;
    unsigned long long number = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        number = number * 10 + static_cast<unsigned>(*c - '0');
        // Stopping at once keeps number from overflowing however many digits follow: with high 16,
        // "170" ends at 17, before the 0 is read.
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
    // The text is formatted first and then handed on as a %s argument, so a percent sign in a
    // quoted argument is not read as a format.
    vsnprintf(text, sizeof text, format, list);
    va_end(list);
    report(verb, "%s; try MODE13 %s --help", text, verb);
    return kBadArguments;
}

Options& Options::add(Option option) {
    options_.push_back(option);
    return *this;
}

Options& Options::flag(const char* name, bool& set) { return add({name, Kind::Flag, &set, 0, 0}); }

Options& Options::choice(const char* name, int& chosen, int value) {
    // The value travels in low, the field a number uses for its range, and take() casts it back to
    // int.
    return add({name, Kind::Choice, &chosen, static_cast<unsigned>(value), 0});
}

Options& Options::text(const char* name, const char*& value) { return add({name, Kind::Text, &value, 0, 0}); }

Options& Options::number(const char* name, unsigned low, unsigned high, unsigned& value) {
    return add({name, Kind::Number, &value, low, high});
}

namespace {

// The text options that name a file.
bool names_a_file(const char* option) { return strcmp(option, "adapter") == 0; }

}  // namespace

bool Options::take(Option& option, const char* value) {
    const bool again = option.given;
    option.given = true;
    switch (option.kind) {
        case Kind::Flag:
            *static_cast<bool*>(option.target) = true;
            return true;
        case Kind::Choice:
            *static_cast<int*>(option.target) = static_cast<int>(option.low);
            return true;
        case Kind::Text:
            // The target still holds the first value here, so --adapter a --adapter b can quote
            // both. For other text options the last one wins.
            if (again && names_a_file(option.name)) {
                bad_arguments(verb_, "--%s is given twice (\"%s\" and \"%s\"); it names one file",
                              option.name, *static_cast<const char**>(option.target), value);
                return false;
            }
            *static_cast<const char**>(option.target) = value;
            return true;
        case Kind::Number:
            if (parse_whole(value, option.low, option.high, *static_cast<unsigned*>(option.target))) return true;
            bad_arguments(verb_, "--%s takes a whole number from %u to %u, not \"%s\"", option.name, option.low,
                          option.high, value);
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
    // optopt holds the code from read()'s table, so 258 leads back to options_[2]. Only long
    // options take values, so a missing value always has such a code.
    if (found == ':') return bad_arguments(verb_, "--%s needs a value", options_[optopt - kFirstOption].name);
    if (optopt >= kFirstOption) return bad_arguments(verb_, "--%s takes no value", options_[optopt - kFirstOption].name);
    if (strncmp(argument, "--", 2) == 0) {
        // A shortened name that fits more than one option.
        const char* name = argument + 2;
        // Cuts off =VALUE so that just the name is compared. With options adapter and aspect,
        // --a=x gives the length 1 and matches both, and the comma between them marks the name as
        // ambiguous.
        const size_t length = strcspn(name, "=");
        std::string fits;
        auto check = [&](const char* option) {
            if (strncmp(option, name, length) == 0) fits += std::string(fits.empty() ? "" : ", ") + "--" + option;
        };
        for (const Option& option : options_) check(option.name);
        check("help");
        if (fits.find(',') != std::string::npos)
            return bad_arguments(verb_, "option --%.*s is ambiguous (%s)", static_cast<int>(length), name, fits.c_str());
    }
    return bad_arguments(verb_, "unknown option %s", argument);
}

int Options::read(int count, char** arguments, size_t most, std::vector<char*>& operands, Rest rest) {
    // Options that set the same thing to the same value (--colour, --color;
    // --colours, --colors) share a code, so that a shortened name fitting both is no ambiguity.
    std::vector<option> table;
    for (size_t i = 0; i < options_.size(); ++i) {
        const Option& o = options_[i];
        int code = kFirstOption + static_cast<int>(i);
        // getopt_long accepts a shortened name that fits several rows if they agree in code and in
        // whether they take a value. Choices must also agree in low, as the same target with
        // another value is a different choice.
        for (size_t j = 0; j < i; ++j)
            if (options_[j].kind == o.kind && options_[j].target == o.target &&
                (o.kind == Kind::Text || (o.kind == Kind::Choice && options_[j].low == o.low)))
                code = kFirstOption + static_cast<int>(j);
        table.push_back({o.name, o.kind == Kind::Text || o.kind == Kind::Number ? required_argument : no_argument,
                         nullptr, code});
    }
    table.push_back({"help", no_argument, nullptr, 'h'});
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
        // With most 1 and PassedOn, the first operand ends option reading, so in run X.BAT --a the
        // --a stays unread and becomes an operand.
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
        // Remembers the word about to be scanned, since optind may have moved past it by the time
        // refuse() quotes it. After the reset to 0, scanning starts at 1.
        const int at = optind ? optind : 1;
        const int found = getopt_long(count, arguments, "-:h", table.data(), nullptr);
        if (found == -1) break;
        // Behind --help only --adapter counts, so that the help names the
        // adapter the verb would use.
        if (found == 'h' || help) {
            help = true;
            if (found >= kFirstOption && options_[found - kFirstOption].kind == Kind::Text &&
                names_a_file(options_[found - kFirstOption].name) && !take(options_[found - kFirstOption], optarg))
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
    // Printed only after the loop, so that an --adapter behind --help is already stored.
    if (help) return print_help(help_, verb_, chosen_adapter());
    // Behind "--", or passed on unread.
    for (int i = optind; i < count; ++i)
        if (!take_operand(arguments[i])) return kBadArguments;
    return kRead;
}

const char* Options::chosen_adapter() const {
    for (const Option& option : options_)
        if (option.kind == Kind::Text && strcmp(option.name, "adapter") == 0)
            return *static_cast<const char* const*>(option.target);
    return nullptr;
}

int adapter_unusable(const char* verb, const char* path, const char* reason) {
    if (*path)
        report(verb, "%s: %s", path, reason);
    else
        report(verb, "%s", reason);
    return kAdapterUnusable;
}

int adapter_unusable(const char* verb, const adapter::Drawing& drawing) {
    return adapter_unusable(verb, drawing.path, drawing.reason);
}

// Works in two steps, finding the path and then reading the picture. A failure of the first is
// reported without a path, as there may be none to show.
int load_adapter(const char* verb, const char* chosen, char (&path)[kPathSize], picture::Picture& picture) {
    char reason[adapter::kReasonSize];
    if (!picture::adapter_path(chosen, path, sizeof path, reason, sizeof reason))
        return adapter_unusable(verb, "", reason);
    if (!picture::load(path, picture, reason, sizeof reason)) {
        // The tools' adapter is missing until something draws or init makes it.
        struct stat st;
        // The hint is appended in the space left in reason. lstat looks at the link itself, so a
        // dangling symbolic link counts as present and gets no hint.
        const size_t length = strlen(reason);
        if (!chosen && lstat(path, &st) != 0 && errno == ENOENT)
            snprintf(reason + length, sizeof reason - length, "; draw something or run MODE13 init first");
        return adapter_unusable(verb, path, reason);
    }
    return kDone;
}

// A chosen adapter is printed as given, without resolving it. Otherwise resolve_path() supplies
// the path and the environment variable only decides the wording here, an empty one counting as
// unset. Failing to resolve becomes part of the text and does not fail the help.
int print_help(const char* help, const char* verb, const char* chosen) {
    fputs(help, stdout);
    char path[adapter::kPathSize], reason[adapter::kReasonSize], room[adapter::kPathSize * visible::kShownByte];
    const char* from_environment = getenv("MODE13_ADAPTER");
    if (chosen)
        printf("\nAdapter: %s (chosen by --adapter)\n", shown(chosen, room));
    else if (!adapter::resolve_path(path, sizeof path, false, reason, sizeof reason))
        printf("\nAdapter: none (%s)\n", shown(reason, room));
    else if (from_environment && *from_environment)
        printf("\nAdapter: %s (chosen by MODE13_ADAPTER)\n", shown(path, room));
    else
        printf("\nAdapter: %s\n(the tools' own; set MODE13_ADAPTER or give --adapter to use another file)\n",
               shown(path, room));
    // Output may be buffered, so a full disk may show only at the flush; without this check the
    // verb would report success.
    if (fflush(stdout) == 0 && !ferror(stdout)) return kDone;
    const char* why = strerror(errno);
    report(verb, "cannot write the help: %s", why);
    return kFailed;
}

}  // namespace mode13
