// MODE13 run --record: every frame of a recording, decoded by a reader that
// is not the kit's (giflib, a chunk reader with zlib, ffmpeg and
// ImageMagick where installed), is the picture MODE13 png makes of the
// VGASAVE taken after the same calls; what cannot be recorded is refused
// before anything is drawn, and a run that ends early or cannot write its
// file leaves no file and the adapter whole.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "adapter/format.hpp"
#include "tests/support/animation.hpp"
#include "tests/support/child.hpp"
#include "tests/support/png.hpp"
#include "tests/support/process.hpp"
#include "tests/support/terminal.hpp"

using namespace test_support;

namespace {

// A batch file whose every step is followed by a VGASAVE, so that the
// picture after each step can be compared with the frames.
class Steps {
  public:
    Steps& line(const std::string& text) {
        text_ += text + "\r\n";
        return *this;
    }
    Steps& step(const std::string& text) {
        line(text);
        char name[16];
        snprintf(name, sizeof name, "S%04zu.M13", snapshots_.size());
        snapshots_.push_back(name);
        return line(std::string("VGASAVE ") + name);
    }
    // A snapshot that a CALLed file takes.
    Steps& taken(const std::string& name) {
        snapshots_.push_back(name);
        return *this;
    }
    const std::string& text() const { return text_; }
    const std::vector<std::string>& snapshots() const { return snapshots_; }

  private:
    std::string text_;
    std::vector<std::string> snapshots_;
};

struct Batch {
    const char* name;
    Steps steps;
    std::map<std::string, std::string> other_files;
};

// Shapes, a failing call whose usage screen the console draws, a call
// that changes nothing, a DAC entry that no pixel shows, VGALOAD and MODE13.
Batch drawing() {
    Steps s;
    s.line("@ECHO OFF").line("MODE13");
    s.step("RULEPLOT 0,0,319,199,4").step("RULEPLOT 10,190,300,5,14").step("RINGPLOT 160,100,60,9");
    s.step("ORBSHADE 80,60,30,32,2").step("DOT_PLOT 319,199,15").step("DOT_PLOT 319,199,15");
    s.step("HUEMIXER 250,63,0,0").step("HUEMIXER 4,0,63,0").step("RULEPLOT 5,5,5,150,250");
    s.step("VGALOAD S0001.M13").step("ORBSHADE 250,150,45,100,3").step("RINGPLOT 1,1");
    s.step("MODE13").step("DOT_PLOT 0,0,1");
    return {"drawing", s, {}};
}

// HUEMIXER in a loop over the entries a ball is shaded with: colour
// cycling, every call a frame of its own.
Batch cycling() {
    Steps s;
    s.line("@ECHO OFF").line("MODE13");
    s.step("ORBSHADE 160,100,90,100,2").step("RULEPLOT 0,100,319,100,120");
    std::string entries;
    for (unsigned entry = 100; entry < 140; ++entry) {
        // Appended piece by piece: GCC 12 warns wrongly about "C" + std::string.
        entries += ' ';
        entries += std::to_string(entry);
        std::string saved = "C";
        saved += std::to_string(entry);
        s.taken(saved + ".M13");
    }
    s.line("FOR %%E IN (" + entries.substr(1) + ") DO CALL CYCLE.BAT %%E");
    s.step("HUEMIXER 120,10,20,30");
    return {"cycling", s, {{"CYCLE.BAT", "HUEMIXER %1,63,%1,0\r\nVGASAVE C%1.M13\r\n"}}};
}

// More colours than a palette of 255: a ball of every entry, then entries
// it shows set to colours the default DAC lacks, one by one; and frames
// after that.
Batch many_colours() {
    Steps s;
    s.line("@ECHO OFF").line("MODE13");
    s.step("ORBSHADE 160,100,0,255,1");
    for (int i = 0; i < 12; ++i) s.step("HUEMIXER " + std::to_string(200 + i) + ",1,2," + std::to_string(i * 5));
    s.step("RULEPLOT 0,0,319,199,210").step("HUEMIXER 3,5,0,1").step("DOT_PLOT 0,0,3");
    return {"many colours", s, {}};
}

// Console text after MODE13: lines, a wrapped line, enough to scroll, CLS.
Batch console() {
    Steps s;
    s.line("@ECHO OFF").step("ECHO before the mode: not drawn").line("MODE13");
    s.step("ECHO Hello from the console").step("ECHO " + std::string(70, 'x')).step("RINGPLOT 160,100,50,4");
    for (int i = 0; i < 26; ++i) s.step("ECHO line " + std::to_string(i));
    s.step("CLS").step("MODE13").step("ECHO again");
    return {"console", s, {}};
}

std::vector<uint8_t> rgb_of_png(const std::vector<uint8_t>& png_bytes) {
    const DecodedPng png = decode_png(png_bytes);
    std::vector<uint8_t> rgb;
    rgb.reserve(png.indices.size() * 3);
    for (const uint8_t colour : png.indices)
        rgb.insert(rgb.end(), &png.palette[colour * 3], &png.palette[colour * 3 + 3]);
    return rgb;
}

struct Enlarged {
    std::vector<std::string> options;  // as MODE13 png takes them
    unsigned width, height;
};

// The pictures MODE13 png makes of the adapter files, in order.
std::vector<std::vector<uint8_t>> pictures_of(const std::vector<std::string>& adapters, const Enlarged& e,
                                              const TempDir& dir) {
    // Adapter bytes (as text: GCC 12 warns wrongly about a map keyed by
    // vectors of bytes) to picture.
    std::map<std::string, std::vector<uint8_t>> made;
    std::vector<std::vector<uint8_t>> pictures;
    for (const std::string& adapter : adapters) {
        const std::vector<uint8_t> bytes = read_file(adapter);
        auto found = made.find(text_of(bytes));
        if (found == made.end()) {
            std::vector<std::string> args{"png", dir.file("reference.png")};
            args.insert(args.end(), e.options.begin(), e.options.end());
            const RunResult r = run("MODE13", args, adapter);
            EXPECT_EQ(r.status, 0) << r.err;
            found = made.emplace(text_of(bytes), rgb_of_png(read_file(dir.file("reference.png")))).first;
        }
        pictures.push_back(found->second);
    }
    return pictures;
}

// The frames a recording of pictures `after` (one per step, from
// `initial`) holds: one for each step that changes what the screen shows,
// of those every `every`-th and the last, and one at least.
std::vector<std::vector<uint8_t>> expected_frames(const std::vector<uint8_t>& initial,
                                                  const std::vector<std::vector<uint8_t>>& after, unsigned every) {
    std::vector<std::vector<uint8_t>> changes, kept;
    for (const auto& picture : after)
        if (picture != (changes.empty() ? initial : changes.back())) changes.push_back(picture);
    for (size_t i = 0; i < changes.size(); ++i)
        if ((i + 1) % every == 0 || i + 1 == changes.size())
            if (changes[i] != (kept.empty() ? initial : kept.back())) kept.push_back(changes[i]);
    if (kept.empty()) kept.push_back(after.empty() ? initial : after.back());
    return kept;
}

// The index of the first frame that differs, for the message.
std::string first_difference(const std::vector<std::vector<uint8_t>>& got,
                             const std::vector<std::vector<uint8_t>>& want) {
    if (got.size() != want.size()) return std::to_string(got.size()) + " frames, not " + std::to_string(want.size());
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i]) return "frame " + std::to_string(i) + " differs";
    return "";
}

struct Recorded {
    RunResult run;
    std::vector<std::vector<uint8_t>> expected;
    std::vector<uint8_t> bytes;
};

// Runs `batch` into a fresh adapter with --record `file` and `options`,
// and the frames it should hold.
Recorded record(const Batch& batch, const std::string& file, const std::vector<std::string>& options, const Enlarged& e,
                unsigned every, const TempDir& dir) {
    write_file(dir.file("RUN.BAT"), bytes_of(batch.steps.text()));
    for (const auto& [name, text] : batch.other_files) write_file(dir.file(name), bytes_of(text));
    write_file(dir.file("adapter"), initial_adapter());
    std::vector<std::string> args{"--record", dir.file(file)};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), e.options.begin(), e.options.end());
    args.push_back("RUN.BAT");
    Recorded r;
    r.run = run_batch(dir.path(), args, dir.file("adapter"));
    std::vector<std::string> snapshots;
    for (const std::string& name : batch.steps.snapshots()) snapshots.push_back(dir.file(name));
    write_file(dir.file("initial.adapter"), initial_adapter());
    const auto initial = pictures_of({dir.file("initial.adapter")}, e, dir);
    r.expected = expected_frames(initial[0], pictures_of(snapshots, e, dir), every);
    r.bytes = read_file(dir.file(file));
    return r;
}

TEST(Record, EveryFrameIsThePictureAfterTheSameCalls) {
    const Enlarged kPlain{{}, 320, 200}, kScaled{{"--scale", "2"}, 640, 400}, kAspect{{"--aspect"}, 1600, 1200};
    struct Case {
        const char* ending;
        const Enlarged* enlarged;
        unsigned every;
    };
    const Case cases[] = {
        {"gif", &kPlain, 1},  {"png", &kPlain, 1},  {"gif", &kScaled, 1}, {"apng", &kScaled, 1},
        {"gif", &kAspect, 1}, {"png", &kAspect, 1}, {"gif", &kPlain, 3},  {"png", &kPlain, 4},
    };
    for (const Batch& batch : {drawing(), cycling(), console(), many_colours()})
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << batch.name << " ." << c.ending << " " << c.enlarged->width << " --every " << c.every);
            const bool gif = std::string(c.ending) == "gif";
            if (gif && !can_decode_gif()) continue;
            TempDir dir;
            std::vector<std::string> options;
            if (c.every > 1) options = {"--every", std::to_string(c.every)};
            const Recorded r = record(batch, std::string("out.") + c.ending, options, *c.enlarged, c.every, dir);
            ASSERT_EQ(r.run.status, 0) << r.run.err;
            const Animation a = gif ? decode_gif(r.bytes) : decode_apng(r.bytes);
            EXPECT_EQ(a.width, c.enlarged->width);
            EXPECT_EQ(a.height, c.enlarged->height);
            EXPECT_TRUE(a.frames == r.expected) << first_difference(a.frames, r.expected);
        }
}

TEST(Record, OtherDecodersSeeTheSameFrames) {
    const std::vector<std::pair<std::string, std::string>> decoders = {
        {"out.gif", "convert"}, {"out.gif", "gif"}, {"out.png", "apng"}};
    for (const auto& [file, decoder] : decoders) {
        if (find_in_path(decoder == "convert" ? "convert" : "ffmpeg").empty()) {
            std::cout << "skipped: " << decoder << " is not installed\n";
            continue;
        }
        if (file == "out.gif" && !can_decode_gif()) continue;
        for (const Batch& batch : {cycling(), many_colours()}) {
            SCOPED_TRACE(file + " by " + decoder + ", " + batch.name);
            TempDir dir;
            const Recorded r = record(batch, file, {}, {{}, 320, 200}, 1, dir);
            ASSERT_EQ(r.run.status, 0) << r.run.err;
            const auto frames = frames_by(decoder, dir.file(file), 320, 200);
            EXPECT_TRUE(frames == r.expected) << first_difference(frames, r.expected);
        }
    }
}

// GIF counts in hundredths: the frames' times are rounded so that they add
// up; an animated PNG keeps milliseconds.
TEST(Record, FramesLastTheirDelayAndTheLastItsHold) {
    for (const char* file : {"out.gif", "out.png"}) {
        SCOPED_TRACE(file);
        const bool gif = std::string(file) == "out.gif";
        if (gif && !can_decode_gif()) continue;
        TempDir dir;
        const Recorded r = record(drawing(), file, {"--delay", "25", "--hold", "1234"}, {{}, 320, 200}, 1, dir);
        ASSERT_EQ(r.run.status, 0) << r.run.err;
        const Animation a = gif ? decode_gif(r.bytes) : decode_apng(r.bytes);
        ASSERT_GE(a.delays.size(), 3u);
        std::vector<unsigned> want;
        for (size_t i = 0; i + 1 < a.delays.size(); ++i)
            want.push_back(gif ? ((i + 1) * 25 + 5) / 10 * 10 - (i * 25 + 5) / 10 * 10 : 25);
        want.push_back(gif ? 1230 : 1234);
        EXPECT_EQ(a.delays, want);
    }
}

// Each is refused with one line and status 2 before the batch file draws
// anything, and no file is made.
TEST(Record, RefusesWhatItCannotRecordBeforeDrawing) {
    struct Case {
        std::vector<std::string> options;  // @ is the test's folder
        const char* says;
    };
    const Case cases[] = {
        {{"--record", "@/out.bmp"},
         "@/out.bmp: cannot tell the animation's format from the name; name it .gif, .png or .apng"},
        {{"--record", "@/out"}, "cannot tell the animation's format"},
        {{"--record", ""}, "--record needs a file name"},
        {{"--record", "@/out.png", "--scale", "11", "--aspect"},
         "--scale 11 --aspect makes frames 17600 pixels wide; at most 16384"},
        {{"--record", "@/out.png", "--scale", "17"}, "--scale"},
        {{"--every", "3"}, "--every, --delay, --hold, --scale and --aspect go with --record FILE"},
        {{"--record", "@/missing/out.gif"}, "@/missing/out.gif: cannot create: No such file or directory"},
        {{"--record", "@/folder.gif"}, "@/folder.gif: not a regular file"},
        {{"--record", "@/read-only.png"}, "@/read-only.png: cannot write: read-only file"},
        {{"--record", "@/adapter.gif"}, "@/adapter.gif is the adapter itself; choose another file for the recording"},
    };
    TempDir dir;
    write_file(dir.file("RUN.BAT"), bytes_of("MODE13\r\nRULEPLOT 0,0,319,199,4\r\n"));
    ASSERT_EQ(mkdir(dir.file("folder.gif").c_str(), 0755), 0);
    write_file(dir.file("read-only.png"), bytes_of("old"));
    ASSERT_EQ(chmod(dir.file("read-only.png").c_str(), 0444), 0);
    std::vector<uint8_t> drawn = initial_adapter();
    drawn[adapter::kWindowOffset + 5] = 9;  // MODE13 would clear it
    write_file(dir.file("adapter.gif"), drawn);
    const std::vector<std::string> before = entries_of(dir.path());
    for (const Case& c : cases) {
        std::vector<std::string> args;
        for (const std::string& option : c.options) args.push_back(in_dir(option, dir.path()));
        SCOPED_TRACE(args[0] + " " + args[1]);
        args.push_back("RUN.BAT");
        const std::vector<uint8_t> adapter = read_file(dir.file("adapter.gif"));
        const RunResult r = run_batch(dir.path(), args, dir.file("adapter.gif"));
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("MODE13 run: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(in_dir(c.says, dir.path())), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(read_file(dir.file("adapter.gif")) == adapter) << "the adapter was drawn into";
        EXPECT_EQ(entries_of(dir.path()), before);
    }
}

// A file that cannot be written whole (a file size limit standing in for a
// full disk) fails with status 1 and leaves the old file, no temporary file
// beside it and the adapter drawn whole; a signal while the file is written
// lets it be put in place whole first.
TEST(Record, AFileThatCannotBeWrittenWholeLeavesNoPartOfIt) {
    struct Case {
        long file_size_limit;
        int signal_at_fsync;
        int status;
        bool written;
    };
    const Case cases[] = {{4096, 0, 1, false}, {-1, SIGTERM, 128 + SIGTERM, true}, {-1, 0, 0, true}};
    for (const char* file : {"out.gif", "out.png"}) {
        if (std::string(file) == "out.gif" && !can_decode_gif()) continue;
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << file << " limit " << c.file_size_limit << " signal " << c.signal_at_fsync);
            TempDir dir;
            ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
            write_file(dir.file("out/") + file, bytes_of("old"));
            std::string text = "MODE13\r\n";
            for (int i = 0; i < 200; ++i)
                text += "RINGPLOT 160,100," + std::to_string(i % 99 + 1) + "," + std::to_string(i) + "\r\n";
            write_file(dir.file("RUN.BAT"), bytes_of(text));
            write_file(dir.file("adapter"), initial_adapter());
            ChildSetup setup("MODE13", {"run", "--record", dir.file("out/") + file, dir.file("RUN.BAT")},
                             dir.file("adapter"));
            setup.file_size_limit = c.file_size_limit;
            if (c.signal_at_fsync)
                setup.env = {std::string("LD_PRELOAD=") + MODE13_SIGNAL_AT_FSYNC,
                             "MODE13_TEST_SIGNAL_AT_FSYNC=" + std::to_string(c.signal_at_fsync),
                             "ASAN_OPTIONS=verify_asan_link_order=0"};
            Child child(setup);
            EXPECT_EQ(child.wait(), c.status) << child.err();
            if (c.file_size_limit >= 0) {
                EXPECT_EQ(child.err(), "MODE13 run: " + dir.file("out/") + file + ": cannot write: File too large\n");
            }
            EXPECT_EQ(entries_of(dir.file("out")), std::vector<std::string>{file}) << "a temporary file was left";
            const std::vector<uint8_t> bytes = read_file(dir.file("out/") + file);
            if (c.written) {
                const Animation a = std::string(file) == "out.gif" ? decode_gif(bytes) : decode_apng(bytes);
                EXPECT_GE(a.frames.size(), 200u);
            } else {
                EXPECT_EQ(bytes, bytes_of("old"));
            }
            write_file(dir.file("reference"), initial_adapter());
            ASSERT_EQ(run_batch(dir.path(), {"RUN.BAT"}, dir.file("reference")).status, 0);
            EXPECT_TRUE(read_file(dir.file("adapter")) == read_file(dir.file("reference")))
                << "the adapter is not whole";
        }
    }
}

// A signal while the batch runs (here during PAUSE, on a terminal) ends
// the run with it after the line, writing no file.
TEST(Record, ASignalWhileRecordingWritesNoFile) {
    TempDir dir;
    write_file(dir.file("RUN.BAT"), bytes_of("MODE13\r\nDOT_PLOT 1,1,4\r\nPAUSE\r\nDOT_PLOT 2,1,4\r\n"));
    write_file(dir.file("adapter"), initial_adapter());
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before;
    tcgetattr(slave, &before);
    Pipe out;
    ChildSetup setup("MODE13", {"run", "--record", dir.file("out.png"), dir.file("RUN.BAT")}, dir.file("adapter"));
    setup.fds = {{0, slave}};
    setup.out = Output::descriptor(out.write);
    Child child(setup);
    out.close_write();
    wait_for_pause(out.read, slave, before);
    child.signal(SIGTERM);
    EXPECT_EQ(child.wait(), 128 + SIGTERM);
    close(slave);
    close(master);
    EXPECT_EQ(entries_of(dir.path()), (std::vector<std::string>{"RUN.BAT", "adapter"}));
    const std::vector<uint8_t> adapter = read_file(dir.file("adapter"));
    EXPECT_EQ(adapter[adapter::kWindowOffset + 321], 4);
    EXPECT_EQ(adapter[adapter::kWindowOffset + 322], 0) << "the line after PAUSE ran";
}

}  // namespace

#ifdef MODE13_TEST_RECORDER
#include <random>

#include "mode13/batch/interpreter.hpp"
#include "mode13/record/record_run.hpp"
#include "mode13/record/recorder.hpp"
#include "platform/calls.hpp"

namespace {

// The rectangle a frame stores, found pixel by pixel: the smallest that
// holds every pixel whose colour number or whose DAC entry's 6 bits
// changed.
record::Rect changed_rect_by_pixel(const picture::Picture& before, const picture::Picture& after) {
    unsigned left = picture::kWidth, right = 0, top = picture::kHeight, bottom = 0;
    bool any = false;
    for (unsigned y = 0; y < picture::kHeight; ++y)
        for (unsigned x = 0; x < picture::kWidth; ++x) {
            const size_t at = size_t{y} * picture::kWidth + x;
            const uint8_t colour = after.pixels[at];
            bool changed = before.pixels[at] != colour;
            for (unsigned k = 0; k < 3; ++k)
                changed |= ((before.dac[colour * 3 + k] ^ after.dac[colour * 3 + k]) & 63) != 0;
            if (!changed) continue;
            any = true;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
    if (!any) return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

// Changes of colour numbers (none, a few, anywhere up to the corners) and
// of DAC entries (none, one, the most looked for one by one, more, some
// only in the bits the DAC does not keep) on pictures of few colours and
// of many; and holding the change makes the pictures equal.
TEST(Record, TheChangedRectangleIsTheSmallestHoldingEveryChange) {
    std::mt19937 random(13);
    auto below = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
    const unsigned kPixelCounts[] = {0, 1, 2, 5, 40};
    const unsigned kEntryCounts[] = {0, 1, 2, 16, 17, 256};
    const unsigned kColourCounts[] = {2, 256};
    auto before = std::make_unique<picture::Picture>(), after = std::make_unique<picture::Picture>();
    for (int round = 0; round < 4; ++round)
        for (const unsigned colours : kColourCounts)
            for (const unsigned pixels : kPixelCounts)
                for (const unsigned entries : kEntryCounts) {
                    SCOPED_TRACE(::testing::Message() << "round " << round << ", " << colours << " colours, " << pixels
                                                      << " pixels, " << entries << " entries");
                    for (uint8_t& p : before->pixels) p = static_cast<uint8_t>(below(colours));
                    for (uint8_t& v : before->dac) v = static_cast<uint8_t>(below(64));
                    *after = *before;
                    for (unsigned i = 0; i < pixels; ++i) {
                        // Now and then a corner, or a number that stays.
                        const unsigned corner = below(8);
                        const size_t at = corner < 4 ? (corner & 1 ? picture::kWidth - 1 : 0) +
                                                           (corner & 2 ? picture::kPixels - picture::kWidth : 0)
                                                     : below(picture::kPixels);
                        after->pixels[at] = static_cast<uint8_t>(below(round == 3 ? 1 : colours));
                    }
                    for (unsigned i = 0; i < entries; ++i) {
                        const unsigned entry = entries == 256 ? i : below(colours);
                        uint8_t& red = after->dac[entry * 3];
                        red = static_cast<uint8_t>(round == 2 ? red ^ 64 : (red + 1 + below(62)) % 64);
                    }
                    const record::Difference d = record::difference(record::view_of(*before), record::view_of(*after));
                    const record::Rect want = changed_rect_by_pixel(*before, *after);
                    EXPECT_EQ(d.rect.empty(), want.empty());
                    if (!want.empty()) {
                        EXPECT_TRUE(d.rect.x == want.x && d.rect.y == want.y && d.rect.width == want.width &&
                                    d.rect.height == want.height)
                            << d.rect.x << "," << d.rect.y << " " << d.rect.width << "x" << d.rect.height << ", not "
                            << want.x << "," << want.y << " " << want.width << "x" << want.height;
                    }
                    bool any_entry = false;
                    for (unsigned e = 0; e < 256; ++e) {
                        const bool changed = ((before->dac[e * 3] ^ after->dac[e * 3]) & 63) != 0;
                        EXPECT_EQ(d.entry_changed[e], changed) << "entry " << e;
                        any_entry |= changed;
                    }
                    EXPECT_EQ(d.entries_changed, any_entry);
                    record::hold(record::view_of(*after), d.rect, *before);
                    EXPECT_EQ(memcmp(before.get(), after.get(), sizeof *after), 0) << "holding left a difference";
                }
}

// A recording that would pass its bound ends the run after that line,
// naming the place; the lines after it do not run.
TEST(Record, ARecordingPastItsBoundEndsTheRunThere) {
    TempDir dir;
    write_file(dir.file("RUN.BAT"), bytes_of("MODE13\r\nRULEPLOT 0,0,319,199,4\r\nFOR %%C IN (1 2 3) DO RINGPLOT "
                                             "160,100,90,%%C\r\nDOT_PLOT 0,199,7\r\n"));
    write_file(dir.file("adapter"), initial_adapter());
    static adapter::Drawing drawing;
    const kit::Result opened = adapter::open_for_drawing("test", dir.file("adapter").c_str(), drawing);
    ASSERT_TRUE(opened.ok()) << opened.text();
    platform::use_adapter(drawing);
    // The black picture and the line take some 2 100 bytes (the palette's
    // 256 places among them until the end), each ring some 1 000 more: the
    // first passes 2 500.
    record::Recorder recorder({drawing.window(), drawing.dac()}, record::make_apng_encoder({1, 1}, {20, 2000}), 1,
                              2500);
    batch::Interpreter interpreter;
    ASSERT_TRUE(interpreter.check(dir.file("RUN.BAT"), {})) << interpreter.problem();
    EXPECT_FALSE(interpreter.run(drawing, &recorder));
    EXPECT_EQ(interpreter.problem(), dir.file("RUN.BAT") + ":3: the recording would pass 2500 bytes; nothing written");
    EXPECT_EQ(drawing.window()[199 * 320], 0) << "the line after ran";
    EXPECT_EQ(drawing.window()[100 * 320 + 250], 3) << "the line did not run to its end";
}

// As a build without giflib records: a .gif is refused before anything is
// drawn, naming what to install, and a .png records all the same.
TEST(Record, WithoutGiflibAGifSaysWhatToInstallAndAPngRecords) {
    TempDir dir;
    write_file(dir.file("RUN.BAT"), bytes_of("@ECHO OFF\r\nMODE13\r\nRULEPLOT 0,0,319,199,4\r\n"));
    write_file(dir.file("adapter"), initial_adapter());
    const std::string gif = dir.file("out.gif"), png = dir.file("out.png");
    mode13::RecordRequest request;
    request.file = gif.c_str();
    record::FileRecording refusing(false);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(refusing.check(request), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "MODE13 run --record FILE.gif: left out of this build; install the Debian package libgif-dev and build "
              "again; FILE.png records without it\n");

    request.file = png.c_str();
    record::FileRecording recording(false);
    ASSERT_EQ(recording.check(request), 0);
    static adapter::Drawing drawing;
    const kit::Result opened = adapter::open_for_drawing("test", dir.file("adapter").c_str(), drawing);
    ASSERT_TRUE(opened) << opened.text();
    platform::use_adapter(drawing);
    batch::PictureObserver* observer = nullptr;
    ASSERT_EQ(recording.start(drawing, observer), 0);
    batch::Interpreter interpreter;
    ASSERT_TRUE(interpreter.check(dir.file("RUN.BAT"), {})) << interpreter.problem();
    ASSERT_TRUE(interpreter.run(drawing, observer)) << interpreter.problem();
    ASSERT_EQ(recording.finish(), 0);
    EXPECT_EQ(entries_of(dir.path()), (std::vector<std::string>{"RUN.BAT", "adapter", "out.png"}));
    EXPECT_EQ(decode_apng(read_file(png)).frames.size(), 1u) << "one frame, of the line";
}

}  // namespace
#endif
