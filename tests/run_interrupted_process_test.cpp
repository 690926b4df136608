// A batch file can run for ever (a GOTO back, as in DOSBox) or long (a FOR
// over many names): Ctrl-C or SIGTERM still ends MODE13 run, at once and
// with the picture whole, ended by that signal as a shell expects.
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "adapter/format.hpp"
#include "tests/support/child.hpp"
#include "tests/support/process.hpp"

using namespace test_support;

namespace {

constexpr const char kBall[] = "ORBSHADE 160,100,90,200,0";

// The child's picture once MARK.TXT shows that it has reached the loop.
void wait_for_mark(const TempDir& dir, Child& child) {
    for (int i = 0; i < 2000 && !std::filesystem::exists(dir.file("MARK.TXT")); ++i) {
        ASSERT_FALSE(child.ended()) << "the run ended before its loop";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(std::filesystem::exists(dir.file("MARK.TXT")));
}

TEST(RunInterrupted, ALoopEndsOnTheSignalWithThePictureWhole) {
    // After MODE13 and before the ball the window is all 0; the erase from
    // past the 80th column blanks it all again: between two lines the
    // picture is the one or the other.
    const std::string loop = std::string("@ECHO OFF\r\nMODE13\r\n:A\r\n") + kBall +
                             "\r\nECHO x >MARK.TXT\r\nECHO \x1b[80Cabcdefghij\x1b[K\r\nGOTO A\r\n";
    // A FOR of 650 patterns over 2000 names each, the signal coming after
    // its first: it stops there, long before the 1.3 million names.
    std::string patterns;
    while (patterns.size() < 3900) patterns += "*.TXT ";
    const std::string long_line =
        std::string("@ECHO OFF\r\nMODE13\r\n") + kBall + "\r\nFOR %%F IN (" + patterns + ") DO ECHO %%F >>MARK.TXT\r\n";
    const struct {
        const char* what;
        const std::string& batch;
        unsigned names;  // files for the FOR to find
    } batches[] = {{"GOTO for ever", loop, 0}, {"a long FOR", long_line, 2000}};

    std::vector<uint8_t> ball = initial_adapter();
    {
        TempDir dir;
        write_file(dir.file("adapter"), ball);
        ASSERT_EQ(run("ORBSHADE", {"160,100,90,200,0"}, dir.file("adapter")).status, 0);
        ball = read_file(dir.file("adapter"));
    }
    for (const auto& b : batches)
        for (const int signal_number : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(b.what) + ", " + strsignal(signal_number));
            TempDir dir;
            write_file(dir.file("RUN.BAT"), bytes_of(b.batch));
            for (unsigned i = 0; i < b.names; ++i) {
                std::string name = "N";  // built up: GCC 12 warns wrongly about "N" + std::string
                name += std::to_string(i);
                write_file(dir.file(name + ".TXT"), {});
            }
            ChildSetup setup("/bin/sh",
                             {"-c", "cd \"$0\" && exec \"$@\"", dir.path(), bin_dir() + "/MODE13", "run", "RUN.BAT"},
                             dir.file("adapter"));
            setup.out = Output::file(dir.file("out"));
            Child child(setup);
            wait_for_mark(dir, child);
            child.signal(signal_number);
            EXPECT_EQ(child.wait_at_most(60), 128 + signal_number);
            if (b.names > 0) {
                const size_t patterns_done =
                    read_file(dir.file("MARK.TXT")).size() / std::string("N0.TXT\r\n").size() / b.names;
                EXPECT_LT(patterns_done, 100u) << "the FOR went on after the signal";
            }
            const std::vector<uint8_t> picture = read_file(dir.file("adapter"));
            ASSERT_EQ(picture.size(), adapter::kFileSize);
            EXPECT_EQ(adapter::check_file(picture.data(), picture.size()), adapter::Fault::None);
            EXPECT_TRUE(picture == ball || picture == initial_adapter()) << "a picture half-drawn";
        }
}

}  // namespace
