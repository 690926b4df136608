// Runs a DOS batch file of the kit's calls inside one process, as DOSBox's
// shell runs it: first every line of the file and of every file it CALLs
// is read, taken apart and checked once, so that a file holding something
// MODE13 run cannot do is refused before anything is drawn; then the lines
// run, each program call going through the program's own code with the
// command tail DOS would hand it. A batch file that the run writes, or
// CALLs before it exists, is read and checked again when it is reached.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "mode13/batch/drive.hpp"
#include "mode13/batch/line.hpp"
#include "mode13/batch/observer.hpp"
#include "mode13/batch/parse.hpp"
#include "mode13/console/console.hpp"
#include "platform/calls.hpp"
#include "platform/host/adapter.hpp"

namespace batch {

// The bounds of what a batch file can ask for. Past one the run ends with
// status 2 and FILE:LINE: naming the place.
constexpr size_t kLongestLine = 4094;             // characters of a line, its CR LF not counted (DOSBox's)
constexpr size_t kLongestFile = 8 * 1024 * 1024;  // bytes of one batch file
constexpr size_t kMostHeld = 6 * 1024 * 1024;  // bytes of one batch file taken apart (a 100 000-call picture takes 5)
constexpr unsigned kDeepestCall = 100;         // CALLs inside CALLs
constexpr unsigned kDeepestIf = 16;            // IFs (and FOR) inside one another on a line
constexpr size_t kMostFiles = 1000;            // batch file contents read, and checks of them
// Room for variables, as DOSBox's shell has it: NAME=value and a NUL for
// each, PATH and COMSPEC included; a SET that does not fit changes nothing.
constexpr size_t kEnvironmentSpace = 1083;
constexpr size_t kLongestEcho = 2046;  // bytes that ECHO writes, CR LF included (DOSBox's)

class Interpreter {
  public:
    Interpreter();

    // Reads and checks `file` (a host path) and the files it calls, with
    // `arguments` as %1 and on and `typed` (the name as the user gave it,
    // `file` when empty) as %0; the current directory becomes drive C:.
    // False when something is wrong; problem() then says what, in one line.
    bool check(const std::string& file, const std::vector<std::string>& arguments, const std::string& typed = "");

    // Runs the checked file on the attached `adapter`, telling `observer`
    // (when given) of every change. False when a line that could be checked
    // only when it was reached turned out wrong, or the observer ended the
    // run; problem() then says what.
    bool run(const adapter::Drawing& adapter, PictureObserver* observer = nullptr);

    // Whether console text is drawn into the picture after a MODE13 line,
    // as on DOS (it is unless turned off before the run).
    void draw_console(bool on) { draws_console_ = on; }
    // Strict, the check refuses every line that DOSBox would answer with
    // an error message and every FOR (which DOSBox's shell lacks), so that
    // what passes runs alike in DOSBox. Otherwise such a line shows
    // DOSBox's message when it runs, gets a FILE:LINE: line on standard
    // error, and the run goes on, as in DOSBox.
    void strict(bool on) { strict_ = on; }

    // For a harness that must end whatever the file (a fuzzer): the run
    // fails after `most` lines. Unbounded otherwise, as in DOSBox, where a
    // GOTO back loops for ever.
    void bound_lines(uint64_t most) { most_lines_ = most; }

    const std::string& problem() const { return problem_; }
    // The batch file (its name as given) and line being run, or nullptr.
    const std::string* running_file() const { return where_script_ ? &where_script_->name : nullptr; }
    size_t running_line() const { return where_line_; }
    // The ERRORLEVEL: the status of the last program that ran.
    uint8_t errorlevel() const { return errorlevel_; }

  private:
    enum class Mode { Check, Run };
    struct Script {
        std::string name;  // as given, for FILE:LINE:
        Fd folder;         // where it is, to read it again
        std::string entry;
        dev_t device = 0;
        ino_t inode = 0;
        uint64_t hash = 0;  // of its bytes
        uint32_t size = 0;
        std::string store;
        Lines lines;
        std::vector<uint32_t> labels;  // the label lines, in order
        bool shifts = false;           // holds a SHIFT, so %1 and on are not known before the run
        bool stale = false;            // written to since it was read
        size_t held() const { return store.capacity() + lines.size() * sizeof(Line); }
    };
    struct Frame {
        std::shared_ptr<Script> script;
        std::vector<std::string> arguments;  // %0 first
        bool arguments_known;
        size_t next = 0;
        bool jumped = false;  // a GOTO ran: a FOR stops
        bool ended = false;   // a GOTO found no label
    };
    struct Output {
        int fd;
        bool wrap;
        bool redirected;  // to a file of the drive (or NUL): DOS's bytes, not UTF-8
        bool owned;
        bool console;  // the screen: drawn into the picture in mode 13h
    };

    // Reading batch files, with the re-read rule (reading.cpp); checking
    // them (interpreter.cpp).
    std::shared_ptr<Script> read_script(const std::string& name, int fd, Fd folder, std::string entry,
                                        uint32_t split_at);
    bool read_lines(int fd, uint32_t split_at, Script& s);
    void add_line(Script& s, const std::string& text, uint32_t byte);
    bool within_bounds(const Script& s, uint32_t bytes, size_t line_number);
    bool register_script(const std::shared_ptr<Script>& script);
    bool check_script(const std::shared_ptr<Script>& script, const std::vector<std::string>* arguments);
    enum class Found { Missing, Ready, Failed };
    Found script_named(const std::string& dos_name, const std::vector<std::string>* arguments,
                       std::shared_ptr<Script>& script);
    bool refresh(Frame& frame);
    void keep(const std::shared_ptr<Script>& script);
    void wrote(const struct stat& st);
    void wrote_anything();

    // Running lines and calls, and writing (running.cpp).
    bool run_frame(Frame& frame);
    bool line(Frame& frame, const Line& line, Mode mode);
    bool statement(Frame& frame, const Statement& st, Mode mode);
    bool command(Frame& frame, const Statement& st, const Output& out, Mode mode, unsigned depth);
    bool command_text(Frame& frame, const std::string& text, const Output& out, Mode mode, unsigned depth);
    bool open_output(std::string_view name, bool append, Output& out);
    void write(const Output& out, std::string_view before, std::string_view quoted = {}, std::string_view after = {});
    platform::TextOutput text_output_of(const Output& out);
    void show_line(std::string_view written);
    void end_shown_line();
    void run_call(uint8_t program, std::string_view tail, const Output& out);
    void after_call(uint8_t program, const Output& out);
    void picture_may_have_changed();

    // The interpreter's own commands (kBuiltins in parse.cpp names them),
    // one handler each (builtins.cpp).
    bool run_builtin(Builtin builtin, Frame&, const Statement&, const Output&, Mode, unsigned);
    bool echo(Frame&, const Statement&, const Output&, Mode, unsigned);
    bool rem(Frame&, const Statement&, const Output&, Mode, unsigned);
    bool go_to(Frame&, const Statement&, const Output&, Mode, unsigned);
    bool if_test(Frame&, const Statement&, const Output&, Mode, unsigned);
    bool for_loop(Frame&, const Statement&, const Output&, Mode, unsigned);
    bool call(Frame&, const Statement&, const Output&, Mode, unsigned);
    bool shift(Frame&, const Statement&, const Output&, Mode, unsigned);
    bool set(Frame&, const Statement&, const Output&, Mode, unsigned);
    bool pause(Frame&, const Statement&, const Output&, Mode, unsigned);
    bool cls(Frame&, const Statement&, const Output&, Mode, unsigned);
    bool unsupported(Frame&, const Statement&, const Output&, Mode, unsigned);

    bool fail(const std::string& text);
    bool fail_at(const std::string& file, size_t line, const std::string& text);
    bool refuse(const std::string& what, const std::string& instead = "");
    // A line that DOSBox answers with `before`, `quoted` (the batch file's
    // text) and `after`, and then goes on from: so when it runs, with
    // `problem` on standard error; refused by a strict check.
    bool answer(const Output& out, Mode mode, std::string_view before, std::string_view quoted, std::string_view after,
                const std::string& problem);
    // FILE:LINE: `text` on standard error, for the line being run.
    void note(const std::string& text);

    Drive drive_;
    // The batch files read that something still holds, to find them again
    // and to mark them stale: the frames on the CALL stack hold theirs, and
    // `kept_` the ones read last while they take little room together, so
    // that a file CALLed again is read again only when it is large.
    std::vector<std::weak_ptr<Script>> scripts_;
    std::vector<std::shared_ptr<Script>> kept_;
    // The contents read so far (file and hash): reading one again to CALL
    // it again is no new reading.
    std::set<std::tuple<dev_t, ino_t, uint64_t>> contents_read_;
    std::set<std::string> checked_;
    std::string top_;
    std::vector<std::string> top_arguments_;
    std::shared_ptr<Script> top_script_;
    // Where a problem is: the file and line being checked or run.
    const Script* where_script_ = nullptr;
    size_t where_line_ = 0;
    std::string problem_;
    Environment environment_;
    const adapter::Drawing* adapter_ = nullptr;
    PictureObserver* observer_ = nullptr;
    bool observer_ended_ = false;  // the run ends after the line
    Output console_{1, false, false, false, true};
    console::Console screen_;
    bool draws_console_ = true;
    bool strict_ = false;
    bool told_of_for_ = false;  // the note that DOSBox has no FOR, once a run
    // ECHO ON ends each line run with an empty line; a CALL ends it before
    // the called file runs.
    bool line_to_end_ = false;
    int sink_ = -1;                   // the NUL device, opened when first written to
    std::string expanded_, scratch_;  // reused by every line with a %
    uint8_t errorlevel_ = 0;
    bool echo_ = true;
    unsigned depth_ = 0;
    unsigned checking_depth_ = 0;
    size_t reads_ = 0;
    uint64_t lines_run_ = 0, most_lines_ = UINT64_MAX;
    bool in_for_ = false;
};

}  // namespace batch
