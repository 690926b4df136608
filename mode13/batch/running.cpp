// Running lines and calls: a frame's lines one after the other, each
// line's redirection and command, the program calls, and everything the
// interpreter writes (to the console, a file, or as a note on standard
// error). A check goes through the same steps without running anything.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "encoding/visible.hpp"
#include "mode13/batch/interpreter.hpp"
#include "mode13/batch/programs.hpp"
#include "platform/calls.hpp"
#include "platform/platform.hpp"

namespace batch {

namespace {

// A redirection's name with a wildcard, or a < > | that the line could not
// take apart, names no file DOS can make.
bool is_file_name(std::string_view name) { return name.find_first_of("<>|*?") == std::string_view::npos; }

// "/?" as a switch: the interpreter's commands then show their help.
bool asks_for_help(std::string_view rest) {
    for (size_t at = rest.find("/?"); at != std::string_view::npos; at = rest.find("/?", at + 1)) {
        const char after = at + 2 < rest.size() ? rest[at + 2] : '\0';
        if (after == '\0' || after == ' ' || after == '\t' || after == '/') return true;
    }
    return false;
}

}  // namespace

bool Interpreter::run_frame(Frame& frame) {
    ++depth_;
    for (;;) {
        if (frame.script->stale && !refresh(frame)) return false;
        const Script& s = *frame.script;
        if (frame.ended || frame.next >= s.lines.size()) break;
        const Line& l = s.lines[frame.next++];
        where_script_ = &s;
        where_line_ = frame.next;
        if (++lines_run_ > most_lines_) return fail("more than " + std::to_string(most_lines_) + " lines run");
        frame.jumped = false;
        if (l.kind == LineKind::Program && l.flags == 0 && !echo_) {
            // The plain call, most lines of a picture: straight to the program.
            run_call(l.which, std::string_view(s.store.data() + l.text + l.name_length, l.rest_length), console_);
        } else if (!line(frame, l, Mode::Run)) {
            return false;
        }
        // A signal that came during the line takes effect now, with the
        // picture whole.
        if (adapter::held_signal()) adapter::deliver_held_signal();
        if (observer_ended_) return fail(observer_->problem());
    }
    --depth_;
    return true;
}

bool Interpreter::line(Frame& frame, const Line& l, Mode mode) {
    if (l.kind == LineKind::Label) return true;
    const std::string_view written =
        l.kind == LineKind::Expanded ? statement_of(l, frame.script->store).name : written_of(l, frame.script->store);
    if (written.empty()) return true;
    if (mode == Mode::Run) {
        // ECHO ON shows the line, %s replaced, behind the prompt (but for a
        // line with @ in front), and ends each line run with an empty line.
        line_to_end_ = true;
        if (echo_ && written[0] != '@' && l.kind != LineKind::Expanded) show_line(written);
    }
    switch (l.kind) {
        case LineKind::Nothing: break;
        case LineKind::Stray:
            // Found by GOTO, but DOSBox takes it as a command when a line runs into it.
            if (mode == Mode::Run) {
                const std::string_view word = statement_of(l, frame.script->store).rest;
                write(console_, "Illegal command: ", word, ".\r\n");
                note("illegal command " + std::string(word) + " (a label with blanks in front, run into)");
            }
            break;
        case LineKind::Expanded: {
            const bool arguments_known = mode == Mode::Run || (frame.arguments_known && !frame.script->shifts);
            expanded_.clear();
            expand_into(written, arguments_known ? &frame.arguments : nullptr,
                        mode == Mode::Run ? &environment_ : nullptr, expanded_);
            if (expanded_.size() > kLongestLine) expanded_.resize(kLongestLine);
            if (mode == Mode::Run && echo_ && written[0] != '@') show_line(expanded_);
            scratch_.clear();
            Line taken{};
            take_apart(expanded_, taken, scratch_, false);
            if (!statement(frame, statement_of(taken, scratch_), mode)) return false;
            break;
        }
        default:
            if (!statement(frame, statement_of(l, frame.script->store), mode)) return false;
            break;
    }
    if (mode == Mode::Run) end_shown_line();
    return true;
}

void Interpreter::show_line(std::string_view written) {
    write(console_, "C:\\>", written, "\r\n");  // the current directory is always the drive's top
}

void Interpreter::end_shown_line() {
    if (line_to_end_ && echo_) write(console_, "\r\n");
    line_to_end_ = false;
}

bool Interpreter::statement(Frame& frame, const Statement& st, Mode mode) {
    if (st.flags & Line::InputRedirected) return refuse("input redirection (<)");
    if (st.flags & Line::Piped) return refuse("a pipe (|)");
    Output out = console_;
    if ((st.flags & Line::HasOutput) && !is_computed(st.output)) {
        if (st.output.empty()) return fail("> without a file name");
        if (!is_file_name(st.output)) return fail(std::string(st.output) + " is not a file name");
        // A name in quotes is no file: DOSBox writes the text to the console.
        const bool quoted = st.output.find('"') != std::string_view::npos;
        if (mode == Mode::Run && !quoted && !open_output(st.output, st.flags & Line::Append, out)) return false;
    }
    const files::Fd redirected(out.owned ? out.fd : -1);
    return command(frame, st, out, mode, 0);
}

// Opens the file of a > or >> inside the drive. A missing folder or a
// folder of that name sends the text to the console, as DOSBox does; a
// file that cannot take it ends the run. A FIFO without a reader fails at
// once instead of waiting for one.
bool Interpreter::open_output(std::string_view name, bool append, Output& out) {
    const std::string written(name);
    const Device device = device_named(name);
    if (device == Device::Console) return true;
    if (device == Device::Sink) {
        if (sink_ < 0) sink_ = open("/dev/null", O_WRONLY | O_CLOEXEC);
        out = {sink_, false, true, false, false};
        return sink_ >= 0 || fail("cannot write " + written + ": " + strerror(errno));
    }
    Place place;
    if (!drive_.find(name, place) || (place.exists && S_ISDIR(place.st.st_mode))) return true;
    if (place.exists && adapter_->is_file(place.st.st_dev, place.st.st_ino))
        return fail("cannot write " + written + ": it is the adapter being drawn into");
    if (place.exists && !S_ISREG(place.st.st_mode) && !S_ISFIFO(place.st.st_mode))
        return fail("cannot write " + written + ": it is not a file");
    if (place.exists && place.short_form)  // DOSBox would write through to the long-named file
        return fail("cannot write " + written + ": it reaches " + place.name +
                    " by a short name DOSBox makes up, and MODE13 run writes a file only by its own name");
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    const int fd = openat(place.folder.get(), place.name.c_str(), flags, 0666);
    if (fd < 0)
        return fail("cannot write " + written + ": " + (errno == ENXIO ? "a FIFO that no one reads" : strerror(errno)));
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    struct stat st;
    if (fstat(fd, &st) == 0) wrote(st);
    out = {fd, isatty(fd) != 0, true, true, false};
    return true;
}

// Everything the interpreter itself writes to the console or a file goes
// through here: its own text before and after what it quotes of the batch
// file's (a line, a label, a name, the text of an ECHO, all of which may
// come from an argument or a file's name). On the console, standard
// output gets the quoted text with its controls shown, so that none acts
// on the user's terminal; the picture and a file get it as it is.
void Interpreter::write(const Output& out, std::string_view before, std::string_view quoted, std::string_view after) {
    const platform::TextOutput output = text_output_of(out);
    {
        // Held while it draws, so that the picture is whole when a signal
        // ends the run.
        const platform::InterruptsHeld held;
        const std::string_view parts[] = {before, quoted, after};
        for (size_t i = 0; i < std::size(parts); ++i)
            if (!parts[i].empty())
                platform::write_bytes(output, reinterpret_cast<const uint8_t*>(parts[i].data()), parts[i].size(),
                                      out.console && i == 1);
    }
    if (out.console && screen_.drawing()) picture_may_have_changed();
}

// Where the texts for `out` go: UTF-8 on the host's side, DOS's bytes in a
// file of the drive. The console reads all text for the screen, also in
// text mode, where it draws nothing but takes the colours that escape
// sequences set.
platform::TextOutput Interpreter::text_output_of(const Output& out) {
    platform::TextOutput output;
    output.fd = out.fd;
    output.wrap = out.wrap;
    output.utf8 = !out.redirected;
    if (out.console && draws_console_) output.copy = {console::Console::write_into, &screen_};
    return output;
}

// One program call with its texts going to `out`.
void Interpreter::run_call(uint8_t program, std::string_view tail, const Output& out) {
    const platform::Call call{reinterpret_cast<const uint8_t*>(tail.data()), tail.size(), text_output_of(out)};
    errorlevel_ = run_program(static_cast<Program>(program), call, *adapter_, drive_);
    if (program == static_cast<uint8_t>(Program::VgaSave)) wrote_anything();
    // MODE13 sets mode 13h, with the cursor at the top left; MODE13 3 text
    // mode, whose text the picture no longer shows.
    if (program == static_cast<uint8_t>(Program::Mode13) && errorlevel_ == 0) {
        if (!sets_text_mode(tail))
            screen_.start(adapter_->window());
        else
            screen_.stop();
    }
    if (errorlevel_ != 0) after_call(program, out);
    picture_may_have_changed();
}

void Interpreter::picture_may_have_changed() {
    if (observer_ && !observer_ended_) observer_ended_ = !observer_->picture_may_have_changed();
}

// A failed call whose text went to the console gets one line on standard
// error, which the DOS screen does not have, naming the place.
void Interpreter::after_call(uint8_t program, const Output& out) {
    if (errorlevel_ == 0 || !out.console) return;
    note(std::string(program_name(static_cast<Program>(program))) + " ended with ERRORLEVEL " +
         std::to_string(errorlevel_));
}

// The line names the file and may quote the batch file's text: its controls
// are shown.
void Interpreter::note(const std::string& text) {
    const std::string line =
        (where_script_ ? where_script_->name : top_) + ":" + std::to_string(where_line_) + ": " + text;
    std::string shown(line.size() * visible::kShownByte + 2, '\0');
    size_t used = visible::show_text(line.data(), line.size(), shown.data(), shown.size() - 1);
    shown[used++] = '\n';
    ssize_t ignored = ::write(STDERR_FILENO, shown.data(), used);
    (void)ignored;
}

bool Interpreter::answer(const Output& out, Mode mode, std::string_view before, std::string_view quoted,
                         std::string_view after, const std::string& problem) {
    if (mode == Mode::Check) {
        const std::string shown = std::string(before) + std::string(quoted) + std::string(after);
        return !strict_ || fail(problem + ", which DOSBox answers with \"" + shown.substr(0, shown.find('\r')) + "\"");
    }
    write(out, before, quoted, after);
    note(problem);
    return true;
}

bool Interpreter::command(Frame& frame, const Statement& st, const Output& out, Mode mode, unsigned depth) {
    switch (st.kind) {
        case LineKind::Program:
            if (mode == Mode::Run) run_call(st.which, st.rest, out);
            return true;
        case LineKind::Builtin: {
            const auto builtin = static_cast<Builtin>(st.which);
            if (builtin != Builtin::Unsupported && builtin != Builtin::Echo && asks_for_help(st.rest))
                return refuse(upper(std::string(st.name)) + " /?");
            return run_builtin(builtin, frame, st, out, mode, depth);
        }
        case LineKind::Other: {
            const std::string name(st.name);
            if (is_computed(name)) return true;  // a computed name is checked when the line runs
            Place place;
            if (!has_extension(name) && drive_.find(name + ".BAT", place) && place.exists)
                return refuse(name + " without CALL", "write CALL " + name);
            // A program of drive C: that is not the kit's would run in DOSBox.
            const std::vector<std::string> files = has_extension(name)
                                                       ? std::vector<std::string>{name}
                                                       : std::vector<std::string>{name + ".COM", name + ".EXE"};
            for (const std::string& file : files)
                if (is_program_file(file) && drive_.find(file, place) && place.exists && S_ISREG(place.st.st_mode))
                    return refuse(file, "it runs only the kit's programs");
            std::string problem = "illegal command " + name;
            if (const auto meant = meant_program(name))
                problem += "; did you mean " + std::string(program_name(*meant)) + "?";
            return answer(out, mode, "Illegal command: ", name, ".\r\n", problem);
        }
        default: return true;
    }
}

// A command inside a line (behind IF or DO), taken apart when it is met.
bool Interpreter::command_text(Frame& frame, const std::string& text, const Output& out, Mode mode, unsigned depth) {
    if (depth + 1 > kDeepestIf) return fail("IF and FOR nested more than " + std::to_string(kDeepestIf) + " deep");
    const Command c = split_command(text);
    Statement st{LineKind::Nothing, 0, 0, c.name, c.rest, {}};
    std::string tail;
    if (c.name.empty()) {
        return true;
    } else if (const auto program = program_of(c.name)) {
        st.kind = LineKind::Program;
        st.which = static_cast<uint8_t>(*program);
        tail = command_tail(c.rest);
        st.rest = tail;
    } else if (const Builtin builtin = builtin_of(c.name); builtin != Builtin::None) {
        st.kind = LineKind::Builtin;
        st.which = static_cast<uint8_t>(builtin);
    } else {
        st.kind = LineKind::Other;
    }
    return command(frame, st, out, mode, depth + 1);
}

}  // namespace batch
