// Interrupting signals while a tool or MODE13 init draws: the drawing is
// never left half-way; the picture is completed, then the signal takes
// effect. The same for an error exit: its texts are written whole first. And
// an adapter cut short under a call ends it with status 9, not a bus error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pty.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/messages.hpp"
#include "platform/host/adapter.hpp"
#include "platform/platform.hpp"
#include "tests/support/child.hpp"
#include "tests/support/png.hpp"
#include "tests/support/process.hpp"
#include "tests/support/terminal.hpp"
#include "tools/dot_plot/dot_plot.hpp"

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

// Whether the process holds `signal_number` off.
bool is_blocked(pid_t pid, int signal_number) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigBlk:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal_number - 1)) & 1;
    return false;
}

// Whether `signal_number` waits, blocked, for the process.
bool is_pending(pid_t pid, int signal_number) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0)
            if ((std::stoull(line.substr(7), nullptr, 16) >> (signal_number - 1)) & 1) return true;
    return false;
}

// A probe build of `program` (in probe/; a path with a "/" as it is, for a
// shell that starts one) held after its `stall_after`-th store into the
// adapter, until go().
class HeldCall {
  public:
    HeldCall(const std::string& program, const std::vector<std::string>& args, const std::string& adapter,
             long stall_after) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            throw std::runtime_error("socketpair failed");
        probe_ = ends[0];
        ChildSetup setup{program.find('/') == std::string::npos ? kProbeDir + "/" + program : program, args, adapter};
        setup.env = {"MODE13_STALL_AFTER=" + std::to_string(stall_after)};
        setup.fds = {{3, ends[1]}};
        child_ = std::make_unique<Child>(setup);
        close(ends[1]);
    }
    ~HeldCall() { close(probe_); }
    // Waits until the call is held; false when it ended without.
    bool held() {
        char byte = 0;
        return read(probe_, &byte, 1) == 1;
    }
    void go() { (void)!write(probe_, "g", 1); }
    Child& child() { return *child_; }

  private:
    int probe_ = -1;
    std::unique_ptr<Child> child_;
};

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
        HeldCall call(c.program, {c.list}, adapter_path, c.stall_after);
        ASSERT_TRUE(call.held()) << "the drawing was never held";
        const std::vector<uint8_t> held = read_file(adapter_path);
        EXPECT_NE(held, initial_adapter()) << "nothing drawn yet";
        EXPECT_NE(held, complete) << "already complete";
        for (int s : c.signals) {
            call.child().signal(s);
            EXPECT_TRUE(is_pending(call.child().pid(), s)) << strsignal(s);
        }
        call.go();
        const int status = call.child().wait();

        std::vector<int> ends;
        for (int s : c.signals) ends.push_back(128 + s);
        EXPECT_NE(std::find(ends.begin(), ends.end(), status), ends.end()) << "status " << status;
        EXPECT_EQ(changed_offsets(complete, read_file(adapter_path)), std::vector<size_t>{});
    }
}

// Holds nest: one made inside another lets nothing in when it ends, and the
// outer one's end lets in what was let in before.
TEST(Signals, AHoldInsideAHoldLetsNothingInBeforeTheOuterOneEnds) {
    const auto blocked = [] {
        sigset_t now;
        sigprocmask(SIG_BLOCK, nullptr, &now);
        return sigismember(&now, SIGTERM) == 1;
    };
    ASSERT_FALSE(blocked());
    {
        const platform::InterruptsHeld outer;
        {
            const platform::InterruptsHeld inner;
            EXPECT_TRUE(blocked());
        }
        EXPECT_TRUE(blocked()) << "the inner hold's end let SIGTERM in";
    }
    EXPECT_FALSE(blocked()) << "SIGTERM stayed held after the outer hold";
}

TEST(Signals, Mode13InitHeldHalfWayResetsTheWholeAdapterFirst) {
    std::vector<uint8_t> picture = initial_adapter();
    for (size_t i = 0; i < 64000; i += 7) picture[adapter::kWindowOffset + i] = static_cast<uint8_t>(i);
    for (size_t i = 0; i < adapter::kDacSize; i += 5) picture[adapter::kDacOffset + i] = 63;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(s));
        TempDir dir;
        const std::string path = dir.file("adapter");
        write_file(path, picture);
        // Held after its first store: display memory clear, the DAC not yet.
        HeldCall call("MODE13", {"init"}, path, 1);
        ASSERT_TRUE(call.held()) << "the reset was never held";
        const std::vector<uint8_t> held = read_file(path);
        EXPECT_NE(held, picture);
        EXPECT_NE(held, initial_adapter());
        call.child().signal(s);
        EXPECT_TRUE(is_pending(call.child().pid(), s));
        call.go();
        EXPECT_EQ(call.child().wait(), 128 + s);
        EXPECT_EQ(read_file(path), initial_adapter());
    }
}

struct CutShortCase {
    const char* program;
    std::vector<std::string> args;
    long stall_after;
    const char* who;
};

TEST(Signals, AnAdapterCutShortWhileACallDrawsEndsItWithStatusNine) {
    const CutShortCase cases[] = {
        {"ORBSHADE", {"160,100,0,200,1"}, 100000, "ORBSHADE"},
        {"RULEPLOT", {"0,0,319,199,77"}, 150, "RULEPLOT"},
        {"HUEMIXER", {"7,10,20,30"}, 1, "HUEMIXER"},
        {"MODE13", {"init"}, 1, "MODE13 init"},
    };
    for (const CutShortCase& c : cases) {
        SCOPED_TRACE(c.who);
        TempDir dir;
        const std::string path = dir.file("adapter");
        write_file(path, initial_adapter());
        HeldCall call(c.program, c.args, path, c.stall_after);
        ASSERT_TRUE(call.held()) << "the drawing was never held";
        ASSERT_EQ(truncate(path.c_str(), 0), 0);  // as another program could
        call.go();
        EXPECT_EQ(call.child().wait(), 9);
        EXPECT_EQ(call.child().out(), "");
        EXPECT_EQ(call.child().err(), std::string(c.who) + ": " + path + " was cut short while drawing\n");
    }
}

// An adapter cut to 100 bytes, all within its first page: stores into that
// page past the new end are lost without a bus error, so the check before a
// call reports success finds it. MODE13 run goes on to its end (the calls
// after the cut draw into nothing), or to the VGASAVE that would copy the
// lost picture.
struct CutInItsPageCase {
    const char* name;
    const char* program;  // "MODE13 run" for the batch file
    std::vector<std::string> args;
    const char* batch;
};

TEST(Signals, AnAdapterCutWithinItsFirstPageEndsTheCallWithStatusNine) {
    const CutInItsPageCase cases[] = {
        {"a point", "DOT_PLOT", {"5,5,5"}, ""},
        {"a line in the top row", "RULEPLOT", {"0,0,100,0,7"}, ""},
        {"three calls after the cut",
         "MODE13 run",
         {},
         "@ECHO OFF\r\nDOT_PLOT 1,1,4\r\nDOT_PLOT 2,1,4\r\nDOT_PLOT 3,1,4\r\nDOT_PLOT 4,1,4\r\n"},
        {"a VGASAVE after the cut",
         "MODE13 run",
         {},
         "@ECHO OFF\r\nDOT_PLOT 1,1,4\r\nVGASAVE SAVED.M13\r\nDOT_PLOT 2,1,4\r\n"},
    };
    for (const CutInItsPageCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("adapter");
        write_file(path, initial_adapter());
        const bool batch = std::string(c.program) == "MODE13 run";
        if (batch) write_file(dir.file("RUN.BAT"), bytes_of(c.batch));
        std::unique_ptr<HeldCall> call =
            batch ? std::make_unique<HeldCall>("/bin/sh",
                                               std::vector<std::string>{"-c", "cd \"$0\" && exec \"$@\"", dir.path(),
                                                                        kProbeDir + "/MODE13", "run", "RUN.BAT"},
                                               path, 1)
                  : std::make_unique<HeldCall>(c.program, c.args, path, 1);
        ASSERT_TRUE(call->held()) << "the drawing was never held";
        ASSERT_EQ(truncate(path.c_str(), 100), 0);  // as another program could
        call->go();
        EXPECT_EQ(call->child().wait(), 9);
        EXPECT_EQ(call->child().out(), "");
        EXPECT_EQ(call->child().err(), std::string(c.program) + ": " + path + " was cut short while drawing\n");
        EXPECT_FALSE(std::filesystem::exists(dir.file("SAVED.M13")));
    }
}

// Cut while PAUSE waits for its key: the run ends there, before the lines
// after it act on a picture that is gone.
TEST(Signals, AnAdapterCutDuringPauseEndsTheRunWithStatusNine) {
    TempDir dir;
    const std::string path = dir.file("adapter");
    write_file(path, initial_adapter());
    write_file(dir.file("RUN.BAT"), bytes_of("DOT_PLOT 1,1,4\r\nPAUSE\r\nDOT_PLOT 2,1,4\r\nECHO after>AFTER.TXT\r\n"));
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before;
    tcgetattr(slave, &before);
    Pipe out;
    ChildSetup setup("/bin/sh", {"-c", "cd \"$0\" && exec \"$@\"", dir.path(), bin_dir() + "/MODE13", "run", "RUN.BAT"},
                     path);
    setup.fds = {{0, slave}};
    setup.out = Output::descriptor(out.write);
    Child child(setup);
    out.close_write();
    wait_for_pause(out.read, slave, before);
    ASSERT_EQ(truncate(path.c_str(), 100), 0);
    ASSERT_EQ(write(master, "x", 1), 1);
    EXPECT_EQ(child.wait(), 9);
    EXPECT_EQ(child.err(), "MODE13 run: " + path + " was cut short while drawing\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("AFTER.TXT"))) << "the run went on after the cut";
    close(slave);
    close(master);
}

// Every signal whose default action ends the process (signal(7): "Term" and
// "Core"), sent while MODE13 png has written its temporary file whole and
// not yet renamed it: the program ends by it, the old file stays and no
// temporary file is left beside it. SIGXFSZ is ignored, so that a file
// size limit fails the write instead; the write then goes on.
struct EndingSignalCase {
    const char* name;
    int signal_number;
};

TEST(Signals, EachThatEndsTheProgramDuringAWriteLeavesTheOldFileAndNoTemporaryFile) {
    const EndingSignalCase cases[] = {
        {"SIGHUP", SIGHUP},       {"SIGINT", SIGINT},     {"SIGQUIT", SIGQUIT},         {"SIGILL", SIGILL},
        {"SIGTRAP", SIGTRAP},     {"SIGABRT", SIGABRT},   {"SIGBUS", SIGBUS},           {"SIGFPE", SIGFPE},
        {"SIGUSR1", SIGUSR1},     {"SIGSEGV", SIGSEGV},   {"SIGUSR2", SIGUSR2},         {"SIGPIPE", SIGPIPE},
        {"SIGALRM", SIGALRM},     {"SIGTERM", SIGTERM},   {"SIGSTKFLT", SIGSTKFLT},     {"SIGXCPU", SIGXCPU},
        {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},   {"SIGPOLL", SIGPOLL},         {"SIGPWR", SIGPWR},
        {"SIGSYS", SIGSYS},       {"SIGRTMIN", SIGRTMIN}, {"SIGRTMIN+1", SIGRTMIN + 1}, {"SIGRTMAX", SIGRTMAX},
        {"SIGXFSZ", SIGXFSZ},
    };
    // No core files from the signals that dump one.
    const rlimit no_core = {0, 0};
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &no_core), 0);
    const std::vector<uint8_t> old{'o', 'l', 'd'};
    for (const EndingSignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("adapter"), random_adapter(5));
        ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
        write_file(dir.file("out/out.png"), old);
        ChildSetup setup("MODE13", {"png", dir.file("out/out.png")}, dir.file("adapter"));
        setup.env = {std::string("LD_PRELOAD=") + MODE13_SIGNAL_AT_FSYNC,
                     "MODE13_TEST_SIGNAL_AT_FSYNC=" + std::to_string(c.signal_number),
                     // In the sanitizer build, the faults' signals as the program itself takes them.
                     "ASAN_OPTIONS=verify_asan_link_order=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:"
                     "handle_sigill=0:handle_abort=0"};
        Child child(setup);
        const int status = child.wait();
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(dir.file("out")))
            left.push_back(entry.path().filename());
        EXPECT_EQ(left, std::vector<std::string>{"out.png"}) << "a temporary file was left";
        const bool ignored = c.signal_number == SIGXFSZ;
        EXPECT_EQ(status, ignored ? 0 : 128 + c.signal_number) << child.err();
        EXPECT_EQ(read_file(dir.file("out/out.png")) == old, !ignored);
    }
}

struct ErrorExitCase {
    const char* name;
    std::vector<std::string> args;
    bool adapter_is_a_directory;
    int status;
};

TEST(Signals, ArrivingDuringAnErrorExitTheyWaitForItsWholeText) {
    // The output is a full pipe, so the error exit waits in its first write
    // while the signal arrives; the pipe is then read empty.
    const ErrorExitCase cases[] = {
        {"usage screen and message", {"1,2"}, false, 1},
        {"the adapter's line", {"1,2,3"}, true, 9},
    };
    for (const ErrorExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string adapter_path = c.adapter_is_a_directory ? dir.path() : dir.file("adapter");
        if (!c.adapter_is_a_directory) write_file(adapter_path, initial_adapter());
        Pipe pipe;
        pipe.fill();
        ChildSetup setup{"DOT_PLOT", c.args, adapter_path};
        setup.out = setup.err = Output::descriptor(pipe.write);
        Child child(setup);
        pipe.close_write();
        while (!child.ended() && !is_blocked(child.pid(), SIGTERM)) {
        }
        child.signal(SIGTERM);
        EXPECT_TRUE(is_pending(child.pid(), SIGTERM));
        std::string received;
        char buffer[8192];
        for (ssize_t n; (n = read(pipe.read, buffer, sizeof buffer)) > 0;)
            received.append(buffer, static_cast<size_t>(n));
        EXPECT_EQ(child.wait(), 128 + SIGTERM);
        const std::string expected =
            c.adapter_is_a_directory
                ? "DOT_PLOT: " + adapter_path + ": not a regular file\n"
                : utf8_of(dot_plot::kProfile.usage_screen) +
                      utf8_of(frame::message_of(dot_plot::kProfile, static_cast<frame::ErrorCode>(c.status)));
        ASSERT_GE(received.size(), expected.size());
        EXPECT_EQ(received.substr(received.size() - expected.size()), expected);
        EXPECT_EQ(received.find_first_not_of('x'), received.size() - expected.size());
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
