// The example scripts: each draws its picture with the five programs into a
// fresh adapter of its own and writes it as a PNG; the sunset is the
// picture that the README shows. The build also has each script write its
// calls as a DOS batch file, its twin, which must draw the same on DOS.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "platform/host/adapter.hpp"
#include "tests/support/dosbox.hpp"
#include "tests/support/examples.hpp"
#include "tests/support/png.hpp"
#include "tests/support/process.hpp"

using namespace test_support;

namespace {

const std::string kSource = MODE13_SOURCE_DIR;

// Runs an example with the built programs first on PATH, a private HOME and
// no MODE13_ADAPTER, as a new user would.
RunResult run_example(const std::string& name, const std::vector<std::string>& options, const TempDir& dir) {
    std::vector<std::string> args{kSource + "/examples/" + name + ".sh"};
    args.insert(args.end(), options.begin(), options.end());
    const char* path = getenv("PATH");
    return run(
        "/bin/bash", args, "",
        {"PATH=" + bin_dir() + ":" + (path ? path : "/usr/bin:/bin"), "HOME=" + dir.file("home"), "XDG_STATE_HOME="});
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The name of an example's DOS twin in build/dos/: DEMO for the sunset,
// the script's name in capitals for the others.
std::string twin_of(const std::string& example) {
    if (example == "sunset") return "DEMO";
    std::string name = example;
    for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return name;
}

TEST(Examples, TheReadmePictureIsWhatTheSunsetDraws) {
    TempDir dir;
    const RunResult r = run_example("sunset", {"--out", dir.file("out")}, dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("Wrote " + dir.file("out/sunset.png") + "\n", 0), 0u) << r.out;
    EXPECT_TRUE(read_file(dir.file("out/sunset.png")) == read_file(kSource + "/docs/sunset.png"))
        << "docs/sunset.png is not what examples/sunset.sh draws; after changing the picture on purpose, run "
           "bash scripts/demo.sh and copy demo-output/sunset.png to docs/";
    EXPECT_FALSE(exists(dir.file("home/.local/state/mode13"))) << "the user's own adapter was touched";
}

// The README opens with the sunset being drawn: the build records it with
// examples/sunset.sh --record.
TEST(Examples, TheReadmeAnimationIsWhatTheBuildRecords) {
    const std::string built = std::string(MODE13_BUILD_TREE) + "/docs/sunset.gif";
    if (!exists(built)) GTEST_SKIP() << "this build records no GIF (giflib was not found)";
    EXPECT_TRUE(read_file(built) == read_file(kSource + "/docs/sunset.gif"))
        << "docs/sunset.gif is not what the build records; after changing the picture or the recording on purpose, "
           "copy build/docs/sunset.gif to docs/";
}

TEST(Examples, EachMakesItsPictureInAFreshAdapter) {
    const std::vector<std::string> names = example_names();
    ASSERT_GE(names.size(), 3u);
    TempDir dir;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const RunResult r = run_example(name, {"--out=" + dir.file("out")}, dir);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const DecodedPng png = decode_png(read_file(dir.file("out/" + name + ".png")));
        EXPECT_EQ(png.width, 1600u);
        EXPECT_EQ(png.height, 1200u);
        const std::set<uint8_t> colours(png.indices.begin(), png.indices.end());
        EXPECT_GE(colours.size(), 16u) << "hardly a picture";
        EXPECT_TRUE(exists(dir.file("out/" + name + ".adapter")));
    }
    EXPECT_FALSE(exists(dir.file("home/.local/state/mode13"))) << "the user's own adapter was touched";
}

TEST(Examples, DrawIntoAnAdapterWhenAsked) {
    TempDir dir;
    write_file(dir.file("watched.adapter"), random_adapter(9));
    const RunResult r =
        run_example("tunnel", {"--out", dir.file("out"), "--adapter", dir.file("watched.adapter")}, dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(exists(dir.file("out/tunnel.adapter")));
    ASSERT_EQ(run("MODE13", {"png", dir.file("again.png"), "--aspect"}, dir.file("watched.adapter")).status, 0);
    EXPECT_EQ(read_file(dir.file("again.png")), read_file(dir.file("out/tunnel.png")));

    const RunResult wrong = run_example("tunnel", {"--colour"}, dir);
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.err, "tunnel: unknown argument --colour; try --help\n");

    // An option without its value: the usage, status 2, and nothing made.
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{"--dos"}, {"--dos="}, {"--out"}, {"--adapter="}}) {
        SCOPED_TRACE(options[0]);
        const RunResult no_value = run_example("tunnel", options, dir);
        EXPECT_EQ(no_value.status, 2);
        EXPECT_NE(no_value.err.find(options[0].substr(0, options[0].find('=')) +
                                    " needs a value\nusage: bash examples/tunnel.sh"),
                  std::string::npos)
            << no_value.err;
        EXPECT_EQ(no_value.out, "");
    }

    // A folder that cannot be made says what to do, with the usage.
    write_file(dir.file("plain-file"), {});
    const RunResult no_folder = run_example("tunnel", {"--out", dir.file("plain-file/out")}, dir);
    EXPECT_EQ(no_folder.status, 1);
    EXPECT_EQ(no_folder.err.rfind("tunnel: cannot make the picture in " + dir.file("plain-file/out") +
                                      "; pass --out DIR, a folder you may write\nusage: bash examples/tunnel.sh",
                                  0),
              0u)
        << no_folder.err;

    for (const char* name : {"tunnel.bat", "TUNNEL.TXT", "LONGNAMES.BAT", "TUN NEL.BAT"}) {
        SCOPED_TRACE(name);
        const RunResult not_dos = run_example("tunnel", {"--dos", dir.file(name)}, dir);
        EXPECT_EQ(not_dos.status, 2);
        EXPECT_NE(not_dos.err.find("--dos needs a DOS file name"), std::string::npos) << not_dos.err;
        EXPECT_FALSE(exists(dir.file(name)));
    }
}

// How a DOS adapter file and another differ in the picture and the
// palette; display memory past the picture is no part of it.
std::string picture_difference(std::vector<uint8_t> on_dos, std::vector<uint8_t> other) {
    if (on_dos.size() != adapter::kFileSize || other.size() != adapter::kFileSize)
        return "sizes " + std::to_string(on_dos.size()) + " and " + std::to_string(other.size());
    const size_t beyond = adapter::kWindowOffset + adapter::kVisibleWidth * adapter::kVisibleHeight;
    std::fill(on_dos.begin() + beyond, on_dos.begin() + adapter::kDacOffset, 0);
    std::fill(other.begin() + beyond, other.begin() + adapter::kDacOffset, 0);
    return adapter_difference(on_dos, other);
}

// Each twin, run in DOSBox (told not to wait for a key at the end), saves
// exactly the picture that its script draws on the host: display memory 0
// to 63 999 and the palette.
class DosTwins : public testing::TestWithParam<std::string> {};

TEST_P(DosTwins, DrawOnDosWhatTheExampleDrawsOnTheHost) {
    SKIP_WITHOUT_DOSBOX();
    const std::string twin = twin_of(GetParam());
    const std::vector<uint8_t> batch = read_file(dos_dir() + "/" + twin + ".BAT");
    // Plain DOS lines: each ends with CR LF and fits a DOS command line.
    const std::string text(batch.begin(), batch.end());
    size_t lines = 0;
    for (size_t at = 0, end; at < text.size(); at = end + 1, ++lines) {
        end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "the last line has no line end";
        ASSERT_TRUE(end > at && text[end - 1] == '\r') << "line " << lines + 1 << " does not end with CR LF";
        EXPECT_LE(end - at - 1, 127u) << "line " << lines + 1 << " is longer than DOS takes";
    }

    TempDir dir;
    const std::string drive_c = dir.file("c");
    std::filesystem::create_directories(drive_c);
    write_file(drive_c + "/" + twin + ".BAT", batch);
    // NOWAIT as the README spells it for DEMO, in lower case for the
    // others: DOS compares strings case by case, and both skip the wait.
    ASSERT_TRUE(run_batch_in_dosbox(drive_c, twin + (twin == "DEMO" ? ".BAT NOWAIT" : ".BAT nowait")));
    const RunResult host = run_example(GetParam(), {"--out", dir.file("out")}, dir);
    ASSERT_EQ(host.status, 0) << host.err;

    EXPECT_EQ(picture_difference(read_file(drive_c + "/" + twin + ".M13"),
                                 read_file(dir.file("out/" + GetParam() + ".adapter"))),
              "");
}

// And the playground page, run in headless chromium, draws what DOSBox
// draws: the same picture and palette.
TEST_P(DosTwins, DrawInThePageWhatTheyDrawOnDos) {
    SKIP_WITHOUT_DOSBOX();
    if (std::string(MODE13_WEB_DIR).empty()) GTEST_SKIP() << "no web build: " << MODE13_WEB_MISSING;
    const std::string twin = twin_of(GetParam());
    TempDir dir;
    const RunResult page = run(MODE13_NODE,
                               {kSource + "/tests/web/run_in_page.mjs", MODE13_WEB_DIR, dos_dir() + "/" + twin + ".BAT",
                                dir.file("page.adapter"), "NOWAIT"},
                               "");
    if (page.status == 77) GTEST_SKIP() << page.out;
    ASSERT_EQ(page.status, 0) << page.out << page.err;

    const std::string drive_c = dir.file("c");
    std::filesystem::create_directories(drive_c);
    std::filesystem::copy_file(dos_dir() + "/" + twin + ".BAT", drive_c + "/" + twin + ".BAT");
    ASSERT_TRUE(run_batch_in_dosbox(drive_c, twin + ".BAT NOWAIT"));
    EXPECT_EQ(picture_difference(read_file(drive_c + "/" + twin + ".M13"), read_file(dir.file("page.adapter"))), "");
}

INSTANTIATE_TEST_SUITE_P(Examples, DosTwins, testing::ValuesIn(example_names()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
