// The interpreter's own commands, one handler each: what each does when a
// line runs, and what the up-front check refuses of it.
#include <errno.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

#include "mode13/batch/interpreter.hpp"
#include "platform/platform.hpp"

namespace batch {

namespace {

// PAUSE: one key from the terminal, unechoed. The interrupt key is read as
// a key too, and a signal ends the wait, so that the terminal is set back
// before either ends the run.
void wait_for_key() {
    termios saved;
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) return;
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    char key = 0;
    while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR && adapter::held_signal() == 0) {
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    if (key != 0 && static_cast<cc_t>(key) == saved.c_cc[VINTR]) {
        signal(SIGINT, SIG_DFL);
        raise(SIGINT);
    }
}

// The commands of a shell that a picture does not need.
constexpr const char* kShellInstead = "MODE13 run runs pictures, not a shell";

}  // namespace

// Each of the interpreter's commands to its handler, whatever their order.
// No default: a Builtin without a handler is a warning (-Wswitch), an
// error in CI.
bool Interpreter::run_builtin(Builtin builtin, Frame& frame, const Statement& st, const Output& out, Mode mode,
                              unsigned depth) {
    switch (builtin) {
        case Builtin::None: return true;
        case Builtin::Echo: return echo(frame, st, out, mode, depth);
        case Builtin::Rem: return rem(frame, st, out, mode, depth);
        case Builtin::Goto: return go_to(frame, st, out, mode, depth);
        case Builtin::If: return if_test(frame, st, out, mode, depth);
        case Builtin::For: return for_loop(frame, st, out, mode, depth);
        case Builtin::Call: return call(frame, st, out, mode, depth);
        case Builtin::Shift: return shift(frame, st, out, mode, depth);
        case Builtin::Set: return set(frame, st, out, mode, depth);
        case Builtin::Pause: return pause(frame, st, out, mode, depth);
        case Builtin::Cls: return cls(frame, st, out, mode, depth);
        case Builtin::Unsupported: return unsupported(frame, st, out, mode, depth);
    }
    return true;
}

bool Interpreter::echo(Frame&, const Statement& st, const Output& out, Mode mode, unsigned) {
    if (mode == Mode::Check) return true;
    if (trim(std::string(st.rest)) == "/?") {
        write(out, "Display messages and enable/disable command echoing.\r\n\nECHO\r\n");  // DOSBox's bytes
        return true;
    }
    const EchoAction action = parse_echo(std::string(st.rest));
    if (action.kind == EchoAction::Show) write(out, echo_ ? "ECHO is on.\r\n" : "ECHO is off.\r\n");
    if (action.kind == EchoAction::On || action.kind == EchoAction::Off) echo_ = action.kind == EchoAction::On;
    if (action.kind == EchoAction::Text) {
        std::string text = action.text + "\r\n";
        if (text.size() > kLongestEcho) text.resize(kLongestEcho);  // DOSBox cuts the CR LF too
        const std::string_view whole = text, echoed = whole.substr(0, action.text.size());
        write(out, {}, echoed, whole.substr(echoed.size()));
    }
    return true;
}

bool Interpreter::rem(Frame&, const Statement&, const Output&, Mode, unsigned) { return true; }

bool Interpreter::go_to(Frame& frame, const Statement& st, const Output& out, Mode mode, unsigned) {
    const std::string label = goto_label(std::string(st.rest));
    if (is_computed(label)) return true;
    // Without a label, the file goes on, as in DOSBox.
    if (label.empty())
        return answer(out, mode, "No label supplied to GOTO command.\r\n", {}, {}, "GOTO without a label");
    if (mode == Mode::Run) frame.jumped = true;
    const Script& s = *frame.script;
    for (const uint32_t index : s.labels) {
        if (!same_label(std::string(statement_of(s.lines[index], s.store).name), label)) continue;
        if (mode == Mode::Run) frame.next = index + 1;
        return true;
    }
    // As DOSBox: the message, and this batch file ends; its caller goes on.
    if (mode == Mode::Run) frame.ended = true;
    return answer(out, mode, "GOTO: Label ", label, " not found.\r\n", "GOTO " + label + ": no such label");
}

bool Interpreter::if_test(Frame& frame, const Statement& st, const Output& out, Mode mode, unsigned depth) {
    const std::string rest(st.rest);
    const IfTest test = parse_if(rest);
    if (test.kind == IfTest::Bad) return is_computed(rest) || answer(out, mode, test.answer, {}, {}, test.problem);
    bool holds = true;  // a check looks at the command whatever the test
    if (mode == Mode::Run) {
        if (test.kind == IfTest::ErrorLevel)
            holds = errorlevel_ >= test.level;
        else if (test.kind == IfTest::Exist)
            holds = drive_.exists(test.word1);
        else
            holds = test.word1 == test.word2;
        holds = holds != test.negated;
    }
    return !holds || command_text(frame, test.command, out, mode, depth);
}

bool Interpreter::for_loop(Frame& frame, const Statement& st, const Output& out, Mode mode, unsigned depth) {
    if (in_for_) return refuse("FOR inside FOR");
    if (mode == Mode::Check && strict_) return fail("FOR, which DOSBox 0.74's shell lacks");
    if (mode == Mode::Run && !told_of_for_) {
        note("FOR runs as MS-DOS runs it; DOSBox 0.74's shell has none");
        told_of_for_ = true;
    }
    const std::string rest(st.rest);
    const ForLoop loop = parse_for(rest);
    if (!loop.ok) return is_computed(rest) || fail("FOR without %%V IN (set) DO command");
    struct InFor {
        bool& flag;
        explicit InFor(bool& f) : flag(f) { flag = true; }
        ~InFor() { flag = false; }
    } in_for(in_for_);
    for (const std::string& item : loop.items) {
        if (mode == Mode::Check) {
            const bool wildcard = has_wildcard(item);
            if (!command_text(frame,
                              substitute(loop.command, loop.variable, wildcard ? std::string(1, kComputed) : item), out,
                              mode, depth))
                return false;
            continue;
        }
        for (const std::string& name : drive_.matching_files(item)) {
            if (!command_text(frame, substitute(loop.command, loop.variable, name), out, mode, depth)) return false;
            // A GOTO leaves the loop; so does a signal, which the line's end
            // then delivers: a long loop is no long wait for it.
            if (frame.jumped || adapter::held_signal()) return true;
        }
    }
    return true;
}

bool Interpreter::call(Frame& frame, const Statement& st, const Output& out, Mode mode, unsigned depth) {
    const std::string text = trim(std::string(st.rest));
    const Command c = split_command(text);
    if (c.name.empty() || is_computed(c.name)) return true;
    if (program_of(c.name) || builtin_of(c.name) != Builtin::None) return command_text(frame, text, out, mode, depth);
    const std::string file = has_extension(c.name) ? c.name : c.name + ".BAT";
    std::vector<std::string> arguments = {c.name};  // %0 as written
    for (std::string& word : split_words(c.rest)) arguments.push_back(std::move(word));
    const bool known = mode == Mode::Run || (frame.arguments_known && !frame.script->shifts && !is_computed(c.rest));
    const Script* where_script = where_script_;
    const size_t where_line = where_line_;
    std::shared_ptr<Script> script;
    // The files the run can reach are checked: a file checked is as deep as
    // the frames running and the checks on the way to it, one deeper the
    // run ends before it reads it.
    if (mode == Mode::Check && depth_ + checking_depth_ + 1 >= kDeepestCall) return true;
    if (mode == Mode::Run && depth_ >= kDeepestCall)
        return fail("CALLs nested more than " + std::to_string(kDeepestCall) + " deep");
    const unsigned checked_inside = mode == Mode::Check ? 1 : 0;
    checking_depth_ += checked_inside;
    const Found found = ends_in_bat(file) ? script_named(file, known ? &arguments : nullptr, script) : Found::Missing;
    checking_depth_ -= checked_inside;
    if (found == Found::Failed) return false;
    if (found == Found::Missing) {
        // Checked again when the run reaches it: the batch file may make it.
        if (mode == Mode::Run) {
            write(out, "Illegal command: ", c.name, ".\r\n");
            note("CALL " + c.name + ": no such batch file");
        }
        return true;
    }
    if (mode == Mode::Check) return true;
    end_shown_line();  // DOS ends the CALL line before the called file's first
    // ECHO ON or OFF in the called file lasts until it returns, as in DOSBox.
    const bool echo = echo_;
    Frame called{script, std::move(arguments), true};
    if (!run_frame(called)) return false;
    echo_ = echo;
    where_script_ = where_script;
    where_line_ = where_line;
    return true;
}

bool Interpreter::shift(Frame& frame, const Statement&, const Output&, Mode mode, unsigned) {
    // Past the last argument %0 is empty too, as in DOSBox.
    if (mode == Mode::Run && !frame.arguments.empty()) frame.arguments.erase(frame.arguments.begin());
    return true;
}

bool Interpreter::set(Frame&, const Statement& st, const Output& out, Mode mode, unsigned) {
    const std::string rest(st.rest);
    const Assignment assignment = parse_set(rest);
    const std::string asked = trim(rest);
    if (!assignment.ok) {
        // SET alone lists the variables, SET NAME shows one, as in DOSBox.
        if (is_computed(rest)) return true;
        if (asked.find('=') != std::string::npos) return refuse("SET without a NAME before =");
        if (mode == Mode::Check) return true;
        if (asked.empty()) {
            for (const auto& [name, value] : environment_) write(out, name + "=", value, "\r\n");
        } else if (const std::string* value = variable(environment_, upper(asked))) {
            write(out, upper(asked) + "=", *value, "\r\n");
        } else {
            // DOSBox ends this message with a line feed more.
            return answer(out, mode, "Environment variable ", asked, " not defined.\r\n\n",
                          "SET " + asked + ": no such variable");
        }
        return true;
    }
    if (mode == Mode::Check) return true;
    const std::string value = expand_value(assignment.value, &environment_);
    const auto held = std::find_if(environment_.begin(), environment_.end(),
                                   [&](const auto& variable) { return variable.first == assignment.name; });
    size_t used = 0;
    for (const auto& [name, other] : environment_)
        if (name != assignment.name) used += name.size() + other.size() + 2;
    if (!value.empty() && used + assignment.name.size() + value.size() + 2 > kEnvironmentSpace) {
        write(out, "Not enough environment space left.\r\n");
        return true;
    }
    // Set anew, a variable moves to the end, as in DOSBox.
    if (held != environment_.end()) environment_.erase(held);
    if (!value.empty()) environment_.emplace_back(assignment.name, value);
    return true;
}

bool Interpreter::pause(Frame&, const Statement&, const Output& out, Mode mode, unsigned) {
    if (mode == Mode::Run) {
        write(out, "Press any key to continue.\r\n");
        wait_for_key();
        adapter::end_if_cut_short(*adapter_);  // another program may have cut it while the run waited
    }
    return true;
}

bool Interpreter::cls(Frame&, const Statement&, const Output&, Mode mode, unsigned) {
    // DOS clears the screen by setting text mode.
    if (mode == Mode::Run) {
        {
            const platform::InterruptsHeld held;
            console::set_text_mode(adapter_->window(), adapter_->bytes + adapter::kDacOffset);
        }
        screen_.stop();
        picture_may_have_changed();
    }
    return true;
}

bool Interpreter::unsupported(Frame&, const Statement& st, const Output&, Mode, unsigned) {
    return refuse(upper(std::string(st.name)), kShellInstead);
}

}  // namespace batch
