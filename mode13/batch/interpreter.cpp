// The interpreter's two steps, check and run, the check of a file's lines
// before anything runs, and how a problem is said (FILE:LINE:).
#include "mode13/batch/interpreter.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace batch {

Interpreter::Interpreter() : environment_{{"PATH", "Z:\\"}, {"COMSPEC", "Z:\\COMMAND.COM"}} {}

// Fills top_script_ and top_arguments_, which run() starts from, so run() belongs after a check
// that returned true. On each failure problem_ is set here or by the method called.
bool Interpreter::check(const std::string& file, const std::vector<std::string>& arguments, const std::string& typed) {
    top_ = file;
    top_arguments_ = {typed.empty() ? file : typed};
    top_arguments_.insert(top_arguments_.end(), arguments.begin(), arguments.end());
    if (!drive_.open_current()) {
        problem_ = std::string("the current directory, drive C:, cannot be opened: ") + strerror(errno);
        return false;
    }
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        problem_ = file + ": " + strerror(errno);
        return false;
    }
    // Read again (when the run writes it) from the file itself, though it
    // was named by a link: a link put in its place later is not read.
    char* real = realpath(file.c_str(), nullptr);
    const std::string path = real ? real : file;
    free(real);
    // "/a/b.bat" splits into the folder "/a/" and the entry "b.bat". The slash stays with the
    // folder, so that "/b.bat" gives "/" and not an empty name.
    const size_t slash = path.rfind('/');
    Fd folder(
        open(slash == std::string::npos ? "." : path.substr(0, slash + 1).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    top_script_ =
        read_script(file, fd, std::move(folder), slash == std::string::npos ? path : path.substr(slash + 1), 0);
    close(fd);
    return top_script_ && check_script(top_script_, &top_arguments_);
}

bool Interpreter::run(const adapter::Drawing& adapter, PictureObserver* observer) {
    adapter_ = &adapter;
    observer_ = observer;
    // Lines wrap only when standard output is a terminal. The descriptor is not owned, so it is
    // not the run's to close.
    console_ = {STDOUT_FILENO, isatty(STDOUT_FILENO) != 0, false, false, true};
    Frame frame{top_script_, top_arguments_, true};
    const bool done = run_frame(frame);
    if (sink_ >= 0) close(sink_);
    return done;
}

// The key joins the file's identity, the hash of its bytes and its arguments, so that the same
// contents are checked again only for other arguments. Null `arguments` stand for ones not known
// yet, and those checks share one key.
bool Interpreter::check_script(const std::shared_ptr<Script>& script, const std::vector<std::string>* arguments) {
    std::string key =
        std::to_string(script->device) + ":" + std::to_string(script->inode) + ":" + std::to_string(script->hash);
    if (arguments) {
        for (const std::string& a : *arguments) key += '\n' + a;
    } else {
        key += '\n' + std::string(1, kComputed);
    }
    if (checked_.count(key) || checked_.size() >= kMostFiles) return true;
    // Entered before the lines are looked at: a file that CALLs itself with the same arguments
    // finds its key and the check ends.
    checked_.insert(key);
    Frame frame{script, arguments ? *arguments : std::vector<std::string>{}, arguments != nullptr};
    // Checking a CALL can come back here for another file. The caller's place is put back
    // afterwards, so that a later problem names the caller's line again. On failure problem_
    // already holds its text.
    const Script* where_script = where_script_;
    const size_t where_line = where_line_;
    for (size_t i = 0; i < script->lines.size(); ++i) {
        const Line& l = script->lines[i];
        if (l.kind == LineKind::Program && l.flags == 0) continue;  // nothing to check in a plain call
        where_script_ = script.get();
        where_line_ = i + 1;
        if (!line(frame, l, Mode::Check)) return false;
    }
    where_script_ = where_script;
    where_line_ = where_line;
    return true;
}
// Returns false, so that a caller can report and give up in one statement. Before a script is
// being checked or run, the top file's name is used.
bool Interpreter::fail(const std::string& text) {
    return fail_at(where_script_ ? where_script_->name : top_, where_line_, text);
}

bool Interpreter::fail_at(const std::string& file, size_t line, const std::string& text) {
    problem_ = file + ":" + std::to_string(line) + ": " + text;
    return false;
}

bool Interpreter::refuse(const std::string& what, const std::string& instead) {
    return fail(what + " is not something MODE13 run can do" + (instead.empty() ? "" : "; " + instead));
}

}  // namespace batch
