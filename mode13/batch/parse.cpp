/*
 * Takes the text of batch lines apart without running anything: it replaces % marks, splits off
 * redirections, tells a command's name from what follows, recognises the name, and reads the
 * operands of IF, FOR, ECHO, SET and GOTO. A line goes through expansion first, then redirection,
 * then the split and the lookup of the name. No function keeps state between calls; results are
 * returned or appended to the caller's string. A null argument list or environment means that the
 * values are not known yet, and kComputed then stands in their place. Malformed text is told
 * through the result and never thrown.
 */
#include "mode13/batch/parse.hpp"

#include <ctype.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <array>

#include "mode13/verb/near_names.hpp"
#include "platform/platform.hpp"

namespace batch {

namespace {

// The cast matters: isspace is undefined for a negative char, which a byte above 127 can be.
bool is_space(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

// Compares a prefix, not a whole word, so a caller that needs the word to end there looks at the
// next character or, as with "EXIST ", includes the blank. `at` must not be past the end, or the
// subtraction would wrap.
bool starts_with_word(const std::string& text, size_t at, const char* word) {
    const size_t length = strlen(word);
    return text.size() - at >= length && strncasecmp(text.c_str() + at, word, length) == 0;
}

// Skips white space, and "=" too where the command allows it there.
size_t skip_spaces(const std::string& text, size_t at, bool and_equals = false) {
    while (at < text.size() && (is_space(text[at]) || (and_equals && text[at] == '='))) ++at;
    return at;
}

// The next word: up to white space (or the closing quote of a quoted
// word); `at` moves behind the one character that ended it.
std::string take_word(const std::string& text, size_t& at) {
    at = skip_spaces(text, at);
    if (at < text.size() && text[at] == '"') {
        // Without a closing quote the word is read as a plain one, with its opening quote as the
        // first character.
        const size_t close = text.find('"', at + 1);
        if (close != std::string::npos) {
            std::string word = text.substr(at + 1, close - at - 1);
            at = skip_spaces(text, close + 1);
            return word;
        }
    }
    const size_t begin = at;
    while (at < text.size() && !is_space(text[at])) ++at;
    std::string word = text.substr(begin, at - begin);
    if (at < text.size()) ++at;
    return word;
}

// The interpreter's own commands by name, one row each, in any order: the
// ones batch files for the kit use, and the others, which MODE13 run
// refuses. What runs each is Interpreter::run_builtin's.
struct BuiltinName {
    std::string_view name;
    Builtin builtin;
};
// Names must be in capitals, because is_named raises only the case of the text it compares with
// them.
constexpr BuiltinName kBuiltins[] = {
    {"ECHO", Builtin::Echo},
    {"REM", Builtin::Rem},
    {"GOTO", Builtin::Goto},
    {"IF", Builtin::If},
    {"FOR", Builtin::For},
    {"CALL", Builtin::Call},
    {"SHIFT", Builtin::Shift},
    {"SET", Builtin::Set},
    {"PAUSE", Builtin::Pause},
    {"ATTRIB", Builtin::Unsupported},
    {"CD", Builtin::Unsupported},
    {"CHDIR", Builtin::Unsupported},
    {"CHOICE", Builtin::Unsupported},
    {"CLS", Builtin::Cls},
    {"COPY", Builtin::Unsupported},
    {"DATE", Builtin::Unsupported},
    {"DEL", Builtin::Unsupported},
    {"DELETE", Builtin::Unsupported},
    {"DIR", Builtin::Unsupported},
    {"ERASE", Builtin::Unsupported},
    {"EXIT", Builtin::Unsupported},
    {"HELP", Builtin::Unsupported},
    {"LH", Builtin::Unsupported},
    {"LOADHIGH", Builtin::Unsupported},
    {"MD", Builtin::Unsupported},
    {"MKDIR", Builtin::Unsupported},
    {"PATH", Builtin::Unsupported},
    {"RD", Builtin::Unsupported},
    {"REN", Builtin::Unsupported},
    {"RENAME", Builtin::Unsupported},
    {"RMDIR", Builtin::Unsupported},
    {"SUBST", Builtin::Unsupported},
    {"TIME", Builtin::Unsupported},
    {"TYPE", Builtin::Unsupported},
    {"VER", Builtin::Unsupported},
};

struct ProgramName {
    std::string_view name;
    Program program;
};
// The tools come first, in the order of tools::kTools, and an index there is cast straight to a
// Program. The enumeration must therefore keep that same order, with the three companions named
// separately.
constexpr auto kPrograms = [] {
    constexpr ProgramName kCompanions[] = {
        {"MODE13", Program::Mode13}, {"VGASAVE", Program::VgaSave}, {"VGALOAD", Program::VgaLoad}};
    std::array<ProgramName, tools::kToolCount + std::size(kCompanions)> names{};
    for (size_t i = 0; i < tools::kToolCount; ++i) names[i] = {tools::kTools[i].name, static_cast<Program>(i)};
    for (size_t i = 0; i < std::size(kCompanions); ++i) names[tools::kToolCount + i] = kCompanions[i];
    return names;
}();

// What ends a command's name: a blank, tab, "/" or "="; a "." or "\" behind
// one of the interpreter's own names.
constexpr auto kMayEndName = [] {
    std::array<bool, 256> table{};
    for (const unsigned char c : {' ', '\t', '/', '=', '.', '\\'}) table[c] = true;
    return table;
}();

}  // namespace

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');  // DOS's names are ASCII
    return text;
}

namespace {

// The value of the variable whose name starts at `at`, just behind its
// opening %, up to the closing one: nothing for an unset variable, the
// computed marker where no environment is known yet. A % without a closing
// one is dropped.
void append_variable(std::string_view text, size_t& at, const Environment* environment, std::string& out) {
    const size_t close = text.find('%', at);
    // `at` still stands behind the %, so the caller copies the rest as plain text: "%ABC" becomes
    // "ABC".
    if (close == std::string::npos) return;
    // parse_set stores names in capitals, and variable() compares exactly, so the name is raised
    // before the lookup.
    const std::string name = upper(std::string(text.substr(at, close - at)));
    at = close + 1;
    if (!environment) {
        out += kComputed;
        return;
    }
    if (const std::string* value = variable(*environment, name)) out += *value;
}

}  // namespace

// The pointer leads into `environment` and holds only until that is changed. Null means unset,
// which differs from a variable with an empty value.
const std::string* variable(const Environment& environment, std::string_view name) {
    for (const auto& [held, value] : environment)
        if (held == name) return &value;
    return nullptr;
}

std::string trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && is_space(text[begin])) ++begin;
    while (end > begin && is_space(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::string expand(const std::string& line, const std::vector<std::string>* arguments, const Environment* environment) {
    std::string out;
    expand_into(line, arguments, environment, out);
    return out;
}

// Appends to `out` without clearing it. What is put in is not scanned again, so a % inside an
// argument or a value stays as it is. Only one digit is read: "%10" is argument 1 followed by "0".
void expand_into(std::string_view line, const std::vector<std::string>* arguments, const Environment* environment,
                 std::string& out) {
    size_t at = 0;
    while (at < line.size()) {
        if (line[at] != '%') {
            out += line[at++];
            continue;
        }
        ++at;
        // The NUL stands for a % at the very end of the line, which then falls to append_variable
        // and is dropped.
        const char next = at < line.size() ? line[at] : '\0';
        if (next == '%') {
            out += '%';
            ++at;
        } else if (next >= '0' && next <= '9') {
            ++at;
            // Argument 0 is the batch file's own name; an index past the last argument adds
            // nothing.
            const size_t index = static_cast<size_t>(next - '0');
            if (!arguments)
                out += kComputed;
            else if (index < arguments->size())
                out += (*arguments)[index];
        } else {
            append_variable(line, at, environment, out);
        }
    }
}

// Differs from expand_into in that digits have no meaning of their own: "%1%" is here the variable
// named 1, not the first argument.
std::string expand_value(const std::string& value, const Environment* environment) {
    std::string out;
    size_t at = 0;
    while (at < value.size()) {
        if (value[at] != '%') {
            out += value[at++];
        } else if (at + 1 < value.size() && value[at + 1] == '%') {
            out += '%';
            at += 2;
        } else {
            ++at;
            append_variable(value, at, environment, out);
        }
    }
    return out;
}

// One pass from left to right. "ECHO hi >> OUT.TXT" gives the command "ECHO hi ", the output
// "OUT.TXT" and append set; the blank left at the end is the caller's to trim. Text behind a
// redirection's name goes on into the command.
Redirection take_redirection(const std::string& line) {
    Redirection r;
    bool quoted = false;
    size_t at = 0;
    while (at < line.size()) {
        const char c = line[at++];
        // Inside quotes <, > and | are ordinary text. The quotes themselves reach the command too,
        // since the branch that flips `quoted` falls through to the copy at the end of the loop.
        if (quoted && c != '"') {
            r.command += c;
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '>' || c == '<') {
            const bool output = c == '>';
            if (output) {
                // Set anew at each >, as the name is below, so the last output on a line wins: ">
                // A >> B" appends to B.
                r.append = at < line.size() && line[at] == '>';
                if (r.append) ++at;
            }
            at = skip_spaces(line, at);
            const size_t begin = at;
            while (at < line.size() && line[at] != ' ' && line[at] != '|' && line[at] != (output ? '<' : '>')) ++at;
            std::string name = line.substr(begin, at - begin);
            if (!name.empty() && name.back() == ':') name.pop_back();  // NUL: is NUL
            if (output) {
                r.has_output = true;
                r.output = name;
            } else if (!r.refused) {
                // The name behind < is dropped from the command. Only the first refused character
                // is kept, so a later | does not replace it.
                r.refused = '<';
            }
            continue;
        } else if (c == '|') {
            if (!r.refused) r.refused = '|';
            break;  // the rest would be the next command of a pipe
        }
        r.command += c;
    }
    return r;
}

// The views point into the local `text`, so they are copied into strings before it goes away.
Command split_command(const std::string& line) {
    const std::string text = trim(line);
    std::string_view name, rest;
    split_command(text, name, rest);
    return {std::string(name), std::string(rest)};
}

// The character that ends the name stays at the front of `rest`, and parse_echo counts on that.
// `text` should come trimmed, as a leading blank gives an empty name. Both views point into
// `text`.
void split_command(std::string_view text, std::string_view& name, std::string_view& rest) {
    size_t at = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (!kMayEndName[static_cast<unsigned char>(c)]) continue;
        if (c == ' ' || c == '/' || c == '\t' || c == '=') break;
        // "ECHO.hi" stops at the dot, since ECHO is a builtin, and gives "ECHO" and ".hi".
        // "PIC.BAT" goes on past its dot and stays one name.
        if (builtin_of(text.substr(0, at)) != Builtin::None) break;  // ECHO. and CD\ .
    }
    name = text.substr(0, at);
    rest = text.substr(at);
}

namespace {

// `name` is `known` (in capitals) whatever the case of its ASCII letters.
bool is_named(std::string_view name, std::string_view known) {
    if (name.size() != known.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != known[i]) return false;
    }
    return true;
}

}  // namespace

Builtin builtin_of(std::string_view name) {
    for (const BuiltinName& b : kBuiltins)
        if (is_named(name, b.name)) return b.builtin;
    return Builtin::None;
}

// A name of at most eight characters in capitals, packed into a word, so
// that a program's name is one comparison. 0: too long.
constexpr uint64_t packed(std::string_view name) {
    // An empty name gives 0 as well, and program_of takes both as no program. Eight characters
    // fill the 64 bits exactly, so two different names never share a word: "vga" and "VGA" are
    // both 0x564741.
    if (name.size() > 8) return 0;
    uint64_t word = 0;
    for (const char c : name) word = word << 8 | static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return word;
}

std::optional<Program> program_of(std::string_view name) {
    // C:, C:\ and \ in front name the drive's top, where DOSBox finds the
    // kit's programs too.
    if (name.size() >= 2 && (name[0] == 'C' || name[0] == 'c') && name[1] == ':') name.remove_prefix(2);
    // The prefixes go in the order they are written: "c:\vgasave.exe" loses "c:", then "\", then
    // ".exe", and matches VGASAVE. Any other folder stays in the name and prevents a match.
    if (!name.empty() && name[0] == '\\') name.remove_prefix(1);
    if (name.size() > 4 && is_named(name.substr(name.size() - 4), ".EXE")) name.remove_suffix(4);
    // Packed at compile time, in step with kPrograms so that one index serves both. A program's
    // name longer than eight characters would pack to 0 and could never be found.
    static constexpr auto kPacked = [] {
        std::array<uint64_t, kPrograms.size()> words{};
        for (size_t i = 0; i < words.size(); ++i) words[i] = packed(kPrograms[i].name);
        return words;
    }();
    const uint64_t word = packed(name);
    if (word == 0) return std::nullopt;
    for (size_t i = 0; i < kPacked.size(); ++i)
        if (kPacked[i] == word) return kPrograms[i].program;
    return std::nullopt;
}

std::string_view program_name(Program program) {
    for (const ProgramName& p : kPrograms)
        if (p.program == program) return p.name;
    return "";
}

// Finds the program a misspelt name comes nearest to. nearest_name answers with the table's size
// when nothing is near enough. Unlike program_of, this leaves a drive or "\" in front of the name.
std::optional<Program> meant_program(std::string_view name) {
    if (name.size() > 4 && is_named(name.substr(name.size() - 4), ".EXE")) name.remove_suffix(4);
    const size_t nearest = mode13::nearest_name(name, kPrograms, [](const ProgramName& p) { return p.name; });
    if (nearest == std::size(kPrograms)) return std::nullopt;
    return kPrograms[nearest].program;
}

std::string command_tail(const std::string& rest) {
    std::string tail;
    append_command_tail(rest, tail);
    return tail;
}

void append_command_tail(std::string_view rest, std::string& out) {
    // The blank put in front counts towards the limit, so the tail as a whole never exceeds
    // kLongestTail; what does not fit is cut off. "/s" becomes " /s", a rest that begins with a
    // blank is taken as it is, and an empty one adds nothing.
    size_t room = platform::kLongestTail;
    if (!rest.empty() && rest[0] != ' ') {
        out += ' ';
        --room;
    }
    out += rest.substr(0, room);
}

// Only blanks separate words, and a quote matters only where a word begins: `a"b c` gives `a"b`
// and `c`. A closing quote ends its word at once, so `"a"b` gives two words and `""` gives an
// empty one.
std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false, in_quote = false;
    for (const char c : text) {
        if (in_quote) {
            if (c != '"') {
                word += c;
            } else {
                in_quote = false;
                words.push_back(word);
                word.clear();
            }
        } else if (in_word) {
            if (c != ' ') {
                word += c;
            } else {
                in_word = false;
                words.push_back(word);
                word.clear();
            }
        } else if (c == '"') {
            in_quote = true;
        } else if (c != ' ') {
            word += c;
            in_word = true;
        }
    }
    // The last word has no blank behind it, and a quote left open runs to the end of the text.
    if (in_word || in_quote) words.push_back(word);
    return words;
}

// What DOSBox says of an IF it cannot take apart.
constexpr const char* kSyntaxError = "The syntax of the command is incorrect.\r\n";

// Takes NOT, then one of three tests, and leaves the rest as the command. On a bad test it returns
// early with `problem`, our own wording, and `answer`, the text DOSBox shows.
IfTest parse_if(const std::string& rest) {
    IfTest test;
    size_t at = skip_spaces(rest, 0, true);
    while (starts_with_word(rest, at, "NOT")) {
        // Without this look at the next character, "NOTE==x" would lose its first three letters.
        // Each NOT flips the sense, so two cancel out.
        const char after = at + 3 < rest.size() ? rest[at + 3] : '\0';
        if (!is_space(after) && after != '=') break;
        at = skip_spaces(rest, at + 3, true);
        test.negated = !test.negated;
    }
    if (starts_with_word(rest, at, "ERRORLEVEL")) {
        at = skip_spaces(rest, at + 10, true);
        const std::string word = take_word(rest, at);
        if (word.empty() || !isdigit(static_cast<unsigned char>(word[0]))) {
            test.problem = "IF ERRORLEVEL without a number";
            test.answer = "IF ERRORLEVEL: Missing number.\r\n";
            return test;
        }
        size_t digit = 0;
        // Kept within a byte at each digit, so a long number cannot overflow: "300" goes 3, 30,
        // 300 % 256 = 44.
        for (; digit < word.size() && isdigit(static_cast<unsigned char>(word[digit])); ++digit)
            test.level = (test.level * 10 + static_cast<unsigned>(word[digit] - '0')) % 256;
        if (digit < word.size()) {
            test.problem = "IF ERRORLEVEL " + word + ": not a number";
            test.answer = "IF ERRORLEVEL: Invalid number.\r\n";
            return test;
        }
        test.kind = IfTest::ErrorLevel;
    } else if (starts_with_word(rest, at, "EXIST ")) {
        at = skip_spaces(rest, at + 6);
        test.word1 = take_word(rest, at);
        if (test.word1.empty()) {
            test.problem = "IF EXIST without a file name";
            test.answer = kSyntaxError;
            return test;
        }
        test.kind = IfTest::Exist;
    } else {
        // The first word ends at a blank or "=", and whatever stands between it and the "=" is
        // skipped: "A B==C" compares A with C. Quotes are ordinary characters here, so they take
        // part in the comparison.
        const size_t begin1 = at;
        while (at < rest.size() && !is_space(rest[at]) && rest[at] != '=') ++at;
        test.word1 = rest.substr(begin1, at - begin1);
        while (at < rest.size() && rest[at] != '=') ++at;
        if (at + 1 >= rest.size() || rest[at + 1] != '=') {
            test.problem = "IF without ==, ERRORLEVEL or EXIST";
            test.answer = kSyntaxError;
            return test;
        }
        // Further "=" and blanks are passed over, so "a===b" reads as "a==b". With nothing on the
        // right side, the next word is taken as the second operand.
        at = skip_spaces(rest, at + 2, true);
        const size_t begin2 = at;
        while (at < rest.size() && !is_space(rest[at]) && rest[at] != '=') ++at;
        test.word2 = rest.substr(begin2, at - begin2);
        // At the end of the text `at` must stay put: one further, and the substr below would
        // throw.
        at = at >= rest.size() ? at : skip_spaces(rest, at + 1, true);
        test.kind = IfTest::Compare;
    }
    // A test without a command does nothing, as in DOSBox.
    test.command = rest.substr(at);
    return test;
}

// Reads "%F IN (set) DO command", with the single % that expansion leaves of %%. Any departure
// returns at once with `ok` not set, so the other fields count only when it is.
ForLoop parse_for(const std::string& rest) {
    ForLoop loop;
    size_t at = skip_spaces(rest, 0);
    // The length test comes first because the others read up to at + 2. The variable is exactly
    // one character: "%FF" fails for want of a blank behind the first F.
    if (at + 2 >= rest.size() || rest[at] != '%' || is_space(rest[at + 1]) || !is_space(rest[at + 2])) return loop;
    loop.variable = rest[at + 1];
    at = skip_spaces(rest, at + 2);
    if (!starts_with_word(rest, at, "IN")) return loop;
    at = skip_spaces(rest, at + 2);
    if (at >= rest.size() || rest[at] != '(') return loop;
    const size_t close = rest.find(')', at);
    if (close == std::string::npos) return loop;
    const std::string set = rest.substr(at + 1, close - at - 1);
    at = skip_spaces(rest, close + 1);
    if (!starts_with_word(rest, at, "DO") || at + 2 >= rest.size() || !is_space(rest[at + 2])) return loop;
    loop.command = trim(rest.substr(at + 2));
    if (loop.command.empty()) return loop;
    std::string item;
    // The blank added at the end flushes the last item. Runs of separators make no empty items:
    // "A,,B;C" gives A, B and C, and an empty set is valid and gives none.
    for (const char c : set + " ") {
        if (is_space(c) || c == ',' || c == ';' || c == '=') {
            if (!item.empty()) loop.items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    loop.ok = true;
    return loop;
}

// The variable's case counts, so %f is left alone when the loop uses %F. The item is not scanned
// again after it is put in, and any other % is copied.
std::string substitute(const std::string& command, char variable, const std::string& item) {
    std::string out;
    for (size_t at = 0; at < command.size(); ++at) {
        if (command[at] == '%' && at + 1 < command.size() && command[at + 1] == variable) {
            out += item;
            ++at;
        } else {
            out += command[at];
        }
    }
    return out;
}

EchoAction parse_echo(const std::string& rest) {
    EchoAction action;
    if (rest.empty()) return action;
    const std::string word = rest.substr(skip_spaces(rest, 0));
    // The whole rest has to match, so "OFF now" is text. So is ".ON", because skip_spaces stops at
    // the dot: "ECHO.ON" writes ON and does not switch echoing.
    if (strcasecmp(word.c_str(), "OFF") == 0) {
        action.kind = EchoAction::Off;
    } else if (strcasecmp(word.c_str(), "ON") == 0) {
        action.kind = EchoAction::On;
    } else {
        action.kind = EchoAction::Text;
        // Only one character goes, so further blanks stay as an indent: "  hi" becomes " hi".
        action.text = rest.substr(1);  // the blank, "." or "/" that ended ECHO
    }
    return action;
}

// Splits at the first "=", so "A=b=c" sets A to "b=c", and "A=" is accepted with an empty value.
// Blanks before the "=" stay part of the name. Without an "=", or with one in front, `ok` is not
// set.
Assignment parse_set(const std::string& rest) {
    Assignment assignment;
    const std::string text = rest.substr(skip_spaces(rest, 0));
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) return assignment;
    assignment.ok = true;
    assignment.name = upper(text.substr(0, equals));
    assignment.value = text.substr(equals + 1);
    return assignment;
}

// Ends at a blank or tab and drops one leading ":", so ":END x" gives "END". An empty rest gives
// an empty label.
std::string goto_label(const std::string& rest) {
    size_t at = skip_spaces(rest, 0);
    if (at < rest.size() && rest[at] == ':') ++at;
    const size_t begin = at;
    while (at < rest.size() && rest[at] != ' ' && rest[at] != '\t') ++at;
    return rest.substr(begin, at - begin);
}

// No value means that the line is no label at all; a lone ":" is one, with an empty name. ":
// =END" gives "END", and ":: remark" gives the name ":".
std::optional<std::string> label_of_line(const std::string& line) {
    const std::string text = trim(line);
    if (text.empty() || text[0] != ':') return std::nullopt;
    size_t at = skip_spaces(text, 1, true);
    const size_t begin = at;
    while (at < text.size() && !is_space(text[at]) && text[at] != '=') ++at;
    return text.substr(begin, at - begin);
}

// Labels are compared at full length, with only the case ignored.
bool same_label(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

}  // namespace batch
