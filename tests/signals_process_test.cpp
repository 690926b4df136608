// Interrupting signals while a tool draws: the drawing is never left
// half-way; the picture is completed, then the signal takes effect.
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/child.hpp"
#include "support/process.hpp"

using namespace test_support;

namespace {

const std::string kProbeDir = MODE13_PROBE_DIR;

// The adapter after `program list` has run alone, undisturbed.
std::vector<uint8_t> picture_of(const std::string& program, const std::string& list) {
    TempDir dir;
    write_file(dir.file("adapter"), initial_adapter());
    const RunResult r = run(program, {list}, dir.file("adapter"));
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(dir.file("adapter"));
}

// Whether `signal_number` waits, blocked, for the process.
bool is_pending(pid_t pid, int signal_number) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0)
            if ((std::stoull(line.substr(7), nullptr, 16) >> (signal_number - 1)) & 1) return true;
    return false;
}

struct HeldCase {
    const char* program;
    const char* list;
    long stall_after;  // stores before the drawing is held
    std::vector<int> signals;
};

TEST(Signals, ArrivingWhileTheDrawingIsHeldTheyWaitForItsEnd) {
    const HeldCase cases[] = {
        {"ORBSHADE", "160,100,0,200,1", 100000, {SIGINT}},
        {"ORBSHADE", "160,100,0,200,1", 100000, {SIGTERM}},
        {"ORBSHADE", "10,190,0,7,3", 2, {SIGHUP}},
        {"ORBSHADE", "160,100,0,200,1", 120000, {SIGINT, SIGTERM, SIGUSR1}},
        {"RINGPLOT", "160,100,90,12", 300, {SIGTERM}},
        {"RULEPLOT", "0,0,319,199,77", 150, {SIGINT}},
        {"HUEMIXER", "7,10,20,30", 1, {SIGINT}},
        {"HUEMIXER", "7,10,20,30", 2, {SIGTERM}},
    };
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.list + " held after store " + std::to_string(c.stall_after));
        const std::vector<uint8_t> complete = picture_of(c.program, c.list);
        TempDir dir;
        const std::string adapter_path = dir.file("adapter");
        write_file(adapter_path, initial_adapter());
        int probe[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, probe), 0);
        ChildSetup setup{kProbeDir + "/" + c.program, {c.list}, adapter_path};
        setup.env = {"MODE13_STALL_AFTER=" + std::to_string(c.stall_after)};
        setup.fds = {{3, probe[1]}};
        Child child(setup);
        close(probe[1]);

        char byte = 0;
        ASSERT_EQ(read(probe[0], &byte, 1), 1) << "the drawing was never held";
        const std::vector<uint8_t> held = read_file(adapter_path);
        EXPECT_NE(held, initial_adapter()) << "nothing drawn yet";
        EXPECT_NE(held, complete) << "already complete";
        for (int s : c.signals) {
            child.signal(s);
            EXPECT_TRUE(is_pending(child.pid(), s)) << strsignal(s);
        }
        ASSERT_EQ(write(probe[0], "g", 1), 1);
        const int status = child.wait();
        close(probe[0]);

        std::vector<int> ends;
        for (int s : c.signals) ends.push_back(128 + s);
        EXPECT_NE(std::find(ends.begin(), ends.end(), status), ends.end()) << "status " << status;
        EXPECT_EQ(changed_offsets(complete, read_file(adapter_path)), std::vector<size_t>{});
    }
}

TEST(Signals, AStormOfSignalsNeverLeavesHalfAPicture) {
    // The real program, signalled in a tight loop from a moment that moves
    // a little later with every attempt until it ends: killed before it
    // masks, it has drawn nothing; once masked, it finishes the picture
    // first. (The moments spread the signals; nothing depends on them.)
    const std::string list = "160,100,0,200,1";
    const std::vector<uint8_t> complete = picture_of("ORBSHADE", list);
    const std::string program = bin_dir() + "/ORBSHADE";
    int untouched = 0, completed = 0;
    for (int attempt = 0; attempt < 40; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        TempDir dir;
        const std::string adapter_path = dir.file("adapter");
        write_file(adapter_path, initial_adapter());
        Child child(ChildSetup{program, {list}, adapter_path});
        // Wait until the child runs the program itself, not the test's code
        // between fork and exec.
        const std::string exe = "/proc/" + std::to_string(child.pid()) + "/exe";
        for (char target[4096]; !child.ended();) {
            const ssize_t n = readlink(exe.c_str(), target, sizeof target);
            if (n > 0 && std::string(target, static_cast<size_t>(n)) == program) break;
        }
        const auto storm = std::chrono::steady_clock::now() + std::chrono::microseconds(20 * attempt);
        while (std::chrono::steady_clock::now() < storm) {
        }
        for (int s = 0; !child.ended(); ++s) child.signal(s % 2 ? SIGTERM : SIGINT);
        const int status = child.wait();
        EXPECT_TRUE(status == 0 || status == 128 + SIGINT || status == 128 + SIGTERM) << status;
        const std::vector<uint8_t> after = read_file(adapter_path);
        if (after == initial_adapter()) {
            ++untouched;
        } else {
            EXPECT_EQ(changed_offsets(complete, after), std::vector<size_t>{}) << "half a picture";
            ++completed;
        }
    }
    std::cout << "killed before drawing: " << untouched << ", completed first: " << completed << "\n";
}

}  // namespace
