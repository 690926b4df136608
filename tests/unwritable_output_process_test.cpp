// Error paths whose output cannot be written: the status still tells the
// error, the run neither hangs nor dies of a signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "frame/messages.hpp"
#include "tests/support/child.hpp"
#include "tests/support/process.hpp"
#include "tools/dot_plot/dot_plot.hpp"
#include "tools/hue_mixer/hue_mixer.hpp"

using namespace test_support;

namespace {

// Child programs are started on inputs that end in an error while their output is closed, broken,
// full or stalled. The first test crosses a table of failing runs with a table of output targets
// and checks each exit status, and that an adapter file keeps its initial bytes. The second drains
// a full pipe and compares the bytes that arrive.
struct FailingRun {
    const char* program;
    std::vector<std::string> args;
    bool adapter_is_a_directory;  // else a valid adapter file
    int status;
};

const FailingRun kFailingRuns[] = {
    {"DOT_PLOT", {}, false, 1},
    {"HUEMIXER", {"1,2,64,3"}, false, 5},
    {"DOT_PLOT", {"1,2,3"}, true, 9},  // the one line goes to standard error
};

enum class Target { Closed, BrokenPipe, DeviceFull, FullPipeNobodyReads };

struct TargetCase {
    Target target;
    const char* name;
};

const TargetCase kTargets[] = {
    {Target::Closed, "closed"},
    {Target::BrokenPipe, "pipe without reader"},
    {Target::DeviceFull, "a full device"},
    {Target::FullPipeNobodyReads, "full pipe, reader idle"},
};

TEST(UnwritableOutput, StatusIsStillTheErrorsNumber) {
    TempDir devices;
    const std::string full = device_node(devices.path(), "full", 1, 7);
    for (const TargetCase& t : kTargets)
        for (const FailingRun& run : kFailingRuns) {
            // An empty path means the device node could not be made; the remaining targets still
            // run.
            if (t.target == Target::DeviceFull && full.empty()) continue;
            SCOPED_TRACE(std::string(t.name) + ": " + run.program + " " + (run.args.empty() ? "" : run.args[0]));
            TempDir dir;
            std::string adapter_path = dir.file("adapter");
            if (run.adapter_is_a_directory)
                adapter_path = dir.path();
            else
                write_file(adapter_path, initial_adapter());
            // A fresh pipe for each run, because closing its read end or filling it cannot be
            // undone for the next.
            Pipe pipe;
            const int device_full = full.empty() ? -1 : open(full.c_str(), O_WRONLY | O_CLOEXEC);
            ChildSetup setup{run.program, run.args, adapter_path};
            switch (t.target) {
                // Both streams get the same target, so no error line can escape through the other
                // one.
                case Target::Closed: setup.out = setup.err = Output::closed(); break;
                case Target::BrokenPipe:
                    pipe.close_read();
                    setup.out = setup.err = Output::descriptor(pipe.write);
                    break;
                case Target::DeviceFull: setup.out = setup.err = Output::descriptor(device_full); break;
                case Target::FullPipeNobodyReads:
                    // The test keeps the read end open but never reads, so a plain blocking write
                    // would wait for ever instead of failing.
                    pipe.fill();
                    setup.out = setup.err = Output::descriptor(pipe.write);
                    break;
            }
            Child child(setup);
            EXPECT_EQ(child.wait(), run.status);
            if (device_full >= 0) close(device_full);
            if (!run.adapter_is_a_directory) {
                EXPECT_EQ(read_file(adapter_path), initial_adapter());
            }
        }
    // Skipping comes last, after the loop has checked the other three targets.
    if (full.empty()) GTEST_SKIP() << "the other outputs pass; a full device of the test's own needs root";
}

TEST(UnwritableOutput, FullPipeThatIsReadGetsEveryByte) {
    // The run waits for room while its reader drains the pipe.
    TempDir dir;
    Pipe pipe;
    pipe.fill();
    ChildSetup setup{"DOT_PLOT", {"0,200,1"}, dir.file("adapter")};
    setup.out = Output::descriptor(pipe.write);
    Child child(setup);
    // The test's own write end must go once the child has started; while it stayed open, the read
    // loop would never see end of file.
    pipe.close_write();
    std::string received;
    char buffer[8192];
    // Drain before waiting: the child cannot finish until its text has found room.
    for (ssize_t n; (n = read(pipe.read, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<size_t>(n));
    EXPECT_EQ(child.wait(), 5);
    const std::string expected =
        utf8_of(dot_plot::kProfile.usage_screen) + utf8_of(frame::message_of(dot_plot::kProfile, frame::ErrorCode(5)));
    // Guards the unsigned subtractions below, which would wrap if too little arrived.
    ASSERT_GE(received.size(), expected.size());
    EXPECT_EQ(received.substr(received.size() - expected.size()), expected);
    // The filler is all 'x', so the first other byte must start the expected text, with nothing in
    // between.
    EXPECT_EQ(received.find_first_not_of('x'), received.size() - expected.size());
}

}  // namespace
