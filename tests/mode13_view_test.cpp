// MODE13 view on a virtual X display: the window shows the adapter in 4:3,
// follows the tools' calls, saves a PNG on s and closes on q or Esc. Skipped
// with the reason when this MODE13 has no window or Xvfb, xwd or xdotool
// are not installed (scripts/test.sh installs them where it can). Without
// any display it must fail at once instead of waiting in front of nothing.
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <limits.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>

#include "platform/host/adapter.hpp"
#include "tests/support/child.hpp"
#include "tests/support/png.hpp"
#include "tests/support/process.hpp"

using namespace test_support;

namespace {

// Generous bounds for a busy machine: they only end a wait that would
// otherwise hang, and say nothing about speed.
constexpr int kPolls = 400;
constexpr long kPollNanoseconds = 50'000'000;

void pause_a_little() {
    const timespec pause{0, kPollNanoseconds};
    nanosleep(&pause, nullptr);
}

// The exit status once the child has ended within the polls.
std::optional<int> wait_for_exit(Child& child) {
    for (int i = 0; i < kPolls; ++i) {
        if (child.ended()) return child.wait();
        pause_a_little();
    }
    return std::nullopt;
}

// A process beside the test with both outputs going to `log`, asked with
// SIGTERM to end if still running when it goes.
ChildSetup beside(const std::string& path, const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const std::string& log) {
    ChildSetup setup{path, args, ""};
    setup.env = env;
    setup.out = Output::file(log);
    setup.err = Output::same_as_out();
    setup.stop_signal = SIGTERM;
    return setup;
}

// An X server of its own, on the first free display number. It must not
// reset when its last client leaves: a viewer connecting during the reset
// would find no display.
// Given a `number`, on that display alone.
class VirtualDisplay {
  public:
    explicit VirtualDisplay(const std::string& xvfb, int display_number = -1) {
        Pipe number_pipe;
        std::vector<std::string> args{"-displayfd",   "3",         "-screen", "0",
                                      "1700x1300x24", "-nolisten", "tcp",     "-noreset"};
        if (display_number >= 0) args.insert(args.begin(), ":" + std::to_string(display_number));
        ChildSetup setup = beside(xvfb, args, {}, "/dev/null");
        setup.fds = {{3, number_pipe.write}};
        server_.emplace(setup);
        number_pipe.close_write();
        std::string number;
        char c;
        while (read(number_pipe.read, &c, 1) == 1 && c != '\n') number += c;
        if (!number.empty()) name_ = ":" + number;
    }
    // Empty when the server did not start.
    const std::string& name() const { return name_; }

  private:
    std::optional<Child> server_;
    std::string name_;
};

struct Screenshot {
    unsigned width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB per pixel
    uint32_t at(unsigned x, unsigned y) const { return rgb[size_t{y} * width + x]; }
};

uint32_t big_endian(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

unsigned component(uint32_t pixel, uint32_t mask) {
    if (!mask) return 0;
    while (!(mask & 1)) {
        mask >>= 1;
        pixel >>= 1;
    }
    return pixel & mask;
}

// Reads the window dump that xwd writes: a big-endian header, the colour
// map, then the pixels in the header's byte order.
std::optional<Screenshot> parse_xwd(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 100) return std::nullopt;
    auto field = [&](unsigned n) { return big_endian(bytes, 4 * n); };
    const uint32_t header_size = field(0), width = field(4), height = field(5), byte_order = field(7),
                   bits_per_pixel = field(11), bytes_per_line = field(12), red_mask = field(14), green_mask = field(15),
                   blue_mask = field(16), colours = field(19);
    if (field(1) != 7 || bits_per_pixel != 32) return std::nullopt;
    const size_t pixels = size_t{header_size} + size_t{colours} * 12;
    if (bytes.size() < pixels + size_t{bytes_per_line} * height) return std::nullopt;
    Screenshot shot;
    shot.width = width;
    shot.height = height;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const size_t at = pixels + size_t{y} * bytes_per_line + size_t{x} * 4;
            const uint32_t value = byte_order == 0 ? uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 |
                                                         uint32_t{bytes[at + 2]} << 16 | uint32_t{bytes[at + 3]} << 24
                                                   : big_endian(bytes, at);
            shot.rgb.push_back(component(value, red_mask) << 16 | component(value, green_mask) << 8 |
                               component(value, blue_mask));
        }
    return shot;
}

uint32_t shown_colour(const std::vector<uint8_t>& image, unsigned x, unsigned y) {
    const uint8_t index = image[adapter::kWindowOffset + y * 320 + x];
    auto wide = [&](unsigned c) {
        const unsigned v = image[adapter::kDacOffset + index * 3 + c];
        return (v << 2) | (v >> 4);
    };
    return wide(0) << 16 | wide(1) << 8 | wide(2);
}

// The first picture pixel whose 5 x 6 block does not show its colour in
// the middle, or "" when all do.
std::string first_mismatch(const Screenshot& shot, const std::vector<uint8_t>& image) {
    if (shot.width != 1600 || shot.height != 1200)
        return "window is " + std::to_string(shot.width) + " x " + std::to_string(shot.height);
    for (unsigned y = 0; y < 200; ++y)
        for (unsigned x = 0; x < 320; ++x)
            if (shot.at(5 * x + 2, 6 * y + 3) != shown_colour(image, x, y))
                return "pixel " + std::to_string(x) + "," + std::to_string(y);
    return "";
}

std::string real_path(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : path;
}

class Mode13View : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const std::string why = why_no_window(); !why.empty()) GTEST_SKIP() << why;
        for (const char* tool : {"Xvfb", "xwd", "xdotool"}) {
            const std::string path = find_in_path(tool);
            if (path.empty()) GTEST_SKIP() << tool << " is not installed (Debian: xvfb, x11-apps, xdotool)";
            tools_.push_back(path);
        }
        display_.emplace(tools_[0]);
        if (display_->name().empty()) GTEST_SKIP() << "Xvfb did not start";
        adapter_ = dir_.file("live.adapter");
    }

    // The window system's libraries keep allocations past the viewer's exit,
    // which a leak-checking build would report as the viewer's own.
    std::vector<std::string> display_env() const {
        return {"DISPLAY=" + display_->name(), "SDL_VIDEODRIVER=x11", "ASAN_OPTIONS=detect_leaks=0"};
    }

    ChildSetup viewer_setup() const {
        return beside("MODE13", {"view", "--scale", "5", "--adapter", adapter_}, display_env(),
                      dir_.file("viewer.log"));
    }

    std::string viewer_log() const { return read_text(dir_.file("viewer.log")); }

    // The id of the viewer's window once it is mapped, "" if it never is.
    // The window is known by the viewer's process, not by its title: the X
    // server takes down the window of a viewer that has ended in its own
    // time, so an earlier viewer's window of the same title may linger.
    std::string window_of(const Child& viewer) {
        for (int i = 0; i < kPolls; ++i) {
            const RunResult r =
                run(tools_[2], {"search", "--onlyvisible", "--pid", std::to_string(viewer.pid())}, "", display_env());
            if (r.status == 0 && !r.out.empty()) return r.out.substr(0, r.out.find('\n'));
            pause_a_little();
        }
        return "";
    }

    // Polls the window until it shows `image`; returns what differed last.
    std::string wait_until_shown(const std::string& window, const std::vector<uint8_t>& image) {
        std::string mismatch = "no window";
        for (int i = 0; i < kPolls && !mismatch.empty() && !window.empty(); ++i) {
            const RunResult r =
                run(tools_[1], {"-silent", "-id", window, "-out", dir_.file("shot.xwd")}, "", display_env());
            if (r.status == 0) {
                const std::optional<Screenshot> shot = parse_xwd(read_file(dir_.file("shot.xwd")));
                mismatch = shot ? first_mismatch(*shot, image) : "unreadable screenshot";
            }
            if (!mismatch.empty()) pause_a_little();
        }
        if (mismatch.empty()) return "";
        return mismatch + "; the viewer said: " + viewer_log();
    }

    // "" when xdotool pressed the key in the window, else what it said.
    // The key goes through the server's own input (XTEST) to the focused
    // window, pressed and released there: a key sent to the window as an
    // event is released into nothing once the press has closed the window,
    // and the server then holds it down for the next viewer, which takes it
    // as pressed the moment it has the focus.
    std::string press(const std::string& window, const std::string& key) {
        const RunResult r = run(tools_[2], {"windowfocus", "--sync", window, "key", key}, "", display_env());
        return r.status == 0 ? "" : "xdotool status " + std::to_string(r.status) + ": " + r.out + r.err;
    }

    std::string title_of(const std::string& window) {
        const RunResult r = run(tools_[2], {"getwindowname", window}, "", display_env());
        return r.out;
    }

    bool wait_for_file(const std::string& path) {
        struct stat st;
        for (int i = 0; i < kPolls; ++i) {
            if (stat(path.c_str(), &st) == 0 && st.st_size > 0) return true;
            pause_a_little();
        }
        return false;
    }

    TempDir dir_;
    std::vector<std::string> tools_;
    std::optional<VirtualDisplay> display_;
    std::string adapter_;
};

TEST_F(Mode13View, ShowsTheAdapterAndFollowsTheTools) {
    const std::vector<uint8_t> image = random_adapter(70);
    write_file(adapter_, image);
    Child viewer(viewer_setup());
    const std::string window = window_of(viewer);
    ASSERT_NE(window, "") << viewer_log();
    EXPECT_EQ(wait_until_shown(window, image), "");

    // Calls of the tools from elsewhere show without anything else done.
    ASSERT_EQ(run("RULEPLOT", {"0,0,319,199,7"}, adapter_).status, 0);
    ASSERT_EQ(run("HUEMIXER", {"7,63,32,0"}, adapter_).status, 0);
    ASSERT_EQ(run("RINGPLOT", {"160,100,90,7"}, adapter_).status, 0);
    const std::vector<uint8_t> drawn = read_file(adapter_);
    ASSERT_NE(drawn, image);
    EXPECT_EQ(wait_until_shown(window, drawn), "");
    EXPECT_EQ(read_file(adapter_), drawn) << "the viewer changed the adapter";
}

// s saves beside an adapter that the user named, by --adapter or in
// MODE13_ADAPTER, and for the tools' own adapter (hidden in a state
// directory) in the current directory; each run saves once, never over an
// earlier picture, and says where in the title and on standard error.
TEST_F(Mode13View, KeysSaveNewPngsWhereTheUserLooksAndClose) {
    const std::vector<uint8_t> image = random_adapter(71);
    write_file(adapter_, image);
    const std::string state = dir_.file("state"), work = dir_.file("work");
    ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
    ASSERT_EQ(run("MODE13", {"init"}, "", {"XDG_STATE_HOME=" + state}).status, 0);
    const std::string tools_adapter = state + "/mode13/adapter";
    write_file(tools_adapter, image);

    enum class Given { Option, Environment, Nowhere };
    struct SaveRun {
        Given given;
        const char* quit;
        std::string adapter, stem, saved;
    };
    const std::string here = real_path(work);
    const SaveRun runs[] = {
        {Given::Option, "q", adapter_, dir_.file("live"), dir_.file("live-1.png")},
        {Given::Environment, "Escape", adapter_, dir_.file("live"), dir_.file("live-2.png")},
        {Given::Nowhere, "q", tools_adapter, here + "/mode13", here + "/mode13-1.png"},
    };
    for (const SaveRun& r : runs) {
        SCOPED_TRACE(r.saved);
        ChildSetup setup = viewer_setup();
        if (r.given == Given::Environment) {
            setup.args = {"view", "--scale", "5"};
            setup.adapter = adapter_;
        } else if (r.given == Given::Nowhere) {
            setup.program = "/bin/sh";
            setup.args = {"-c", "cd \"$1\" && exec \"$2\" view --scale 5", "sh", work, bin_dir() + "/MODE13"};
            setup.env.push_back("XDG_STATE_HOME=" + state);
        }
        Child viewer(setup);
        const std::string window = window_of(viewer);
        ASSERT_NE(window, "") << viewer_log();
        ASSERT_EQ(wait_until_shown(window, image), "");
        ASSERT_EQ(press(window, "s"), "");
        ASSERT_TRUE(wait_for_file(r.saved)) << viewer_log();
        // The mouse, wherever the server has it, may add what it points at.
        const std::string title = "MODE13 view: " + r.adapter + " (saved " + r.saved + ")";
        for (int i = 0; i < kPolls && title_of(window).rfind(title, 0) != 0; ++i) pause_a_little();
        EXPECT_EQ(title_of(window).rfind(title, 0), 0u) << title_of(window);
        // xdotool may report the window gone when the viewer closes before
        // it has finished; the viewer's exit is what counts.
        const std::string pressed = press(window, r.quit);
        EXPECT_EQ(wait_for_exit(viewer), std::optional<int>(0)) << pressed;
        EXPECT_EQ(viewer_log(), "MODE13 view: showing " + r.adapter + "; s saves it as a new " + r.stem +
                                    "-N.png, Esc or q closes\nMODE13 view: saved " + r.saved + "\n");
    }
    const std::vector<uint8_t> first = read_file(dir_.file("live-1.png"));
    EXPECT_EQ(read_file(dir_.file("live-2.png")), first);
    EXPECT_EQ(read_file(work + "/mode13-1.png"), first);
    // What is saved is the picture in 4:3, each pixel a 5 x 6 block.
    const DecodedPng png = decode_png(first);
    ASSERT_EQ(png.width, 1600u);
    ASSERT_EQ(png.height, 1200u);
    for (unsigned y = 0; y < 1200; ++y)
        for (unsigned x = 0; x < 1600; ++x)
            ASSERT_EQ(png.indices[size_t{y} * 1600 + x], image[adapter::kWindowOffset + (y / 6) * 320 + x / 5])
                << x << "," << y;
    EXPECT_EQ(read_file(adapter_), image);
    EXPECT_EQ(read_file(tools_adapter), image);
    std::vector<std::string> in_state;
    for (const auto& entry : std::filesystem::directory_iterator(state + "/mode13"))
        in_state.push_back(entry.path().filename());
    EXPECT_EQ(in_state, std::vector<std::string>{"adapter"}) << "a picture went into the state directory";
}

// Ctrl-C (SIGINT), SIGTERM and SIGHUP end the viewer with the status a
// shell expects of a program they end.
TEST_F(Mode13View, EndsOnSignalsWithTheirStatus) {
    write_file(adapter_, random_adapter(72));
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        Child viewer(viewer_setup());
        ASSERT_NE(window_of(viewer), "") << viewer_log();
        ASSERT_EQ(kill(viewer.pid(), signal_number), 0);
        EXPECT_EQ(wait_for_exit(viewer), std::optional<int>(128 + signal_number)) << viewer_log();
    }
}

// A scale larger than the screen becomes the largest that fits it, and the
// title shows the pixel under the mouse: its place, colour number and DAC
// value.
TEST_F(Mode13View, FitsTheScreenAndNamesThePixelUnderTheMouse) {
    std::vector<uint8_t> image = random_adapter(73);
    image[adapter::kWindowOffset + 20 * 320 + 10] = 7;
    image[adapter::kDacOffset + 7 * 3 + 0] = 63;
    image[adapter::kDacOffset + 7 * 3 + 1] = 32;
    image[adapter::kDacOffset + 7 * 3 + 2] = 0;
    write_file(adapter_, image);
    ChildSetup setup = viewer_setup();
    setup.args = {"view", "--scale", "8", "--adapter", adapter_};  // 2560 x 1920 on a 1700 x 1300 screen
    Child viewer(setup);
    const std::string window = window_of(viewer);
    ASSERT_NE(window, "") << viewer_log();
    EXPECT_EQ(wait_until_shown(window, image), "") << "not 1600 x 1200, scale 5";

    // Pixel 10, 20 is the 5 x 6 block from 50, 120 of the window.
    const std::string expected = "MODE13 view: " + adapter_ + " - x 10, y 20: colour 7 (DAC 63,32,0)\n";
    std::string title;
    for (int i = 0; i < kPolls && (title = title_of(window)) != expected; ++i) {
        run(tools_[2], {"mousemove", "--window", window, "52", "123"}, "", display_env());
        pause_a_little();
    }
    EXPECT_EQ(title, expected);
    ASSERT_EQ(press(window, "q"), "");
    EXPECT_EQ(wait_for_exit(viewer), std::optional<int>(0));
    EXPECT_EQ(viewer_log().rfind("MODE13 view: --scale 8 (2560 x 1920) is larger than the screen's usable 1700 x 1300; "
                                 "scale 5\n",
                                 0),
              0u)
        << viewer_log();
}

// Without a display SDL would fall back to a driver that shows nothing and
// the viewer would wait for ever; a driver the user chose is theirs. The
// viewer is MODE13's own, whatever PATH holds.
TEST(Mode13ViewWithoutDisplay, FailsAtOnceUnlessTheUserChoseADriver) {
    if (const std::string why = why_no_window(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    write_file(dir.file("live.adapter"), random_adapter(72));
    ASSERT_EQ(mkdir(dir.file("bin").c_str(), 0700), 0);
    write_file(dir.file("bin/mode13-view"),
               {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n', 'e', 'x', 'i', 't', ' ', '7', '\n'});
    ASSERT_EQ(chmod(dir.file("bin/mode13-view").c_str(), 0700), 0);
    const char* path = getenv("PATH");
    const std::string on_path = "PATH=" + dir.file("bin") + ":" + (path ? path : "/usr/bin:/bin");

    struct Case {
        const char* name;
        std::vector<std::string> env;
        bool runs;  // the window opens and stays until the viewer is told to end
    };
    const Case cases[] = {
        {"none set", {on_path}, false},
        {"all empty", {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="}, false},
        {"a driver chosen", {"SDL_VIDEODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildSetup setup = beside("MODE13", {"view", "--adapter", dir.file("live.adapter")}, c.env, dir.file("log"));
        setup.env_drop = {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="};
        Child viewer(setup);
        if (!c.runs) {
            EXPECT_EQ(wait_for_exit(viewer), std::optional<int>(1));
            EXPECT_EQ(read_text(dir.file("log")),
                      "MODE13 view: no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                      "MODE13 show previews the picture in a terminal\n");
            continue;
        }
        for (int i = 0; i < kPolls && read_text(dir.file("log")).empty(); ++i) pause_a_little();
        EXPECT_EQ(read_text(dir.file("log")).rfind("MODE13 view: showing ", 0), 0u) << read_text(dir.file("log"));
        EXPECT_FALSE(viewer.ended());
        viewer.signal(SIGTERM);
        EXPECT_EQ(wait_for_exit(viewer), std::optional<int>(128 + SIGTERM));
    }
}

TEST(Mode13ViewOnADeadDisplay, FailsAtOnceWithTheDisplaysName) {
    if (const std::string why = why_no_window(); !why.empty()) GTEST_SKIP() << why;
    const std::string xvfb = find_in_path("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (Debian: xvfb)";
    // A display that was there and has ended, as after an ssh -X session.
    // Its number is far above those that the other tests' servers take
    // (the first free ones), so that none of them answers in its place.
    std::string name;
    for (int number = 5000 + getpid() % 1000; name.empty() && number < 6100; number += 7) {
        const VirtualDisplay display(xvfb, number);
        name = display.name();
    }
    if (name.empty()) GTEST_SKIP() << "Xvfb did not start";
    TempDir dir;
    write_file(dir.file("live.adapter"), random_adapter(73));
    ASSERT_EQ(mkdir(dir.file("runtime").c_str(), 0700), 0);
    // With the session's own folder, and without one (as over su or in a
    // container), of which the window system's libraries would say more.
    for (const bool runtime_folder : {true, false}) {
        SCOPED_TRACE(runtime_folder ? "XDG_RUNTIME_DIR set" : "XDG_RUNTIME_DIR unset");
        std::vector<std::string> env{"DISPLAY=" + name, "ASAN_OPTIONS=detect_leaks=0"};
        if (runtime_folder) env.push_back("XDG_RUNTIME_DIR=" + dir.file("runtime"));
        ChildSetup setup = beside("MODE13", {"view", "--adapter", dir.file("live.adapter")}, env, dir.file("log"));
        setup.env_drop = {"WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "XDG_RUNTIME_DIR=", "MODE13_DEBUG="};
        Child viewer(setup);
        EXPECT_EQ(wait_for_exit(viewer), std::optional<int>(1));
        EXPECT_EQ(read_text(dir.file("log")), "MODE13 view: cannot open a window: the display " + name +
                                                  " (DISPLAY) does not answer (MODE13 show previews in a terminal)\n");
    }
}

}  // namespace
