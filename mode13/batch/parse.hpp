// The pieces of a batch line as DOS's command interpreter takes it apart:
// the % expansion, the redirection, the command and its tail, and the
// arguments of the interpreter's own commands. Pure functions of the text;
// DOSBox's shell is the reference they follow.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tool_list.hpp"

namespace batch {

// Stands for text that is known only when the line runs (an argument after
// SHIFT, a variable that SET may change): a check that meets it waits for
// the run, which checks the line again with the real text.
constexpr char kComputed = '\x01';
inline bool is_computed(std::string_view text) { return text.find(kComputed) != std::string_view::npos; }

// Variables, name (in capitals) and value, in the order SET left them: a
// variable set anew moves to the end, as DOSBox's SET lists them.
using Environment = std::vector<std::pair<std::string, std::string>>;
// The value of the variable `name` (in capitals); null when it is unset.
const std::string* variable(const Environment& environment, std::string_view name);

std::string upper(std::string text);
// Blanks and tabs (and the other white space) off both ends.
std::string trim(const std::string& text);

// The expansion of every line read from a batch file: %% is %, %0 to %9
// the file's arguments (%0 its name), %NAME% a variable; a % that opens
// nothing is dropped. Null `arguments` or `environment` stand for values
// not known yet and expand to kComputed.
std::string expand(const std::string& line, const std::vector<std::string>* arguments, const Environment* environment);
// The same, appended to `out`.
void expand_into(std::string_view line, const std::vector<std::string>* arguments, const Environment* environment,
                 std::string& out);

// The expansion that SET gives its value once more: %% and %NAME%.
std::string expand_value(const std::string& value, const Environment* environment);

// The line without its redirections. Output goes to `output` (the last one
// given) when `has_output`; `refused` is '<' or '|' when the line holds an
// input redirection or a pipe. Nothing inside double quotes redirects.
struct Redirection {
    std::string command;
    bool has_output = false;
    bool append = false;
    std::string output;
    char refused = 0;
};
Redirection take_redirection(const std::string& line);

// The command's name (up to a blank, tab, "/" or "="; or up to a "." or
// "\" behind one of the interpreter's own names, as in ECHO.) and the text
// behind it. An empty name: nothing to do.
struct Command {
    std::string name;
    std::string rest;
};
Command split_command(const std::string& line);
// The same for a line already trimmed, as views of it.
void split_command(std::string_view trimmed, std::string_view& name, std::string_view& rest);

// What one of the interpreter's own commands is, found by its name in
// parse.cpp's kBuiltins and run by Interpreter::run_builtin; None: a name
// that is none of them.
enum class Builtin { None, Echo, Rem, Goto, If, For, Call, Shift, Set, Pause, Cls, Unsupported };
Builtin builtin_of(std::string_view name);

// The programs a batch file can call, by name with or without .EXE, and
// with or without C:, C:\ or \ in front: a tool
// by its place in tools::kTools, then the DOS companions.
enum class Program : uint8_t { Mode13 = tools::kToolCount, VgaSave, VgaLoad };
std::optional<Program> program_of(std::string_view name);
// The program's name as DOS lists it (DOT_PLOT).
std::string_view program_name(Program program);
// The program that a misspelt `name` was meant to be (.EXE aside), by the
// rule of mode13/verb/near_names.hpp that MODE13's verbs follow too.
std::optional<Program> meant_program(std::string_view name);

// The command tail that DOS hands a program for `rest`: a blank in front
// when it has none, at most 126 characters.
std::string command_tail(const std::string& rest);
// The same, appended to `out`.
void append_command_tail(std::string_view rest, std::string& out);

// A batch file's arguments: words between blanks; double quotes hold
// blanks together and are dropped.
std::vector<std::string> split_words(const std::string& text);

struct IfTest {
    enum Kind { ErrorLevel, Exist, Compare, Bad } kind = Bad;
    bool negated = false;
    unsigned level = 0;       // ErrorLevel: the number, modulo 256
    std::string word1;        // Exist: the file; Compare: the first string
    std::string word2;        // Compare: the second string
    std::string command;      // what runs when the test holds (nothing, for a test alone)
    std::string problem;      // Bad: what is wrong
    const char* answer = "";  // Bad: what DOSBox shows for it, CR LF included
};
IfTest parse_if(const std::string& rest);

struct ForLoop {
    bool ok = false;
    char variable = 0;
    std::vector<std::string> items;
    std::string command;
};
ForLoop parse_for(const std::string& rest);
// `command` with every %`variable` replaced by `item`.
std::string substitute(const std::string& command, char variable, const std::string& item);

struct EchoAction {
    enum Kind { Show, On, Off, Text } kind = Show;
    std::string text;  // Text: the line to write, without its CR LF
};
EchoAction parse_echo(const std::string& rest);

struct Assignment {
    bool ok = false;    // false: SET alone or without "=", which list variables
    std::string name;   // in capitals
    std::string value;  // before SET's own expansion; empty removes the variable
};
Assignment parse_set(const std::string& rest);

// The label GOTO names; empty when there is none.
std::string goto_label(const std::string& rest);
// The label that a line defines (a ":" first, blanks allowed before it);
// nullopt for any other line.
std::optional<std::string> label_of_line(const std::string& line);
// Labels match without regard to case, in all their characters as in
// DOSBox (MS-DOS looks at the first eight only).
bool same_label(const std::string& a, const std::string& b);

}  // namespace batch
