// On a terminal the usage screens wrap as the 80-column DOS console does:
// a line break after the 80th character of every line; and the message's
// line ends after its bell, so that the shell's prompt starts a line of its
// own. (To pipes and files the bytes go out unchanged: the process tests of
// the tools compare them whole.)
#include <gtest/gtest.h>

#include <string>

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
        EXPECT_EQ(received,
                  wrapped_at_80(stored(c.profile->usage_screen) + stored(frame::message_of(*c.profile, c.code))) + "\n");
        EXPECT_EQ(received.substr(received.size() - 2), "\a\n");
    }
}

}  // namespace
