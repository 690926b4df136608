// The host's English line that names a failing tool's mistake, beside the
// DOS texts, which stay as they are.
#include <gtest/gtest.h>
#include <pty.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "frame/explain.hpp"
#include "frame/read_parameters.hpp"
#include "platform/host/adapter.hpp"
#include "tests/support/child.hpp"
#include "tests/support/process.hpp"
#include "tests/support/tools.hpp"

using namespace test_support;

namespace {

platform::CommandTail tail_of(const std::string& text) {
    platform::CommandTail tail{};
    memset(tail.text, platform::kCarriageReturn, sizeof tail.text);
    memcpy(tail.text, text.data(), text.size());
    tail.length = static_cast<uint8_t>(text.size());
    return tail;
}

// Every tool's SYNTAX row names the tool and one parameter per number.
TEST(Explain, TheUsageScreenNamesTheToolAndEachParameter) {
    for (const tools::Tool& tool : tools::kTools) {
        SCOPED_TRACE(tool.name);
        const frame::Syntax syntax = frame::syntax_of(*tool.profile);
        EXPECT_EQ(std::string(syntax.program, syntax.program_length), tool.name);
        const std::string names(syntax.parameters, syntax.parameters_length);
        EXPECT_EQ(static_cast<size_t>(std::count(names.begin(), names.end(), ',')) + 1, tool.profile->parameter_count)
            << names;
    }
}

// The line for each kind of mistake, with the status the tool ends with.
TEST(Explain, NamesTheMistakeTheParameterAndItsRange) {
    struct Case {
        const char* tool;
        const char* tail;
        int status;
        const char* line;
    } cases[] = {
        {"DOT_PLOT", " 1600,100,15", 3, "DOT_PLOT: X-Position is 1600; it takes 0 to 319\n"},
        {"DOT_PLOT", " 160,100", 3, "DOT_PLOT: 2 of 3 numbers given (X-Position,Y-Position,Farbe)\n"},
        {"DOT_PLOT", " 1,1", 1, "DOT_PLOT: 2 of 3 numbers given (X-Position,Y-Position,Farbe)\n"},
        {"DOT_PLOT", " 1,1,1 --adapter f", 2,
         "DOT_PLOT: options are not taken; the adapter is chosen by MODE13_ADAPTER\n"},
        {"DOT_PLOT", " /?", 1, "DOT_PLOT: options are not taken; the adapter is chosen by MODE13_ADAPTER\n"},
        {"DOT_PLOT", "", 1, "DOT_PLOT: no numbers given; it takes 3 (X-Position,Y-Position,Farbe)\n"},
        {"DOT_PLOT", " 1 2 3", 3, "DOT_PLOT: blanks are not taken; the numbers are separated by commas alone\n"},
        {"DOT_PLOT", "  1,2,3", 3, "DOT_PLOT: blanks are not taken; the numbers are separated by commas alone\n"},
        {"DOT_PLOT", " 1,x,3", 3, "DOT_PLOT: Y-Position is \"x\", not a number; it takes 0 to 199\n"},
        {"DOT_PLOT", " 1,\x1b[2J,3", 3, "DOT_PLOT: Y-Position is not a number; it takes 0 to 199\n"},
        {"DOT_PLOT", " 1,,3", 3, "DOT_PLOT: Y-Position is missing; it takes 0 to 199\n"},
        {"DOT_PLOT", " 0001,1,1", 3, "DOT_PLOT: X-Position has 4 digits; it takes at most 3 (0 to 319)\n"},
        {"DOT_PLOT", " 1,99999999999,1", 2, "DOT_PLOT: Y-Position is 99999999999; it takes 0 to 199\n"},
        {"DOT_PLOT", " 1,0000000000000000000000001,1", 2,
         "DOT_PLOT: Y-Position has 25 digits; it takes at most 3 (0 to 199)\n"},
        {"DOT_PLOT", " 1,1000000000000000000000000,1", 2,
         "DOT_PLOT: Y-Position is 10000000000000000000...; it takes 0 to 199\n"},
        {"DOT_PLOT", " 100,100,100,100", 2, "DOT_PLOT: 4 numbers given; it takes 3 (X-Position,Y-Position,Farbe)\n"},
        {"DOT_PLOT", " 320,1,1", 4, "DOT_PLOT: X-Position is 320; it takes 0 to 319\n"},
        {"DOT_PLOT", " 1,200,1", 5, "DOT_PLOT: Y-Position is 200; it takes 0 to 199\n"},
        {"DOT_PLOT", " 1,1,999", 6, "DOT_PLOT: Farbe is 999; it takes 0 to 255\n"},
        {"RULEPLOT", " 1,1,1,1,1,1,1,1,1,1,1", 2,
         "RULEPLOT: 11 numbers given; it takes 5 (X-Anfang,Y-Anfang,X-Ende,Y-Ende,Farbe)\n"},
        {"RULEPLOT", " 1,1,320,1,1", 6, "RULEPLOT: X-Ende is 320; it takes 0 to 319\n"},
        {"RINGPLOT", " 1,1,256,1", 6, "RINGPLOT: Radius is 256; it takes 0 to 255\n"},
        {"ORBSHADE", " 1,1,1,1,256", 8, "ORBSHADE: Farbverringerung is 256; it takes 0 to 255\n"},
        // Parameters in code page 437 come out in UTF-8; a colour number
        // without a range check takes what its form holds.
        {"HUEMIXER", " 1,1,64,1", 5, "HUEMIXER: Grün-Anteil is 64; it takes 0 to 63\n"},
        {"HUEMIXER", " 1,633,1,1", 3, "HUEMIXER: Rot-Anteil is 633; it takes 0 to 63\n"},
        {"HUEMIXER", " 1000,1,1,1", 3, "HUEMIXER: Farb-Nummer is 1000; it takes 0 to 255\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + c.tail);
        const frame::ToolProfile& profile = *profile_of(c.tool);
        const platform::CommandTail tail = tail_of(c.tail);
        const frame::ParseResult parsed = frame::parse_tail(profile, tail);
        const frame::ErrorCode code =
            parsed.code != frame::ErrorCode::Success ? parsed.code : frame::check_ranges(profile, parsed.parameters);
        ASSERT_EQ(static_cast<int>(code), c.status);
        char line[256];
        const size_t length = frame::explain(profile, tail, code, line, sizeof line);
        EXPECT_EQ(std::string(line, length), c.line);
    }
}

// A line too long for its buffer is cut and still ends the line.
TEST(Explain, ALineCutShortStillEndsWithItsNewline) {
    char line[16];
    const size_t length =
        frame::explain(*profile_of("RULEPLOT"), tail_of(" 1"), frame::ErrorCode::TooFewParameters, line, sizeof line);
    EXPECT_EQ(std::string(line, length), "RULEPLOT: 1 of\n");
}

// What the tool writes on standard error (the explanation or nothing),
// and that its status and standard output stay what they are without it.
struct Explained {
    int status;
    std::string out, err;
};

// Runs DOT_PLOT `args` with standard error on a terminal.
Explained on_terminal_stderr(const std::vector<std::string>& args, const std::vector<std::string>& env,
                             const std::string& adapter) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {-1, "", "openpty failed"};
    ChildSetup setup("DOT_PLOT", args, adapter);
    setup.env = env;
    setup.err = Output::descriptor(slave);
    Child child(setup);
    close(slave);
    std::string err;
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<size_t>(n));
    close(master);
    const int status = child.wait();
    for (size_t at; (at = err.find("\r\n")) != std::string::npos;) err.erase(at, 1);
    return {status, child.out(), err};
}

// The line comes when standard error is a terminal or MODE13_EXPLAIN is 1,
// and never when MODE13_EXPLAIN is 0; nothing else changes.
TEST(ExplainProcess, ComesOnATerminalOrWhenAskedAndChangesNothingElse) {
    TempDir dir;
    write_file(dir.file("adapter"), initial_adapter());
    const std::vector<std::string> args{"1600,100,15"};
    const RunResult plain = run("DOT_PLOT", args, dir.file("adapter"));
    EXPECT_EQ(plain.status, 3);
    EXPECT_EQ(plain.err, "");
    const std::string line = "DOT_PLOT: X-Position is 1600; it takes 0 to 319\n";

    const RunResult asked = run("DOT_PLOT", args, dir.file("adapter"), {"MODE13_EXPLAIN=1"});
    EXPECT_EQ(asked.status, plain.status);
    EXPECT_EQ(asked.out, plain.out);
    EXPECT_EQ(asked.err, line);
    EXPECT_EQ(run("DOT_PLOT", args, dir.file("adapter"), {"MODE13_EXPLAIN=yes"}).err, "");

    const Explained terminal = on_terminal_stderr(args, {}, dir.file("adapter"));
    EXPECT_EQ(terminal.status, plain.status);
    EXPECT_EQ(terminal.out, plain.out);
    EXPECT_EQ(terminal.err, line);
    const Explained refused = on_terminal_stderr(args, {"MODE13_EXPLAIN=0"}, dir.file("adapter"));
    EXPECT_EQ(refused.status, plain.status);
    EXPECT_EQ(refused.err, "");

    // A call that succeeds says nothing.
    EXPECT_EQ(on_terminal_stderr({"1,1,1"}, {}, dir.file("adapter")).err, "");
    EXPECT_EQ(read_file(dir.file("adapter"))[adapter::kWindowOffset + 321], 1);
}

// Inside MODE13 run each failing call adds its line on standard error before
// run's own; what the batch file writes and its ERRORLEVELs are as without it.
TEST(ExplainProcess, MODE13RunExplainsEachFailingCall) {
    TempDir dir;
    write_file(dir.file("RUN.BAT"),
               bytes_of("@ECHO OFF\r\nDOT_PLOT 1600,100,15\r\nIF ERRORLEVEL 3 ECHO three\r\nRINGPLOT 1,1,256,1\r\n"
                        "DOT_PLOT 1,1,1\r\n"));
    write_file(dir.file("adapter"), initial_adapter());
    const RunResult plain = run_batch(dir.path(), {"RUN.BAT"}, dir.file("adapter"));
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.out.find("three"), std::string::npos);
    const std::vector<uint8_t> drawn = read_file(dir.file("adapter"));

    write_file(dir.file("adapter"), initial_adapter());
    const RunResult asked = run_batch(dir.path(), {"RUN.BAT"}, dir.file("adapter"), {"MODE13_EXPLAIN=1"});
    EXPECT_EQ(asked.status, plain.status);
    EXPECT_EQ(asked.out, plain.out);
    EXPECT_EQ(plain.err, "RUN.BAT:2: DOT_PLOT ended with ERRORLEVEL 3\nRUN.BAT:4: RINGPLOT ended with ERRORLEVEL 6\n");
    EXPECT_EQ(asked.err,
              "DOT_PLOT: X-Position is 1600; it takes 0 to 319\nRUN.BAT:2: DOT_PLOT ended with ERRORLEVEL 3\n"
              "RINGPLOT: Radius is 256; it takes 0 to 255\nRUN.BAT:4: RINGPLOT ended with ERRORLEVEL 6\n");
    EXPECT_TRUE(read_file(dir.file("adapter")) == drawn);
}

// VGALOAD's "cannot open the file" is DOS's text; on the host the name and
// the cause follow on standard error, as a tool's mistake is explained.
TEST(ExplainProcess, VgaloadNamesTheFileItCannotOpen) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("PICS"));
    write_file(dir.file("RUN.BAT"),
               bytes_of("@ECHO OFF\r\nVGALOAD NOPE.M13\r\nVGALOAD PICS\r\nVGALOAD \x81\x1b[2J.M13\r\n"));
    write_file(dir.file("adapter"), initial_adapter());
    const RunResult plain = run_batch(dir.path(), {"RUN.BAT"}, dir.file("adapter"));
    const RunResult asked = run_batch(dir.path(), {"RUN.BAT"}, dir.file("adapter"), {"MODE13_EXPLAIN=1"});
    EXPECT_EQ(asked.status, plain.status);
    EXPECT_EQ(plain.out,
              "VGALOAD: cannot open the file\r\nVGALOAD: cannot open the file\r\nVGALOAD: cannot open the file\r\n");
    EXPECT_EQ(asked.out, plain.out);
    EXPECT_EQ(asked.err,
              "VGALOAD: cannot open NOPE.M13: no such file on drive C:\n"
              "RUN.BAT:2: VGALOAD ended with ERRORLEVEL 2\n"
              "VGALOAD: cannot open PICS: not a file\n"
              "RUN.BAT:3: VGALOAD ended with ERRORLEVEL 2\n"
              "VGALOAD: cannot open \u00fc?[2J.M13: no such file on drive C:\n"
              "RUN.BAT:4: VGALOAD ended with ERRORLEVEL 2\n");
}

}  // namespace
