// On a terminal the usage screens wrap as the 80-column DOS console does:
// a line break after the 80th character of every line; and the message's
// line ends after its bell, so that the shell's prompt starts a line of its
// own. (To pipes and files the bytes go out unchanged: the process tests of
// the tools compare them whole.) And nothing of a batch file's, an
// argument's or a file name's reaches a terminal or a pipe as a control
// character that the terminal would act on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frame/messages.hpp"
#include "tests/support/child.hpp"
#include "tests/support/process.hpp"
#include "tests/support/terminal.hpp"
#include "tests/support/tools.hpp"
#include "tools/dot_plot/dot_plot.hpp"
#include "tools/rule_plot/rule_plot.hpp"

using namespace test_support;

namespace {

// What a terminal receives: after every 80 characters since the last CR or
// LF, one LF (BEL takes no column).
std::string wrapped_at_80(const std::string& cp437) {
    std::string out;
    unsigned column = 0;
    for (char c : cp437) {
        out += utf8_of((std::string(1, c) + "$").c_str());
        if (c == '\r' || c == '\n')
            column = 0;
        else if (static_cast<unsigned char>(c) >= 0x20 && ++column == 80) {
            out += '\n';
            column = 0;
        }
    }
    return out;
}

struct TerminalCase {
    const char* program;
    const char* list;
    const frame::ToolProfile* profile;
    frame::ErrorCode code;
};

TEST(TerminalOutput, UsageScreenWrapsAfterEightyColumnsAndTheMessageEndsItsLine) {
    const TerminalCase cases[] = {
        {"DOT_PLOT", "1,2", &dot_plot::kProfile, frame::ErrorCode::TooFewParameters},
        {"RULEPLOT", "320,0,0,0,0", &rule_plot::kProfile, frame::ErrorCode::FirstRangeError},
    };
    for (const TerminalCase& c : cases) {
        SCOPED_TRACE(c.program);
        TempDir dir;
        const TerminalRun run = run_on_terminal(ChildSetup(c.program, {c.list}, dir.file("adapter")), 0, 0);
        const std::string& received = run.screen;
        EXPECT_EQ(run.status, static_cast<int>(c.code));
        EXPECT_EQ(
            received,
            wrapped_at_80(stored(c.profile->usage_screen) + stored(frame::message_of(*c.profile, c.code))) + "\n");
        EXPECT_EQ(received.substr(received.size() - 2), "\a\n");
    }
}

// Where `text` holds a character that a terminal acts on: a C0 control but
// tab, CR, LF and the bell that the kit's own messages end with, DEL, or a
// C1 control, as UTF-8 (C2 80 to C2 9F) or as a byte 80h to 9Fh that no
// lead byte announced. npos when there is none.
size_t first_control(const std::string& text) {
    size_t continuations = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80 && c <= 0xBF && continuations > 0) {
            --continuations;
            continue;
        }
        continuations = 0;
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != '\a') || c == 0x7F || (c >= 0x80 && c <= 0x9F))
            return i;
        // C1 in UTF-8 is C2 80 to C2 9F; a C2 before anything else is no control.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return i;
        if (c >= 0xC0) continuations = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    }
    return std::string::npos;
}

struct QuotedCase {
    const char* what;
    std::string file;   // the batch file's name, as given to MODE13 run
    std::string batch;  // its bytes; none written when empty
    std::vector<std::string> arguments;
    std::string out;  // what standard output holds, or "" for anything free of controls
    std::string err;  // what standard error holds somewhere
};

// OSC, DCS, CSI, C1 bytes as raw bytes and as UTF-8, and the bell, from the
// batch file, an argument or a file name, in ECHO, behind the prompt of
// ECHO ON, in a refused line and in a FILE:LINE: line: the terminal and a
// pipe get each control as \xHH, and the picture still gets them as they
// are (the console's tests compare it with DOSBox).
const QuotedCase kQuotedCases[] = {
    {"an OSC that sets the title, in ECHO",
     "RUN.BAT",
     "@ECHO OFF\r\nECHO \x1b]2;TITLE\x1b\\\r\n",
     {},
     "\\x1b]2;TITLE\\x1b\\\r\n",
     ""},
    {"an OSC that writes the clipboard, ended by the bell, from %1",
     "RUN.BAT",
     "@ECHO OFF\r\nECHO %1\r\n",
     {"\x1b]52;c;ZWNobyBoaQ==\x07"},
     "\\x1b]52;c;ZWNobyBoaQ==\\x07\r\n",
     ""},
    {"a DCS in ECHO after MODE13, drawn into the picture too",
     "RUN.BAT",
     "@ECHO OFF\r\nMODE13\r\nECHO \x1bP+q544e\x1b\\\r\n",
     {},
     "\\x1bP+q544e\\x1b\\\r\n",
     ""},
    {"CSI colours and a status report in ECHO",
     "RUN.BAT",
     "@ECHO OFF\r\nECHO \x1b[31mred\x1b[6n\x1b[0m\r\n",
     {},
     "\\x1b[31mred\\x1b[6n\\x1b[0m\r\n",
     ""},
    {"a backspace, a CR and a line feed from %1",
     "RUN.BAT",
     "@ECHO OFF\r\nECHO [%1]\r\n",
     {"a\bb\rc\nd"},
     "[a\\x08b\\x0dc\\x0ad]\r\n",
     ""},
    {"C1 bytes, raw and as UTF-8, are code page 437 letters in ECHO",
     "RUN.BAT",
     "@ECHO OFF\r\nECHO \x9b\x9d \xc2\x9b\r\n",
     {},
     "\xc2\xa2\xc2\xa5 \xe2\x94\xac\xc2\xa2\r\n",
     ""},
    {"the line behind the prompt of ECHO ON",
     "RUN.BAT",
     "ECHO \x1b]0;T\x1b\\\r\n",
     {},
     "C:\\>ECHO \\x1b]0;T\\x1b\\\r\n\\x1b]0;T\\x1b\\\r\n\r\n",
     ""},
    {"a label that GOTO does not find",
     "RUN.BAT",
     "@ECHO OFF\r\nGOTO \x1b]0;T\r\n",
     {},
     "GOTO: Label \\x1b]0;T not found.\r\n",
     ""},
    {"an illegal command, shown and noted",
     "RUN.BAT",
     "@ECHO OFF\r\n\x1b]0;pwned\x1b\\\r\n",
     {},
     "Illegal command: \\x1b]0;pwned\\x1b\\.\r\n",
     "RUN.BAT:2: illegal command \\x1b]0;pwned\\x1b\\\n"},
    {"a refused line",
     "RUN.BAT",
     "@ECHO OFF\r\nECHO x >*\x1b]0;pwned\x1b\\\r\n",
     {},
     "",
     "MODE13 run: RUN.BAT:2: *\\x1b]0;pwned\\x1b\\ is not a file name"},
    {"a missing file named on the command line", "\x1b]2;X\x07.BAT", "", {}, "", "MODE13 run: \\x1b]2;X\\x07.BAT: "},
    {"C1 in a file name, raw and as UTF-8, in a refusal's FILE:LINE:",
     "A\x9b\xc2\x9d.BAT",
     "DIR\r\n",
     {},
     "",
     "MODE13 run: A\\x9b\\xc2\\x9d.BAT:1: DIR is not"},
    {"a file name in the line of a failing call",
     "\x1b[2J.BAT",
     "@DOT_PLOT\r\n",
     {},
     "",
     "\\x1b[2J.BAT:1: DOT_PLOT ended with ERRORLEVEL 1\n"},
};

TEST(TerminalOutput, NoControlOfABatchFileOrAFileNameReachesATerminalOrAPipe) {
    for (const QuotedCase& c : kQuotedCases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (!c.batch.empty()) write_file(dir.file(c.file), bytes_of(c.batch));
        std::vector<std::string> args = {"-c",  "cd \"$0\" && exec \"$@\"", dir.path(), bin_dir() + "/MODE13", "run",
                                         c.file};
        args.insert(args.end(), c.arguments.begin(), c.arguments.end());
        const TerminalRun terminal = run_on_terminal(ChildSetup("/bin/sh", args, dir.file("adapter")), 80, 25, true);
        EXPECT_EQ(first_control(terminal.screen), std::string::npos) << terminal.screen;
        if (!c.out.empty()) {
            EXPECT_NE(terminal.screen.find(c.out), std::string::npos) << terminal.screen;
        }
        if (!c.err.empty()) {
            EXPECT_NE(terminal.screen.find(c.err), std::string::npos) << terminal.screen;
        }

        std::vector<std::string> piped(c.arguments);
        piped.insert(piped.begin(), c.file);
        const RunResult pipe = run_batch(dir.path(), piped, dir.file("adapter"));
        EXPECT_EQ(first_control(pipe.out), std::string::npos) << pipe.out;
        EXPECT_EQ(first_control(pipe.err), std::string::npos) << pipe.err;
        if (!c.out.empty()) {
            EXPECT_EQ(pipe.out, c.out);
        }
        if (!c.err.empty()) {
            EXPECT_NE(pipe.err.find(c.err), std::string::npos) << pipe.err;
        }
    }
}

// The other programs' messages that quote a name: a tool's adapter, the
// unknown verb, and load's and png's file names.
TEST(TerminalOutput, NoControlOfANameReachesATerminalOrAPipeInAnyMessage) {
    const std::string name = "\x1b]2;T\x07\xc2\x9b", seen = "\\x1b]2;T\\x07\\xc2\\x9b";
    const struct {
        const char* program;
        std::vector<std::string> args;
        bool adapter_named;  // MODE13_ADAPTER is the name (in a missing folder)
    } cases[] = {
        {"DOT_PLOT", {"1,1,1"}, true},
        {"MODE13", {name}, false},
        {"MODE13", {"png", name + "/x.png"}, false},
        {"MODE13", {"load", name + ".png"}, false},
        {"MODE13", {"show", "--adapter", name}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program + (" " + (c.args[0] == name ? seen : c.args[0])));
        TempDir dir;
        const std::string adapter = c.adapter_named ? dir.file(name + "/adapter") : dir.file("adapter");
        if (!c.adapter_named) {
            ASSERT_EQ(run("MODE13", {"init"}, adapter).status, 0);
        }
        const TerminalRun terminal = run_on_terminal(ChildSetup(c.program, c.args, adapter), 80, 25, true);
        EXPECT_NE(terminal.status, 0);
        EXPECT_EQ(first_control(terminal.screen), std::string::npos) << terminal.screen;
        EXPECT_NE(terminal.screen.find(seen), std::string::npos) << terminal.screen;
        const RunResult pipe = run(c.program, c.args, adapter);
        EXPECT_EQ(first_control(pipe.err), std::string::npos) << pipe.err;
        EXPECT_NE(pipe.err.find(seen), std::string::npos) << pipe.err;
    }
}

}  // namespace
