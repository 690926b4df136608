#include "mode13/batch/interpreter.hpp"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "platform/host/calls.hpp"
#include "platform/platform.hpp"
#include "mode13/batch/files.hpp"
#include "mode13/batch/programs.hpp"
#include "mode13/files/owned.hpp"

namespace batch {

namespace {

// CALLs may nest this deep; a batch file that calls itself for ever ends
// with a clear message instead of running out of memory.
constexpr unsigned kDeepestCall = 100;
// Distinct (file, arguments) checks before the run; beyond them a CALLed
// file is checked when the run reaches it.
constexpr size_t kMostChecks = 1000;

// A line as the interpreter reads it: control characters other than tab,
// escape and backspace are dropped (the CR of CR LF, a Ctrl-Z at the end).
std::string readable(const std::string& line) {
    std::string kept;
    for (const char c : line) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u > 31 || u == 0x1B || u == '\t' || u == 8) kept += c;
    }
    return kept;
}

bool has_extension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && name.find_first_of("/\\", dot) == std::string::npos;
}

bool is_file_name(const std::string& name) { return name.find_first_of("\"<>|*?") == std::string::npos; }

// PAUSE: one key from the terminal, unechoed. The interrupt key is read as
// a key too, so that the terminal is set back before it ends the run.
void wait_for_key() {
    termios saved;
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) return;
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    char key = 0;
    while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    if (key != 0 && static_cast<cc_t>(key) == saved.c_cc[VINTR]) {
        signal(SIGINT, SIG_DFL);
        raise(SIGINT);
    }
}

// An expanded line without its @ (which only keeps it from being echoed)
// and its redirection.
Redirection taken_apart(std::string line) {
    if (!line.empty() && line[0] == '@') line[0] = ' ';
    return take_redirection(trim(line));
}

// "/?" as a switch: the interpreter's commands then show their help.
bool asks_for_help(const std::string& rest) {
    for (size_t at = rest.find("/?"); at != std::string::npos; at = rest.find("/?", at + 1)) {
        const char after = at + 2 < rest.size() ? rest[at + 2] : '\0';
        if (after == '\0' || after == ' ' || after == '\t' || after == '/') return true;
    }
    return false;
}

}  // namespace

bool Interpreter::check(const std::string& file, const std::vector<std::string>& arguments) {
    top_ = file;
    top_arguments_ = {file};
    top_arguments_.insert(top_arguments_.end(), arguments.begin(), arguments.end());
    return check_script(file, &top_arguments_);
}

bool Interpreter::run(const Attached& adapter) {
    adapter_ = &adapter;
    console_ = {STDOUT_FILENO, isatty(STDOUT_FILENO) != 0, false, true};
    return run_script(top_, top_arguments_);
}

Interpreter::Script* Interpreter::script(const std::string& path) {
    const auto found = scripts_.find(path);
    if (found != scripts_.end()) return &found->second;
    std::string bytes, reason;
    if (!read_batch_file(path, bytes, reason)) {
        cannot_read(path, reason);
        return nullptr;
    }
    Script s;
    s.name = path;
    for (size_t begin = 0; begin < bytes.size();) {
        size_t end = bytes.find('\n', begin);
        if (end == std::string::npos) end = bytes.size();
        s.lines.push_back(readable(bytes.substr(begin, end - begin)));
        begin = end + 1;
    }
    s.plain.resize(s.lines.size());
    for (size_t i = 0; i < s.lines.size(); ++i) {
        if (s.lines[i].find('%') == std::string::npos) s.plain[i] = taken_apart(s.lines[i]);
        if (const auto label = label_of_line(s.lines[i])) s.labels.emplace_back(*label, i);
        if (upper(s.lines[i]).find("SHIFT") != std::string::npos) s.shifts = true;
    }
    return &scripts_.emplace(path, std::move(s)).first->second;
}

// The batch file that CALL NAME starts: NAME.BAT, or NAME itself when it
// ends in .BAT; empty when there is none.
std::string Interpreter::batch_path(const std::string& name) const {
    const std::string candidate = has_extension(name) ? name : name + ".BAT";
    if (upper(candidate).size() < 4 || upper(candidate).compare(candidate.size() - 4, 4, ".BAT") != 0) return "";
    const std::string path = host_path(candidate);
    return access(path.c_str(), R_OK) == 0 ? path : "";
}

bool Interpreter::check_script(const std::string& path, const std::vector<std::string>* arguments) {
    std::string key = path;
    if (arguments) {
        for (const std::string& a : *arguments) key += '\n' + a;
    } else {
        key += '\n' + std::string(1, kComputed);
    }
    if (checked_.count(key) || checked_.size() >= kMostChecks) return true;
    checked_.insert(key);
    Script* s = script(path);
    if (!s) return false;
    Frame frame{s, arguments ? *arguments : std::vector<std::string>{}, arguments != nullptr};
    for (size_t i = 0; i < s->lines.size(); ++i)
        if (!line(frame, i, Mode::Check)) return false;
    return true;
}

bool Interpreter::run_script(const std::string& path, std::vector<std::string> arguments) {
    if (depth_ == kDeepestCall) return fail("CALLs nested more than " + std::to_string(kDeepestCall) + " deep");
    Script* s = script(path);
    if (!s) return false;
    ++depth_;
    Frame frame{s, std::move(arguments), true};
    while (frame.next < s->lines.size()) {
        const size_t index = frame.next++;
        frame.jumped = false;
        if (!line(frame, index, Mode::Run)) return false;
    }
    --depth_;
    return true;
}

bool Interpreter::line(Frame& frame, size_t index, Mode mode) {
    const std::string& raw = frame.script->lines[index];
    if (raw.empty() || raw[0] == ':') return true;  // labels and :: remarks
    where_script_ = frame.script;
    where_line_ = index + 1;
    std::optional<Redirection> expanded;
    std::string expanded_text;
    if (!frame.script->plain[index]) {
        const bool arguments_known = mode == Mode::Run || (frame.arguments_known && !frame.script->shifts);
        expanded_text = expand(raw, arguments_known ? &frame.arguments : nullptr, mode == Mode::Run ? &environment_ : nullptr);
        expanded = taken_apart(expanded_text);
    }
    if (mode == Mode::Run) {
        // With ECHO ON the line, %s replaced, is shown behind the prompt,
        // as DOS shows it; the current directory is always the drive's root.
        if (echo_ && raw[0] != '@') write(console_, "C:\\>" + (expanded ? expanded_text : raw) + "\r\n");
        line_to_end_ = true;
    }
    const Redirection& redirection = expanded ? *expanded : *frame.script->plain[index];
    if (redirection.refused == '<') return refuse("input redirection (<)");
    if (redirection.refused == '|') return refuse("a pipe (|)");
    Output out = console_;
    if (redirection.has_output && !is_computed(redirection.output)) {
        if (redirection.output.empty()) return fail("> without a file name");
        if (!is_file_name(redirection.output)) return fail(redirection.output + " is not a file name");
        if (mode == Mode::Run && !open_output(redirection, out)) return false;
    }
    const files::Fd redirected(out.owned ? out.fd : -1);
    const bool done = command(frame, redirection.command, out, mode, false);
    if (done && mode == Mode::Run) end_echoed_line();
    return done;
}

void Interpreter::end_echoed_line() {
    if (line_to_end_ && echo_) write(console_, "\r\n");
    line_to_end_ = false;
}

bool Interpreter::open_output(const Redirection& redirection, Output& out) {
    const std::string& name = redirection.output;
    if (upper(name) == "CON") return true;
    const std::string path = is_null_device(name) ? "/dev/null" : host_path(name);
    if (adapter_->is_file(path)) return fail("cannot write " + name + ": it is the adapter being drawn into");
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (redirection.append ? O_APPEND : O_TRUNC);
    const int fd = open(path.c_str(), flags, 0666);
    if (fd < 0) return fail("cannot write " + name + ": " + strerror(errno));
    out = {fd, isatty(fd) != 0, true, false};
    return true;
}

// The console reads all text for the screen, also in text mode, where it
// draws nothing but takes the colours that escape sequences set.
platform::host::TextCopy Interpreter::copy_of(const Output& out) {
    if (!out.console || !draws_console_) return {};
    return {console::Console::write_into, &screen_};
}

void Interpreter::write(const Output& out, const std::string& text) {
    platform::host::direct_output(out.fd, out.wrap, copy_of(out));
    const bool drawn = out.console && screen_.drawing();
    if (drawn) platform::mask_interrupts();  // the picture whole when a signal ends the run
    platform::host::write_bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (drawn) platform::unmask_interrupts();
}

bool Interpreter::command(Frame& frame, const std::string& text, const Output& out, Mode mode, bool in_for) {
    const Command c = split_command(text);
    if (c.name.empty() || is_computed(c.name)) return true;  // a computed name is checked when the line runs
    if (const auto program = program_of(c.name)) {
        if (mode == Mode::Run) {
            const std::string tail = command_tail(c.rest);
            platform::host::direct_output(out.fd, out.wrap, copy_of(out));
            errorlevel_ = run_program(*program, tail, *adapter_);
            // MODE13 sets mode 13h, with the cursor at the top left; MODE13 3
            // text mode, whose text the picture no longer shows.
            if (*program == Program::Mode13 && errorlevel_ == 0) {
                if (!sets_text_mode(tail)) screen_.start(adapter_->window());
                else screen_.stop();
            }
        }
        return true;
    }
    const Builtin builtin = builtin_of(c.name);
    if (builtin != Builtin::None && builtin != Builtin::Unsupported &&
        (builtin == Builtin::Echo ? trim(c.rest) == "/?" : asks_for_help(c.rest)))
        return refuse(upper(c.name) + " /?");
    switch (builtin) {
        case Builtin::Echo: {
            const EchoAction echo = parse_echo(c.rest);
            if (mode == Mode::Check) return true;
            if (echo.kind == EchoAction::Show) write(out, echo_ ? "ECHO is on.\r\n" : "ECHO is off.\r\n");
            if (echo.kind == EchoAction::On || echo.kind == EchoAction::Off) echo_ = echo.kind == EchoAction::On;
            if (echo.kind == EchoAction::Text) write(out, echo.text + "\r\n");
            return true;
        }
        case Builtin::Rem: return true;
        case Builtin::Pause:
            if (mode == Mode::Run) {
                write(out, "Press any key to continue.\r\n");
                wait_for_key();
            }
            return true;
        case Builtin::Shift:
            if (mode == Mode::Run && frame.arguments.size() > 1) frame.arguments.erase(frame.arguments.begin());
            return true;
        case Builtin::Set: {
            const Assignment assignment = parse_set(c.rest);
            if (!assignment.ok) return is_computed(c.rest) || refuse("SET without NAME=value");
            if (mode == Mode::Run) {
                const std::string value = expand_value(assignment.value, &environment_);
                if (value.empty()) environment_.erase(assignment.name);
                else environment_[assignment.name] = value;
            }
            return true;
        }
        case Builtin::Goto: {
            const std::string label = goto_label(c.rest);
            if (label.empty()) return fail("GOTO without a label");
            if (is_computed(label)) return true;
            for (const auto& [name, index] : frame.script->labels) {
                if (!same_label(name, label)) continue;
                if (mode == Mode::Run) {
                    frame.next = index + 1;
                    frame.jumped = true;
                }
                return true;
            }
            return fail("GOTO " + label + ": there is no label " + label);
        }
        case Builtin::If: {
            const IfTest test = parse_if(c.rest);
            if (test.kind == IfTest::Bad) return is_computed(c.rest) || fail(test.problem);
            bool holds = true;  // a check looks at the command whatever the test
            if (mode == Mode::Run) {
                if (test.kind == IfTest::ErrorLevel) holds = errorlevel_ >= test.level;
                else if (test.kind == IfTest::Exist) holds = exists(test.word1);
                else holds = test.word1 == test.word2;
                holds = holds != test.negated;
            }
            return !holds || command(frame, test.command, out, mode, in_for);
        }
        case Builtin::For: {
            if (in_for) return refuse("FOR inside FOR");
            const ForLoop loop = parse_for(c.rest);
            if (!loop.ok) return is_computed(c.rest) || fail("FOR without %%V IN (set) DO command");
            for (const std::string& item : loop.items) {
                if (mode == Mode::Check) {
                    const bool wildcard = item.find_first_of("*?") != std::string::npos;
                    if (!command(frame, substitute(loop.command, loop.variable, wildcard ? std::string(1, kComputed) : item),
                                 out, mode, true))
                        return false;
                    continue;
                }
                for (const std::string& name : matching_files(item)) {
                    if (!command(frame, substitute(loop.command, loop.variable, name), out, mode, true)) return false;
                    if (frame.jumped) return true;  // a GOTO leaves the loop
                }
            }
            return true;
        }
        case Builtin::Cls:
            // DOS clears the screen by setting text mode.
            if (mode == Mode::Run) {
                platform::mask_interrupts();
                console::set_text_mode(adapter_->window(), adapter_->bytes + adapter::kDacOffset);
                platform::unmask_interrupts();
                screen_.stop();
            }
            return true;
        case Builtin::Call: return call(frame, c.rest, out, mode, in_for);
        case Builtin::Unsupported: return refuse(upper(c.name));
        case Builtin::None: break;
    }
    if (!batch_path(c.name).empty()) return refuse(c.name + " without CALL");
    return refuse(c.name);
}

bool Interpreter::call(Frame& frame, const std::string& rest, const Output& out, Mode mode, bool in_for) {
    std::string text = trim(rest);
    const Command c = split_command(text);
    if (c.name.empty() || is_computed(c.name)) return true;
    if (program_of(c.name) || builtin_of(c.name) != Builtin::None) return command(frame, text, out, mode, in_for);
    const std::string path = batch_path(c.name);
    if (path.empty())
        return fail("CALL " + c.name + ": there is no batch file " + c.name + (has_extension(c.name) ? "" : ".BAT"));
    std::vector<std::string> arguments = {c.name};
    for (std::string& word : split_words(c.rest)) arguments.push_back(std::move(word));
    const Script* where_script = where_script_;
    const size_t where_line = where_line_;
    const bool known = !is_computed(c.rest);
    bool done = check_script(path, mode == Mode::Run || known ? &arguments : nullptr);
    if (done && mode == Mode::Run) {
        end_echoed_line();  // DOS ends the CALL line before the called file's first
        done = run_script(path, std::move(arguments));
    }
    if (done) {
        where_script_ = where_script;
        where_line_ = where_line;
    }
    return done;
}

void Interpreter::cannot_read(const std::string& path, const std::string& reason) {
    if (where_script_) fail(path + ": " + reason);  // at the CALL that names it
    else problem_ = path + ": " + reason;          // the file named on the command line
}

bool Interpreter::fail(const std::string& text) {
    problem_ = where_script_->name + ":" + std::to_string(where_line_) + ": " + text;
    return false;
}

bool Interpreter::refuse(const std::string& what) { return fail(what + " is not something MODE13 run can do"); }

}  // namespace batch
