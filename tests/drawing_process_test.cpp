// RULEPLOT, RINGPLOT and ORBSHADE as whole processes against a private
// adapter file: statuses and output for every error, and the exact bytes a
// drawing changes, at the edges of the picture too.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "frame/texts.hpp"
#include "platform/host/adapter.hpp"
#include "tests/support/memory_window.hpp"
#include "tests/support/process.hpp"
#include "tests/support/tools.hpp"
#include "tools/orb_shade/orb_shade.hpp"
#include "tools/ring_plot/ring_plot.hpp"
#include "tools/rule_plot/rule_plot.hpp"

using namespace test_support;

namespace {

constexpr size_t kWindow = adapter::kWindowOffset;

const ErrorCase kErrors[] = {
    {"RULEPLOT", nullptr, 1},
    {"RULEPLOT", "1,2,3,4", 1},
    {"RULEPLOT", "100,100,100,100,1000", 2},
    {"RULEPLOT", "1,2,3,4,x", 3},
    {"RULEPLOT", "320,0,0,0,0", 4},
    {"RULEPLOT", "0,200,0,0,0", 5},
    {"RULEPLOT", "0,0,320,0,0", 6},
    {"RULEPLOT", "0,0,0,200,0", 7},
    {"RULEPLOT", "0,0,0,0,256", 8},
    {"RULEPLOT", "999,999,999,999,999", 4},
    {"RULEPLOT", "0,0,0,200,256", 7},
    {"RINGPLOT", nullptr, 1},
    {"RINGPLOT", "1,2,3", 1},
    {"RINGPLOT", "100,100,100,100,1234", 2},
    {"RINGPLOT", "1,2,3,4x", 3},
    {"RINGPLOT", "320,0,0,0", 4},
    {"RINGPLOT", "0,200,0,0", 5},
    {"RINGPLOT", "0,0,256,0", 6},
    {"RINGPLOT", "0,0,0,256", 7},
    {"RINGPLOT", "999,999,999,999", 4},
    {"RINGPLOT", "0,0,256,256", 6},
    {"ORBSHADE", nullptr, 1},
    {"ORBSHADE", "1,2,3,4", 1},
    {"ORBSHADE", "100,100,100,100,1000", 2},
    {"ORBSHADE", "999,1,1,1,x", 3},
    {"ORBSHADE", "320,0,0,0,0", 4},
    {"ORBSHADE", "0,200,0,0,0", 5},
    {"ORBSHADE", "0,0,256,0,0", 6},
    {"ORBSHADE", "0,0,0,256,0", 7},
    {"ORBSHADE", "0,0,0,0,256", 8},
    {"ORBSHADE", "999,999,999,999,999", 4},
    {"ORBSHADE", "0,0,0,256,256", 7},
};

TEST(DrawingTools, ErrorsWriteUsageAndMessageAndChangeNothing) {
    expect_errors_write_usage_and_message_and_change_nothing(kErrors);
}

TEST(DrawingTools, OrbShadeUsageAndMessageAreExactlyTheirBytes) {
    TempDir dir;
    const RunResult r = run("ORBSHADE", {}, dir.file("adapter"));
    EXPECT_EQ(r.status, 1);
    // 1522 bytes of usage screen and 60 of message, in code page 437.
    EXPECT_EQ(frame::written_length(orb_shade::kUsageScreen.bytes), 1522u);
    EXPECT_EQ(r.out, utf8_of(orb_shade::kUsageScreen.bytes) + std::string(19, ' ') +
                         "zu wenige Parameter angegeben = Fehler !\a");
}

// The bytes a call changes in the window part of the adapter file.
std::map<size_t, uint8_t> changes_of(const std::string& program, const std::string& list) {
    TempDir dir;
    const std::string path = dir.file("adapter");
    const std::vector<uint8_t> before = initial_adapter();
    write_file(path, before);
    const RunResult r = run(program, {list}, path);
    EXPECT_EQ(r.status, 0) << program << " " << list;
    EXPECT_EQ(r.out + r.err, "");
    const std::vector<uint8_t> after = read_file(path);
    std::map<size_t, uint8_t> changed;
    for (size_t offset : changed_offsets(before, after)) {
        EXPECT_GE(offset, kWindow);
        EXPECT_LT(offset, adapter::kDacOffset) << "the DAC changed";
        changed[offset - kWindow] = after[offset];
    }
    return changed;
}

struct DrawCase {
    const char* program;
    const char* list;
    std::function<void()> draw;           // the same drawing, in process
    std::map<size_t, uint8_t> must_hold;  // window offset -> value
    std::vector<size_t> untouched;        // window offsets left alone
};

TEST(DrawingTools, CallsChangeExactlyTheBytesOfTheirDrawing) {
    const DrawCase cases[] = {
        {"RULEPLOT",
         "10,20,300,150,4",
         [] { rule_plot::draw_line(10, 20, 300, 150, 4); },
         {{20 * 320 + 10, 4}, {150 * 320 + 299, 4}},
         {150 * 320 + 300}},
        {"RULEPLOT", "5,5,5,5,9", [] {}, {}, {5 * 320 + 5}},
        {"RINGPLOT",
         "160,100,1,15",
         [] {
             circle::hold_centre(160, 100);
             circle::trace_circle(1, 0x0F0F);
         },
         {{98 * 320 + 159, 15}, {98 * 320 + 162, 15}, {101 * 320 + 159, 15}, {101 * 320 + 162, 15}},
         {}},
        // The left edge: columns below 0 wrap into the row above.
        {"RINGPLOT",
         "0,100,10,5",
         [] {
             circle::hold_centre(0, 100);
             circle::trace_circle(10, 0x0505);
         },
         {{97 * 320 + 310, 5}, {97 * 320 + 311, 5}},
         {}},
        // The right edge and the bottom: columns past 319 wrap into the next
        // row, off the bottom of the picture into the unseen offsets, and rows
        // below 199 write nothing.
        {"RINGPLOT",
         "319,199,10,9",
         [] {
             circle::hold_centre(319, 199);
             circle::trace_circle(10, 0x0909);
         },
         {{198 * 320 + 9, 9}, {199 * 320 + 329, 9}},
         {}},
        // The top: rows above 0 write nothing.
        {"RINGPLOT",
         "160,5,10,7",
         [] {
             circle::hold_centre(160, 5);
             circle::trace_circle(10, 0x0707);
         },
         {{12 * 320 + 161, 7}},
         {}},
        // The last offset: only the first byte of the pair at 65535 is written.
        {"RINGPLOT",
         "0,2,1,12",
         [] {
             circle::hold_centre(0, 2);
             circle::trace_circle(1, 0x0C0C);
         },
         {{65535, 12}, {0 * 320 + 1, 12}},
         {}},
        {"RINGPLOT",
         "160,100,0,3",
         [] {
             circle::hold_centre(160, 100);
             circle::trace_circle(0, 0x0303);
         },
         {{97 * 320 + 161, 3}, {98 * 320 + 160, 3}},
         {}},
        {"ORBSHADE", "160,100,50,200,3", [] { orb_shade::draw_ball(160, 100, 50, 200, 3); }, {}, {}},
        {"ORBSHADE", "10,190,0,250,1", [] { orb_shade::draw_ball(10, 190, 0, 250, 1); }, {}, {}},
        {"ORBSHADE", "300,3,1,7,9", [] { orb_shade::draw_ball(300, 3, 1, 7, 9); }, {}, {}},
    };
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.list);
        std::map<size_t, uint8_t> expected;
        {
            MemoryWindow window;
            c.draw();
            EXPECT_EQ(window.guard(), 0);
            expected = window.written();
        }
        const std::map<size_t, uint8_t> changed = changes_of(c.program, c.list);
        EXPECT_EQ(changed, expected);
        for (auto [offset, value] : c.must_hold)
            EXPECT_EQ(changed.count(offset) ? changed.at(offset) : -1, value) << offset;
        for (size_t offset : c.untouched) EXPECT_EQ(changed.count(offset), 0u) << offset;
    }
}

}  // namespace
