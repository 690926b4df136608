// MODE13 view on a virtual X display: the window shows the adapter in 4:3,
// follows the tools' calls, saves a PNG on s and closes on q or Esc. Skipped
// with the reason when this MODE13 has no window or Xvfb, xwd or xdotool
// are not installed (scripts/test.sh installs them where it can).
#include <gtest/gtest.h>
#include <string.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <optional>

#include "adapter.hpp"
#include "support/png.hpp"
#include "support/process.hpp"

extern char** environ;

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

std::string find_program(const std::string& name) {
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

// A process running beside the test, ended by the destructor if still
// running.
class Background {
  public:
    Background(const std::string& path, const std::vector<std::string>& args, const std::vector<std::string>& env,
               int display_fd = -1, const std::string& log = "/dev/null") {
        std::vector<std::string> env_strings;
        auto overridden = [&](const char* entry) {
            for (const std::string& e : env)
                if (strncmp(entry, e.c_str(), e.find('=') + 1) == 0) return true;
            return false;
        };
        for (char** e = environ; *e; ++e)
            if (!overridden(*e)) env_strings.emplace_back(*e);
        env_strings.insert(env_strings.end(), env.begin(), env.end());
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env_strings) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (display_fd >= 0) posix_spawn_file_actions_adddup2(&actions, display_fd, 3);
        if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Background() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    bool started() const { return pid_ > 0; }
    // The exit status once the process has ended within the polls.
    std::optional<int> wait_for_exit() {
        for (int i = 0; i < kPolls; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            pause_a_little();
        }
        return std::nullopt;
    }

  private:
    pid_t pid_ = -1;
};

// An X server of its own, on the first free display number.
class VirtualDisplay {
  public:
    explicit VirtualDisplay(const std::string& xvfb) {
        int fds[2];
        if (pipe(fds) != 0) return;
        server_.emplace(xvfb, std::vector<std::string>{"-displayfd", "3", "-screen", "0", "1700x1300x24", "-nolisten", "tcp"},
                        std::vector<std::string>{}, fds[1]);
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    // Empty when the server did not start.
    const std::string& name() const { return name_; }

  private:
    std::optional<Background> server_;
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
                   bits_per_pixel = field(11), bytes_per_line = field(12), red_mask = field(14),
                   green_mask = field(15), blue_mask = field(16), colours = field(19);
    if (field(1) != 7 || bits_per_pixel != 32) return std::nullopt;
    const size_t pixels = size_t{header_size} + size_t{colours} * 12;
    if (bytes.size() < pixels + size_t{bytes_per_line} * height) return std::nullopt;
    Screenshot shot;
    shot.width = width;
    shot.height = height;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const size_t at = pixels + size_t{y} * bytes_per_line + size_t{x} * 4;
            const uint32_t value = byte_order == 0
                                       ? uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 |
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

class Mode13View : public ::testing::Test {
  protected:
    void SetUp() override {
        const RunResult help = run("MODE13", {"view", "--help"}, "");
        if (help.out.find("Not built in") != std::string::npos) GTEST_SKIP() << "MODE13 was built without SDL2";
        for (const char* tool : {"Xvfb", "xwd", "xdotool"}) {
            const std::string path = find_program(tool);
            if (path.empty()) GTEST_SKIP() << tool << " is not installed (Debian: xvfb, x11-apps, xdotool)";
            tools_.push_back(path);
        }
        display_.emplace(tools_[0]);
        if (display_->name().empty()) GTEST_SKIP() << "Xvfb did not start";
        adapter_ = dir_.file("live.adapter");
        title_ = "MODE13 view: " + adapter_;
    }

    // The window system's libraries keep allocations past the viewer's exit,
    // which a leak-checking build would report as the viewer's own.
    std::vector<std::string> display_env() const {
        return {"DISPLAY=" + display_->name(), "SDL_VIDEODRIVER=x11", "ASAN_OPTIONS=detect_leaks=0"};
    }

    Background start_viewer() {
        return Background(bin_dir() + "/MODE13", {"view", "--scale", "5", "--adapter", adapter_}, display_env(), -1,
                          dir_.file("viewer.log"));
    }

    // Polls the window until it shows `image`; returns what differed last.
    std::string wait_until_shown(const std::vector<uint8_t>& image) {
        std::string mismatch = "no window";
        for (int i = 0; i < kPolls && !mismatch.empty(); ++i) {
            const RunResult r = run_path(tools_[1], {"-silent", "-name", title_, "-out", dir_.file("shot.xwd")}, "",
                                         display_env());
            if (r.status == 0) {
                const std::optional<Screenshot> shot = parse_xwd(read_file(dir_.file("shot.xwd")));
                mismatch = shot ? first_mismatch(*shot, image) : "unreadable screenshot";
            }
            if (!mismatch.empty()) pause_a_little();
        }
        if (mismatch.empty()) return "";
        const std::vector<uint8_t> log = read_file(dir_.file("viewer.log"));
        return mismatch + "; the viewer said: " + std::string(log.begin(), log.end());
    }

    // "" when xdotool pressed the key in the viewer's window, else what it said.
    std::string press(const std::string& key) {
        const RunResult r = run_path(tools_[2], {"search", "--name", title_, "windowfocus", "--sync", "key", key},
                                     "", display_env());
        return r.status == 0 ? "" : "xdotool status " + std::to_string(r.status) + ": " + r.out + r.err;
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
    std::string adapter_, title_;
};

TEST_F(Mode13View, ShowsTheAdapterAndFollowsTheTools) {
    const std::vector<uint8_t> image = random_adapter(70);
    write_file(adapter_, image);
    Background viewer = start_viewer();
    ASSERT_TRUE(viewer.started());
    EXPECT_EQ(wait_until_shown(image), "");

    // Calls of the tools from elsewhere show without anything else done.
    ASSERT_EQ(run("RULEPLOT", {"0,0,319,199,7"}, adapter_).status, 0);
    ASSERT_EQ(run("HUEMIXER", {"7,63,32,0"}, adapter_).status, 0);
    ASSERT_EQ(run("RINGPLOT", {"160,100,90,7"}, adapter_).status, 0);
    const std::vector<uint8_t> drawn = read_file(adapter_);
    ASSERT_NE(drawn, image);
    EXPECT_EQ(wait_until_shown(drawn), "");
    EXPECT_EQ(read_file(adapter_), drawn) << "the viewer changed the adapter";
}

TEST_F(Mode13View, KeysSaveNewPngsBesideTheAdapterAndClose) {
    const std::vector<uint8_t> image = random_adapter(71);
    write_file(adapter_, image);
    // Each run saves once; the second must not take the first one's name.
    const std::pair<const char*, const char*> runs[] = {{"q", "live-1.png"}, {"Escape", "live-2.png"}};
    for (const auto& [quit, saved] : runs) {
        SCOPED_TRACE(quit);
        Background viewer = start_viewer();
        ASSERT_TRUE(viewer.started());
        ASSERT_EQ(wait_until_shown(image), "");
        ASSERT_EQ(press("s"), "");
        ASSERT_TRUE(wait_for_file(dir_.file(saved)));
        // xdotool may report the window gone when the viewer closes before
        // it has finished; the viewer's exit is what counts.
        const std::string pressed = press(quit);
        EXPECT_EQ(viewer.wait_for_exit(), std::optional<int>(0)) << pressed;
        const std::vector<uint8_t> log = read_file(dir_.file("viewer.log"));
        const std::string said(log.begin(), log.end());
        EXPECT_EQ(said, "Showing " + adapter_ + "; s saves a PNG beside it, Esc or q closes.\nSaved " +
                            dir_.file(saved) + "\n");
    }
    const std::vector<uint8_t> first = read_file(dir_.file("live-1.png"));
    EXPECT_EQ(read_file(dir_.file("live-2.png")), first);
    // What is saved is the picture in 4:3, each pixel a 5 x 6 block.
    const DecodedPng png = decode_png(first);
    ASSERT_EQ(png.width, 1600u);
    ASSERT_EQ(png.height, 1200u);
    for (unsigned y = 0; y < 1200; ++y)
        for (unsigned x = 0; x < 1600; ++x)
            ASSERT_EQ(png.indices[size_t{y} * 1600 + x], image[adapter::kWindowOffset + (y / 6) * 320 + x / 5])
                << x << "," << y;
    EXPECT_EQ(read_file(adapter_), image);
}

}  // namespace
