// MODE13 png: the picture and palette come back exactly, the bytes depend on
// nothing but the adapter, and enlargements keep every pixel.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>

#include "platform/host/adapter.hpp"
#include "tests/support/child.hpp"
#include "tests/support/names.hpp"
#include "tests/support/png.hpp"
#include "tests/support/process.hpp"
#include "tests/support/terminal.hpp"

using namespace test_support;

namespace {

// 320 * 200 pixels at one byte each; the window goes on behind them up to byte 65535.
constexpr size_t kVisible = 64000;
constexpr int kTimeLimit = 60;  // seconds for a call that might wait on a FIFO

// A six-bit DAC value becomes eight bits by repeating its top two bits at the bottom: 63 gives 252
// | 3 = 255, and 32 gives 128 | 2 = 130. The adapter's DAC bytes must be below 64, as larger ones
// give a sum that no palette byte can equal. A failed ASSERT leaves only this function, not the
// calling test.
void expect_palette_is_widened_dac(const DecodedPng& png, const std::vector<uint8_t>& adapter_image) {
    ASSERT_EQ(png.palette.size(), adapter::kDacSize);
    for (size_t i = 0; i < adapter::kDacSize; ++i) {
        const uint8_t dac = adapter_image[adapter::kDacOffset + i];
        ASSERT_EQ(png.palette[i], (dac << 2) | (dac >> 4)) << "palette byte " << i;
        // The top six bits give the DAC value back.
        ASSERT_EQ(png.palette[i] >> 2, dac) << "palette byte " << i;
    }
}

TEST(Mode13Png, GivesBackDisplayMemoryAndDacExactly) {
    TempDir dir;
    const std::vector<uint8_t> image = random_adapter(13);
    write_file(dir.file("adapter"), image);
    const RunResult r = run("MODE13", {"png", dir.file("out.png")}, dir.file("adapter"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const DecodedPng png = decode_png(read_file(dir.file("out.png")));
    EXPECT_EQ(png.width, 320u);
    EXPECT_EQ(png.height, 200u);
    // Colour type 3 is PNG's palette type, so each pixel stays a colour number and the picture is
    // comparable with display memory byte by byte.
    EXPECT_EQ(png.colour_type, 3u);
    EXPECT_EQ(png.bit_depth, 8u);
    // The size must hold before the comparison, which walks as many window bytes as there are
    // indices.
    ASSERT_EQ(png.indices.size(), kVisible);
    EXPECT_TRUE(std::equal(png.indices.begin(), png.indices.end(), image.begin() + adapter::kWindowOffset));
    expect_palette_is_widened_dac(png, image);
    EXPECT_EQ(read_file(dir.file("adapter")), image);
}

TEST(Mode13Png, SameAdapterGivesTheSameBytes) {
    TempDir dir;
    const std::vector<uint8_t> image = random_adapter(7);
    write_file(dir.file("first.adapter"), image);
    write_file(dir.file("second.adapter"), image);
    // Other file names, another time zone and another working moment must
    // not show in the file.
    ASSERT_EQ(run("MODE13", {"png", dir.file("a.png")}, dir.file("first.adapter")).status, 0);
    // This run differs from the first in the output's name, the way the adapter is given and the
    // time zone, all at once.
    ASSERT_EQ(run("MODE13", {"png", dir.file("b.png"), "--adapter", dir.file("second.adapter")}, "", {"TZ=Asia/Tokyo"})
                  .status,
              0);
    EXPECT_EQ(read_file(dir.file("a.png")), read_file(dir.file("b.png")));

    // The bytes outside the visible picture are not part of it.
    std::vector<uint8_t> hidden_changed = image;
    // These are the first byte behind the picture and the last of the window. Flipping all bits
    // changes them whatever they held.
    hidden_changed[adapter::kWindowOffset + 64000] ^= 0xFF;
    hidden_changed[adapter::kWindowOffset + 65535] ^= 0xFF;
    write_file(dir.file("second.adapter"), hidden_changed);
    ASSERT_EQ(run("MODE13", {"png", dir.file("c.png")}, dir.file("second.adapter")).status, 0);
    EXPECT_EQ(read_file(dir.file("a.png")), read_file(dir.file("c.png")));
}

TEST(Mode13Png, EnlargementsRepeatEveryPixelAsABlock) {
    struct Case {
        std::vector<std::string> options;
        // Factors for the width of 320 and the height of 200. --aspect gives 5 by 6, so 1600 by
        // 1200, which is 4:3; --scale 2 doubles both to 10 by 12.
        unsigned across, down;
    };
    const Case cases[] = {
        {{}, 1, 1},
        {{"--scale", "3"}, 3, 3},
        {{"--scale=2"}, 2, 2},
        {{"--aspect"}, 5, 6},
        {{"--aspect", "--scale", "2"}, 10, 12},
    };
    TempDir dir;
    const std::vector<uint8_t> image = random_adapter(21);
    write_file(dir.file("adapter"), image);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        std::vector<std::string> args{"png", dir.file("out.png")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = run("MODE13", args, dir.file("adapter"));
        ASSERT_EQ(r.status, 0) << r.err;
        const DecodedPng png = decode_png(read_file(dir.file("out.png")));
        ASSERT_EQ(png.width, 320 * c.across);
        ASSERT_EQ(png.height, 200 * c.down);
        // Integer division leads each enlarged pixel back to its source. With --aspect, pixel 7,13
        // comes from x 7 / 5 = 1 and y 13 / 6 = 2, which is window byte 641.
        for (unsigned y = 0; y < png.height; ++y)
            for (unsigned x = 0; x < png.width; ++x)
                ASSERT_EQ(png.indices[size_t{y} * png.width + x],
                          image[adapter::kWindowOffset + (y / c.down) * 320 + x / c.across])
                    << "pixel " << x << "," << y;
        expect_palette_is_widened_dac(png, image);
    }
}

// An enlargement's rows that repeat the one above are filtered Up (all
// zero, so quick to compress and small) from 3 rows down, and compressed at
// level 7 from 4 rows down; smaller scales are unfiltered at level 9. The
// settings decide the file's bytes, which the same adapter always repeats.
TEST(Mode13Png, RepeatedRowsAreFilteredUpFromThreeRowsDown) {
    struct Case {
        std::vector<std::string> options;
        unsigned down;
        bool up;  // repeated rows filtered Up
        int level;
    };
    // Scale 3 is the row that separates the two thresholds: its repeated rows are already filtered
    // Up while the level is still 9. --aspect counts by its 6 rows down, not by a scale.
    const Case cases[] = {
        {{}, 1, false, 9},
        {{"--scale", "2"}, 2, false, 9},
        {{"--scale", "3"}, 3, true, 9},
        {{"--scale", "4"}, 4, true, 7},
        {{"--aspect"}, 6, true, 7},
    };
    TempDir dir;
    write_file(dir.file("adapter"), random_adapter(8));
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        std::vector<std::string> args{"png", dir.file("out.png")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(run("MODE13", args, dir.file("adapter")).status, 0);
        const PngStream stream = png_stream(read_file(dir.file("out.png")), 1);
        ASSERT_EQ(stream.filters.size(), 200u * c.down);
        // A row whose number divides by the factor is the first copy of a source row and has
        // filter 0, None; the others have 2, Up. At scale 3 rows 0 and 3 get 0, rows 1, 2, 4 and 5
        // get 2.
        for (size_t row = 0; row < stream.filters.size(); ++row)
            ASSERT_EQ(stream.filters[row], c.up && row % c.down != 0 ? 2 : 0) << "row " << row;
        // The level is not stored exactly in the file, so the filtered bytes are compressed again
        // at the expected level and compared. EXPECT_TRUE keeps a failure from printing both
        // buffers.
        EXPECT_TRUE(stream.deflated == deflated(stream.filtered, c.level)) << "not compressed at level " << c.level;
    }
}

// The palette's swatch is colours, not colour numbers: its rows take the
// filter that suits each (the separators' rows repeat, the squares' not),
// at level 9.
TEST(Mode13Png, ThePalettesSwatchIsFilteredRowByRow) {
    TempDir dir;
    write_file(dir.file("adapter"), random_adapter(9));
    ASSERT_EQ(run("MODE13", {"palette", dir.file("swatch.png")}, dir.file("adapter")).status, 0);
    const PngStream stream = png_stream(read_file(dir.file("swatch.png")), 3);
    ASSERT_FALSE(stream.filters.empty());
    // If all rows had filter 0 the two numbers would be equal, so at least one row must have taken
    // another filter.
    EXPECT_NE(std::count(stream.filters.begin(), stream.filters.end(), 0),
              static_cast<ptrdiff_t>(stream.filters.size()));
    EXPECT_TRUE(stream.deflated == deflated(stream.filtered, 9));
}

TEST(Mode13Png, ReplacesAnOldFileWholeAndWritesToStandardOutput) {
    TempDir dir;
    const std::vector<uint8_t> image = random_adapter(3);
    write_file(dir.file("adapter"), image);
    // The old file is far longer than the new PNG. Had it been overwritten in place without being
    // cut, its tail would remain and the comparison with standard output below would fail.
    write_file(dir.file("out.png"), std::vector<uint8_t>(200000, 'x'));
    ASSERT_EQ(run("MODE13", {"png", dir.file("out.png")}, dir.file("adapter")).status, 0);
    const std::vector<uint8_t> written = read_file(dir.file("out.png"));
    const DecodedPng png = decode_png(written);
    EXPECT_EQ(png.width, 320u);

    const RunResult to_stdout = run("MODE13", {"png", "-"}, dir.file("adapter"));
    ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
    EXPECT_EQ(std::vector<uint8_t>(to_stdout.out.begin(), to_stdout.out.end()), written);
}

// What `MODE13 png out.png` finds at out.png, and what must become of it.
struct OutputCase {
    const char* name;
    // Makes out.png in `dir`; returns a descriptor to keep open meanwhile
    // (a FIFO's reader), or -1.
    int (*prepare)(const std::string& dir);
    // The exit status of MODE13: 0 when the picture was written, 1 when the name was refused.
    int status;
    const char* says;  // in standard error; "" for nothing
    // Checks what was left, `png` being the picture's bytes and `kept` the
    // descriptor from prepare.
    void (*check)(const std::string& dir, const std::vector<uint8_t>& png, int kept);
};

// Without this GoogleTest would print the raw bytes of the structure, function pointers included.
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

// Short contents that cannot be taken for a PNG, so a file left alone is easy to tell from a
// replaced one.
const std::vector<uint8_t> kOld{'o', 'l', 'd'};
constexpr int kNoDevice = -2;        // from prepare: no device node can be made here
constexpr uid_t kOtherUser = 65534;  // nobody

// lstat describes a link itself and not its target. The result includes the file's type, so the 0
// for a missing path matches no real file.
mode_t mode_of(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// readlink does not end the target with a null, so its length has to make the string. A path that
// is no link gives "".
std::string link_of(const std::string& path) {
    char target[4096];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    return length < 0 ? "" : std::string(target, static_cast<size_t>(length));
}

// Each case starts in a new, empty folder. Messages are searched for as parts, because MODE13 puts
// its own name, the verb and the folder before them.
const OutputCase kOutputCases[] = {
    {"private file keeps its mode and owner",
     [](const std::string& dir) {
         write_file(dir + "/out.png", kOld);
         chmod((dir + "/out.png").c_str(), 0600);
         // Root replacing another user's file leaves it theirs.
         if (geteuid() == 0) {
             EXPECT_EQ(chown((dir + "/out.png").c_str(), kOtherUser, kOtherUser), 0);
         }
         return -1;
     },
     0, "",
     [](const std::string& dir, const std::vector<uint8_t>& png, int) {
         EXPECT_EQ(read_file(dir + "/out.png"), png);
         // Type and permissions are compared together, so this also fails if the file became
         // something other than a regular one.
         EXPECT_EQ(mode_of(dir + "/out.png"), S_IFREG | 0600);
         struct stat st;
         ASSERT_EQ(stat((dir + "/out.png").c_str(), &st), 0);
         EXPECT_EQ(st.st_uid, geteuid() == 0 ? kOtherUser : geteuid());
     }},
    {"read-only file is left",
     [](const std::string& dir) {
         write_file(dir + "/out.png", kOld);
         // Permissions do not stop root, and a rename needs only a writable folder. The refusal
         // therefore has to come from MODE13 looking at the mode itself.
         chmod((dir + "/out.png").c_str(), 0444);
         return -1;
     },
     1, "out.png: cannot write: read-only file (mode 0444)\n",
     [](const std::string& dir, const std::vector<uint8_t>&, int) {
         EXPECT_EQ(read_file(dir + "/out.png"), kOld);
         EXPECT_EQ(mode_of(dir + "/out.png"), S_IFREG | 0444);
     }},
    {"block device is refused",
     [](const std::string& dir) {
         // A disk's node of a number no driver has: it is never opened.
         if (mknod((dir + "/out.png").c_str(), S_IFBLK | 0600, makedev(240, 0)) != 0) return kNoDevice;
         return -1;
     },
     1, "out.png: cannot write: not a regular file, FIFO or character device\n",
     [](const std::string& dir, const std::vector<uint8_t>&, int) {
         // The node must still be there as it was: a rename over it would have put a regular file
         // in its place.
         EXPECT_EQ(mode_of(dir + "/out.png") & S_IFMT, static_cast<mode_t>(S_IFBLK));
     }},
    {"link stays and its file is replaced",
     [](const std::string& dir) {
         write_file(dir + "/picture.png", kOld);
         chmod((dir + "/picture.png").c_str(), 0640);
         // symlink returns 0 on success, so `kept` is 0 here without being a descriptor, and the
         // check ignores it. The target is relative to the link's own folder.
         return symlink("picture.png", (dir + "/out.png").c_str());
     },
     0, "",
     [](const std::string& dir, const std::vector<uint8_t>& png, int) {
         // Renaming the new file over out.png would destroy the link. It has to replace
         // picture.png instead and take over that file's mode, 0640.
         EXPECT_EQ(link_of(dir + "/out.png"), "picture.png");
         EXPECT_EQ(read_file(dir + "/picture.png"), png);
         EXPECT_EQ(mode_of(dir + "/picture.png"), S_IFREG | 0640);
     }},
    {"dangling links make their file",
     [](const std::string& dir) {
         std::filesystem::create_directories(dir + "/a");
         std::filesystem::create_directories(dir + "/b");
         // This second target counts from folder a, where the link lies, and so means b/new.png.
         // Resolved from out.png's folder it would lead outside the test's output folder.
         symlink("../b/new.png", (dir + "/a/next").c_str());
         return symlink("a/next", (dir + "/out.png").c_str());
     },
     0, "",
     [](const std::string& dir, const std::vector<uint8_t>& png, int) {
         EXPECT_EQ(link_of(dir + "/out.png"), "a/next");
         EXPECT_EQ(link_of(dir + "/a/next"), "../b/new.png");
         EXPECT_EQ(read_file(dir + "/b/new.png"), png);
     }},
    {"a loop of links is refused",
     [](const std::string& dir) {
         // The two links point at each other, so following them never reaches a file and must end
         // in an error.
         symlink("loop", (dir + "/out.png").c_str());
         return symlink("out.png", (dir + "/loop").c_str());
     },
     1, "out.png: cannot write: Too many levels of symbolic links",
     [](const std::string& dir, const std::vector<uint8_t>&, int) {
         EXPECT_EQ(link_of(dir + "/out.png"), "loop");
         EXPECT_EQ(link_of(dir + "/loop"), "out.png");
     }},
    {"link to a device writes into it",
     [](const std::string& dir) {
         // A null device of the test's own, never the machine's.
         if (device_node(dir, "null", 1, 3).empty()) return kNoDevice;
         return symlink("null", (dir + "/out.png").c_str());
     },
     0, "",
     [](const std::string& dir, const std::vector<uint8_t>&, int) {
         // The link and the device must both survive; a regular file in the place of either would
         // mean a rename where a plain write was due.
         EXPECT_EQ(link_of(dir + "/out.png"), "null");
         EXPECT_EQ(mode_of(dir + "/null") & S_IFMT, static_cast<mode_t>(S_IFCHR));
     }},
    {"FIFO with a reader",
     [](const std::string& dir) {
         // O_NONBLOCK lets the reader's open return at once, where it would otherwise wait for a
         // writer that starts only after prepare has returned.
         mkfifo((dir + "/out.png").c_str(), 0600);
         // Open before the writer comes, so that it finds a reader.
         return open((dir + "/out.png").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
     },
     0, "",
     [](const std::string& dir, const std::vector<uint8_t>& png, int reader) {
         ASSERT_GE(reader, 0);
         // One byte more than the PNG has, so that surplus output would show as a longer read.
         std::vector<uint8_t> got(png.size() + 1);
         // All of it is in the FIFO's buffer: the writer has ended.
         EXPECT_EQ(read(reader, got.data(), got.size()), static_cast<ssize_t>(png.size()));
         // Drops the spare byte, so that the two vectors can be equal.
         got.resize(png.size());
         EXPECT_EQ(got, png);
         close(reader);
         EXPECT_EQ(mode_of(dir + "/out.png") & S_IFMT, static_cast<mode_t>(S_IFIFO));
     }},
    {"FIFO without a reader", [](const std::string& dir) { return mkfifo((dir + "/out.png").c_str(), 0600); }, 1,
     "out.png: cannot write: no program reads from this FIFO",
     [](const std::string& dir, const std::vector<uint8_t>&, int) {
         // Still a FIFO: the refusal must not have put a regular file in its place.
         EXPECT_EQ(mode_of(dir + "/out.png") & S_IFMT, static_cast<mode_t>(S_IFIFO));
     }},
};

class Mode13PngOutput : public ::testing::TestWithParam<OutputCase> {};

// An ordinary run first makes the expected bytes outside the output folder. Then the case prepares
// out.png, MODE13 writes to it, and the case checks what is left once the program has ended.
TEST_P(Mode13PngOutput, WritesWhatTheNameStandsFor) {
    const OutputCase& c = GetParam();
    TempDir dir;
    // A plain picture: its PNG fits a FIFO's buffer whole.
    write_file(dir.file("adapter"), initial_adapter());
    ASSERT_EQ(run("MODE13", {"png", dir.file("expected.png")}, dir.file("adapter")).status, 0);
    const std::vector<uint8_t> png = read_file(dir.file("expected.png"));
    // A folder of its own, so that the search for leftovers at the end sees nothing but what the
    // case and the call made.
    std::filesystem::create_directories(dir.file("out"));
    const std::string out = dir.file("out");

    const int kept = c.prepare(out);
    // This has to come before the run, since without the device node there is nothing at out.png
    // for the case to test.
    if (kept == kNoDevice) GTEST_SKIP() << "making a device node needs root";
    // Opening a FIFO for writing waits for a reader by default, so the call has a time limit and a
    // hang becomes a failure.
    Child child(ChildSetup("MODE13", {"png", out + "/out.png"}, dir.file("adapter")));
    const RunResult r{child.wait_at_most(kTimeLimit), child.out(), child.err()};
    EXPECT_EQ(r.status, c.status);
    if (*c.says) {
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Exactly one line: neither a second message nor an unfinished one.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    } else {
        EXPECT_EQ(r.err, "");
    }
    c.check(out, png, kept);
    // The search goes into subfolders too, because a link may lead there and the temporary file
    // then belongs beside its target.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out))
        EXPECT_EQ(entry.path().filename().string().find(".png."), std::string::npos)
            << "a temporary file was left: " << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Kinds, Mode13PngOutput, ::testing::ValuesIn(kOutputCases), NameOfCase());

TEST(Mode13Png, RefusesToPourThePngOntoATerminal) {
    TempDir dir;
    write_file(dir.file("adapter"), initial_adapter());
    // /dev/stdout reaches the same terminal by a file name, so a check for "-" alone would not be
    // enough.
    for (const char* file : {"-", "/dev/stdout"}) {
        SCOPED_TRACE(file);
        const TerminalRun r = run_on_terminal(ChildSetup("MODE13", {"png", file}, dir.file("adapter")), 80, 24);
        EXPECT_EQ(r.status, 2);
        // Not a byte of the PNG may arrive before the refusal.
        EXPECT_EQ(r.screen, "");
        EXPECT_EQ(r.err, "MODE13 png: not writing a PNG to a terminal; give a file name or redirect\n");
    }
}

TEST(Mode13Png, AFileSizeLimitOrASignalLeavesTheOldFileAndNoTemporaryFile) {
    struct Case {
        const char* verb;
        long file_size_limit;  // bytes, or -1
        int signal_at_fsync;   // 0: none
        // A signal shows as 128 plus its number, as in a shell: SIGTERM, 15, gives 143.
        int status;
    };
    const Case cases[] = {
        {"png", 4096, 0, 1},
        {"palette", 4096, 0, 1},
        {"png", -1, SIGTERM, 128 + SIGTERM},
        {"png", -1, SIGINT, 128 + SIGINT},
        {"palette", -1, SIGHUP, 128 + SIGHUP},
    };
    TempDir dir;
    write_file(dir.file("adapter"), random_adapter(5));  // its PNG is larger than the limit
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.verb << ", limit " << c.file_size_limit << ", signal " << c.signal_at_fsync);
        // Written anew for every case, so that one case's outcome cannot hide another's.
        write_file(dir.file("out/out.png"), kOld);
        ChildSetup setup("MODE13", {c.verb, dir.file("out/out.png")}, dir.file("adapter"));
        setup.file_size_limit = c.file_size_limit;
        // The preloaded library gets the signal's number through the environment and raises it at
        // fsync, when the old file is still in place. AddressSanitizer objects to a library loaded
        // ahead of its own, hence the last setting.
        if (c.signal_at_fsync)
            setup.env = {std::string("LD_PRELOAD=") + MODE13_SIGNAL_AT_FSYNC,
                         "MODE13_TEST_SIGNAL_AT_FSYNC=" + std::to_string(c.signal_at_fsync),
                         "ASAN_OPTIONS=verify_asan_link_order=0"};
        Child child(setup);
        EXPECT_EQ(child.wait(), c.status) << child.err();
        if (c.file_size_limit >= 0) {
            // Passing the file size limit raises SIGXFSZ, which kills a process by default. The
            // message and status 1 need MODE13 to outlive it and see the failed write.
            EXPECT_EQ(child.err(), std::string("MODE13 ") + c.verb + ": " + dir.file("out/out.png") +
                                       ": cannot write: File too large\n");
        }
        EXPECT_EQ(read_file(dir.file("out/out.png")), kOld);
        // The folder must hold the old file alone, whatever name a temporary file might have had.
        EXPECT_EQ(entries_of(dir.file("out")), std::vector<std::string>{"out.png"}) << "a temporary file was left";
    }

    // Standard output redirected into a file, past the limit.
    ChildSetup setup("MODE13", {"png", "-"}, dir.file("adapter"));
    // Standard output goes straight into the file with no temporary one between, so only the
    // status and the message are checked, not what the file holds.
    setup.file_size_limit = 4096;
    setup.out = Output::file(dir.file("out/standard.png"));
    Child child(setup);
    EXPECT_EQ(child.wait(), 1);
    EXPECT_EQ(child.err(), "MODE13 png: -: cannot write to standard output: File too large\n");
}

TEST(Mode13Png, StandardOutputIntoTheAdapterIsRefused) {
    TempDir dir;
    write_file(dir.file("adapter"), random_adapter(6));
    // Taken before both verbs run and compared once after them. The adapter is opened for
    // appending, as a truncating redirection would empty it before MODE13 could look at it.
    const FileState before = state_of(dir.file("adapter"));
    for (const char* verb : {"png", "palette"}) {
        SCOPED_TRACE(verb);
        // MODE13 png - --adapter adapter >> adapter
        const int appending = open(dir.file("adapter").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(appending, 0);
        ChildSetup setup("MODE13", {verb, "-", "--adapter", dir.file("adapter")}, "");
        setup.out = Output::descriptor(appending);
        Child child(setup);
        // The child has its own copy of the descriptor by now; this one would otherwise stay open
        // into the next round.
        close(appending);
        EXPECT_EQ(child.wait(), 2);
        EXPECT_EQ(child.err(), std::string("MODE13 ") + verb +
                                   ": standard output is the adapter itself; choose another file for the PNG\n");
    }
    EXPECT_TRUE(state_of(dir.file("adapter")) == before) << "the adapter was touched";
}

// A symbolic link that a call meets on the way to its FILE, and whether
// the kernel's protected_symlinks rule lets the caller follow it.
struct LinkCase {
    const char* name;
    const char* verb;
    bool folder_sticky;    // the link's folder: sticky and writable by everyone, else 0777
    bool folder_of_other;  // the folder belongs to the other user, else to root
    bool link_of_other;    // the link belongs to the other user, else to the caller
    const char* link_to;   // from the test's folder: "victim", "missing" or "victims" (a folder)
    const char* file;      // what the call is given, from the link's folder
    bool followed;
};

// The rule: in a sticky folder that everyone can write to, a link is followed only if it belongs
// to the caller or to the folder's owner. The test does not ask whether the kernel has the rule
// switched on, so MODE13 must give these results either way.
TEST(Mode13Png, FollowsOnlyTheLinksThatTheKernelWouldFollow) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
    const LinkCase cases[] = {
        {"another user's link in a sticky folder", "png", true, false, true, "victim", "out.png", false},
        {"the same for the swatch", "palette", true, false, true, "victim", "out.png", false},
        {"another user's dangling link", "png", true, false, true, "missing", "out.png", false},
        {"another user's link to a folder on the way", "png", true, false, true, "victims", "out.png/new.png", false},
        {"the caller's own link in a sticky folder", "png", true, false, false, "victim", "out.png", true},
        {"the folder owner's link in its sticky folder", "png", true, true, true, "victim", "out.png", true},
        {"another user's link in a folder that is not sticky", "png", false, false, true, "victim", "out.png", true},
    };
    const std::vector<uint8_t> secret{'s', 'e', 'c', 'r', 'e', 't'};
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        write_file(dir.file("adapter"), random_adapter(8));
        write_file(dir.file("victim"), secret);
        ASSERT_EQ(mkdir(dir.file("victims").c_str(), 0755), 0);
        const std::string folder = dir.file("shared");
        ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
        // The umask cuts the mode given to mkdir, so chmod sets the full one, with the sticky bit
        // where the case wants it.
        ASSERT_EQ(chmod(folder.c_str(), c.folder_sticky ? 01777 : 0777), 0);
        if (c.folder_of_other) {
            ASSERT_EQ(chown(folder.c_str(), kOtherUser, kOtherUser), 0);
        }
        const std::string link = folder + "/out.png";
        ASSERT_EQ(symlink(dir.file(c.link_to).c_str(), link.c_str()), 0);
        if (c.link_of_other) {
            // lchown changes the link itself; chown would go through it to the target and fail on
            // the dangling one.
            ASSERT_EQ(lchown(link.c_str(), kOtherUser, kOtherUser), 0);
        }
        // With "out.png/new.png" the link is a folder on the way and not the last name, so a check
        // of the last name alone would miss it.
        const std::string file = folder + "/" + c.file;

        const RunResult r = run("MODE13", {c.verb, file}, dir.file("adapter"));
        EXPECT_EQ(link_of(link), dir.file(c.link_to)) << "the link itself changed";
        std::vector<std::string> in_folder{"out.png"};
        EXPECT_EQ(entries_of(folder), in_folder) << "a temporary file was left";
        if (c.followed) {
            EXPECT_EQ(r.status, 0) << r.err;
            // The three followed cases all lead to "victim", so its contents must have been
            // replaced by the PNG.
            EXPECT_NE(read_file(dir.file("victim")), secret);
            continue;
        }
        EXPECT_EQ(r.status, 1);
        // rfind with position 0 finds the text only at the very start, so 0 means that the message
        // begins with it. The link's owner follows and is checked below.
        EXPECT_EQ(
            r.err.rfind(
                std::string("MODE13 ") + c.verb + ": " + file + ": cannot write: not following a symbolic link of ", 0),
            0u)
            << r.err;
        EXPECT_NE(r.err.find("uid 65534"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(read_file(dir.file("victim")), secret);
        // The list has no "missing", which shows that the dangling link's target was not created
        // either.
        EXPECT_EQ(entries_of(dir.path()), (std::vector<std::string>{"adapter", "shared", "victim", "victims"}));
        EXPECT_EQ(entries_of(dir.file("victims")), std::vector<std::string>{});
    }
}

// Another user's file that an ordinary user's call may not replace, though
// the folder lets it make files: one it may not write, and one it may write
// but, in a sticky folder, not rename over. Either is left as it was, with
// no temporary file beside it.
TEST(Mode13Png, AnotherUsersFileThatTheCallerMayNotReplaceIsLeftAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "a file of another user beside the caller's call needs root";
    struct Case {
        const char* name;
        mode_t folder_mode;
        mode_t file_mode;  // the file is root's
        const char* says;
    };
    // In the 0777 folder the caller could rename over root's file, so there the file's own mode,
    // 0644, has to stop it. In the sticky folder the file is writable, and it is the replacing
    // that is not permitted.
    const Case cases[] = {
        {"a file the caller may not write", 0777, 0644, "cannot write: Permission denied"},
        {"a file the caller may write in a sticky folder", 01777, 0666, "cannot write: Operation not permitted"},
    };
    TempDir dir;
    // The call runs as another user, who has to get through this folder and read the adapter;
    // hence 0755 here and 0644 on the file.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    write_file(dir.file("adapter"), random_adapter(9));
    ASSERT_EQ(chmod(dir.file("adapter").c_str(), 0644), 0);
    for (const Case& c : cases)
        for (const char* verb : {"png", "palette"}) {
            SCOPED_TRACE(std::string(c.name) + ": " + verb);
            const std::string folder = dir.file("out");
            // Each verb and case gets a new folder, so neither modes nor leftovers carry over.
            std::filesystem::remove_all(folder);
            ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
            ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);
            const std::string file = folder + "/out.png";
            write_file(file, kOld);
            ASSERT_EQ(chmod(file.c_str(), c.file_mode), 0);
            ChildSetup setup("MODE13", {verb, file, "--adapter", dir.file("adapter")}, "");
            // The group changes along with the user, or the call would keep root's group and its
            // rights.
            setup.uid = setup.gid = kOtherUser;
            Child child(setup);
            EXPECT_EQ(child.wait(), 1);
            EXPECT_EQ(child.err(), std::string("MODE13 ") + verb + ": " + file + ": " + c.says + "\n");
            EXPECT_EQ(read_file(file), kOld);
            EXPECT_EQ(mode_of(file), S_IFREG | c.file_mode);
            EXPECT_EQ(entries_of(folder), std::vector<std::string>{"out.png"}) << "a temporary file was left";
        }
}

TEST(Mode13Png, AnOrdinaryUserReplacingAFileKeepsItsGroupBitsWhereTheGroupStays) {
    // Root runs the call as nobody; anyone else as themselves.
    const bool as_root = geteuid() == 0;
    const uid_t uid = as_root ? kOtherUser : geteuid();
    const gid_t gid = as_root ? kOtherUser : getegid();
    struct Case {
        const char* name;
        gid_t group;  // of the file replaced
        mode_t mode;
        // When the group cannot stay, the file falls to the caller's group, which must not inherit
        // bits meant for the old one. Taking the group's 060 out of 0664 leaves 0604; the bits for
        // everyone else remain.
        mode_t kept;  // the new file's mode
    };
    std::vector<Case> cases = {{"the user's own group", gid, 0660, 0660}};
    // A group the user is not in cannot stay, so neither do its bits.
    if (as_root) cases.push_back({"a group the user is not in", 0, 0664, 0604});
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    write_file(dir.file("adapter"), random_adapter(9));
    ASSERT_EQ(chmod(dir.file("adapter").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
    // The caller must own the output folder to be able to make a file there and rename it.
    ASSERT_EQ(chown(dir.file("out").c_str(), uid, gid), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("out/out.png");
        write_file(file, kOld);
        ASSERT_EQ(chown(file.c_str(), uid, c.group), 0);
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        ChildSetup setup("MODE13", {"png", file, "--adapter", dir.file("adapter")}, "");
        // A caller who is not root cannot change user, so the 0 here leaves the child running as
        // that caller.
        setup.uid = as_root ? uid : 0;
        setup.gid = as_root ? gid : 0;
        Child child(setup);
        ASSERT_EQ(child.wait(), 0) << child.err();
        struct stat st;
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        // Different contents prove that the file was replaced, so the mode and owner below are
        // those of the new file.
        EXPECT_NE(read_file(file), kOld);
        EXPECT_EQ(st.st_mode & 07777, c.kept);
        EXPECT_EQ(st.st_uid, uid);
        // An unchanged mode marks the case whose group stays. In the other the file starts in
        // group 0 and must end in the caller's own group.
        EXPECT_EQ(st.st_gid, c.kept == c.mode ? c.group : gid);
    }
}

}  // namespace
