// Runs a DOS batch file of the kit's calls inside one process, as DOS's
// command interpreter would: first every line of the file and of every
// file it CALLs is read and checked, so that a file holding something
// MODE13 run cannot do is refused before anything is drawn; then the lines
// run, each program call going through the program's own code with the
// command tail DOS would hand it.
#pragma once

#include <stdint.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/host/adapter.hpp"
#include "platform/host/calls.hpp"
#include "mode13/batch/parse.hpp"
#include "mode13/batch/programs.hpp"
#include "mode13/console/console.hpp"

namespace batch {

class Interpreter {
  public:
    // Reads and checks `file` (a host path) and the files it calls, with
    // `arguments` as %1 and on. False when something is wrong; problem()
    // then says what, in one line.
    bool check(const std::string& file, const std::vector<std::string>& arguments);

    // Runs the checked file on the attached `adapter`. False when a line
    // that could be checked only when it was reached (a command computed
    // from %1 or a variable) turned out wrong; problem() then says what.
    bool run(const Attached& adapter);

    // Whether console text is drawn into the picture after a MODE13 line,
    // as on DOS (it is unless turned off before the run).
    void draw_console(bool on) { draws_console_ = on; }

    const std::string& problem() const { return problem_; }
    // The ERRORLEVEL: the status of the last program that ran.
    uint8_t errorlevel() const { return errorlevel_; }

  private:
    struct Script {
        std::string name;
        std::vector<std::string> lines;
        // The redirection of each line without %, taken apart once.
        std::vector<std::optional<Redirection>> plain;
        std::vector<std::pair<std::string, size_t>> labels;  // label, line index
        bool shifts = false;  // holds a SHIFT, so %1 and on are not known before the run
    };
    struct Frame {
        Script* script;
        std::vector<std::string> arguments;  // %0 first
        bool arguments_known;
        size_t next = 0;
        bool jumped = false;
    };
    struct Output {
        int fd;
        bool wrap;
        bool owned;
        bool console;  // the screen, not redirected: drawn into the picture in mode 13h
    };
    enum class Mode { Check, Run };

    Script* script(const std::string& path);
    std::string batch_path(const std::string& name) const;
    bool check_script(const std::string& path, const std::vector<std::string>* arguments);
    bool run_script(const std::string& path, std::vector<std::string> arguments);
    bool line(Frame& frame, size_t index, Mode mode);
    bool command(Frame& frame, const std::string& text, const Output& out, Mode mode, bool in_for);
    bool call(Frame& frame, const std::string& rest, const Output& out, Mode mode, bool in_for);
    bool open_output(const Redirection& redirection, Output& out);
    void write(const Output& out, const std::string& text);
    platform::host::TextCopy copy_of(const Output& out);
    void end_echoed_line();
    void cannot_read(const std::string& path, const std::string& reason);
    bool fail(const std::string& text);
    bool refuse(const std::string& what);

    std::map<std::string, Script> scripts_;
    std::set<std::string> checked_;
    std::string top_;
    std::vector<std::string> top_arguments_;
    // Where a problem is: the file and line being checked or run.
    const Script* where_script_ = nullptr;
    size_t where_line_ = 0;
    std::string problem_;
    Environment environment_;
    const Attached* adapter_ = nullptr;
    Output console_{1, false, false, true};
    console::Console screen_;
    bool draws_console_ = true;
    // ECHO ON ends each line run with an empty line; a CALL ends it before
    // the called file runs.
    bool line_to_end_ = false;
    uint8_t errorlevel_ = 0;
    bool echo_ = true;
    unsigned depth_ = 0;
};

}  // namespace batch
