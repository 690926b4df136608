// The example scripts: each draws its picture with the five programs into a
// fresh adapter of its own and writes it as a PNG; the sunset is the
// picture that the README shows.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "adapter.hpp"
#include "support/png.hpp"
#include "support/process.hpp"

using namespace test_support;

namespace {

const std::string kSource = MODE13_SOURCE_DIR;

// Runs an example with the built programs first on PATH, a private HOME and
// no MODE13_ADAPTER, as a new user would.
RunResult run_example(const std::string& name, const std::vector<std::string>& options, const TempDir& dir) {
    std::vector<std::string> args{kSource + "/examples/" + name + ".sh"};
    args.insert(args.end(), options.begin(), options.end());
    const char* path = getenv("PATH");
    return run("/bin/bash", args, "",
               {"PATH=" + bin_dir() + ":" + (path ? path : "/usr/bin:/bin"), "HOME=" + dir.file("home"),
                "XDG_STATE_HOME="});
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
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

TEST(Examples, EachMakesItsPictureInAFreshAdapter) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(kSource + "/examples"))
        if (entry.path().extension() == ".sh" && entry.path().stem() != "lib") names.push_back(entry.path().stem());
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
    const RunResult r = run_example("tunnel", {"--out", dir.file("out"), "--adapter", dir.file("watched.adapter")}, dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(exists(dir.file("out/tunnel.adapter")));
    ASSERT_EQ(run("MODE13", {"png", dir.file("again.png"), "--aspect"}, dir.file("watched.adapter")).status, 0);
    EXPECT_EQ(read_file(dir.file("again.png")), read_file(dir.file("out/tunnel.png")));

    const RunResult wrong = run_example("tunnel", {"--colour"}, dir);
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.err, "tunnel: unknown argument --colour; try --help\n");
}

}  // namespace
