// The kit's scripts as a user calls them from a directory of their own:
// relative paths are the caller's, an absolute build folder is found, and a
// missing package is named with a command that can work here.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/png.hpp"
#include "tests/support/process.hpp"

using namespace test_support;

namespace {

const std::string kSource = MODE13_SOURCE_DIR;

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Runs `script` of the kit with bash in directory `cwd`, with a private HOME
// and nothing installed.
RunResult run_script_in(const std::string& cwd, const std::string& script, const std::vector<std::string>& options,
                        const std::vector<std::string>& env) {
    std::vector<std::string> args{"-c", "cd \"$0\" && exec bash \"$@\"", cwd, kSource + "/" + script};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<std::string> all_env{"HOME=" + cwd + "/home", "XDG_STATE_HOME=", "MODE13_NO_INSTALL=1"};
    all_env.insert(all_env.end(), env.begin(), env.end());
    return run("/bin/bash", args, "", all_env);
}

void expect_picture(const std::string& png_path) {
    ASSERT_TRUE(exists(png_path)) << png_path;
    const DecodedPng png = decode_png(read_file(png_path));
    EXPECT_EQ(png.width, 1600u);
    EXPECT_EQ(png.height, 1200u);
}

TEST(Scripts, RelativePathsAreTheCallersAndAnAbsoluteBuildFolderIsFound) {
    struct Case {
        const char* script;
        std::vector<std::string> options;
        std::vector<std::string> env;
        const char* png;      // relative to the caller's directory
        const char* adapter;  // relative to the caller's directory
    };
    // The demo builds: pointed at this test's own build tree it only finds
    // that tree up to date.
    const std::string tree = "MODE13_BUILD_DIR=" + std::string(MODE13_BUILD_TREE);
    const std::string path = "PATH=" + bin_dir() + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    const RunResult packages = run(
        "/bin/bash", {"-c", ". \"$0\" && require_packages \"${BUILD_PACKAGES[@]}\"", kSource + "/scripts/require.sh"},
        "", {"MODE13_NO_INSTALL=1"});
    if (packages.status != 0) GTEST_SKIP() << "the demo would stop for missing packages: " << packages.err;
    const Case cases[] = {
        {"scripts/demo.sh", {"--out", "pictures", "--adapter", "watched.adapter"}, {tree}, "pictures/sunset.png",
         "watched.adapter"},
        {"scripts/demo.sh", {"--out=here/pictures"}, {tree}, "here/pictures/sunset.png", "here/pictures/sunset.adapter"},
        {"examples/tunnel.sh", {"--out", "pictures", "--adapter=watched.adapter"}, {path}, "pictures/tunnel.png",
         "watched.adapter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.script) + " " + ::testing::PrintToString(c.options));
        TempDir caller;
        const RunResult r = run_script_in(caller.path(), c.script, c.options, c.env);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out.rfind("Wrote " + caller.file(c.png) + "\n", 0), 0u) << r.out;
        expect_picture(caller.file(c.png));
        EXPECT_TRUE(exists(caller.file(c.adapter))) << c.adapter;
        for (const char* inside : {"pictures", "here", "watched.adapter"})
            EXPECT_FALSE(exists(kSource + "/" + inside)) << inside << " was made inside the kit";
    }
}

TEST(Scripts, AMissingPackageIsNamedWithACommandThatWorksHere) {
    TempDir dir;
    const RunResult r =
        run("/bin/bash", {"-c", ". \"$0\"; require_packages mode13-no-such-package", kSource + "/scripts/require.sh"},
            "", {"MODE13_NO_INSTALL=1"});
    EXPECT_EQ(r.status, 1);
    const bool sudo_helps = geteuid() != 0 && !find_in_path("sudo").empty();
    EXPECT_EQ(r.err, std::string("Missing Debian packages: mode13-no-such-package\n") +
                         (sudo_helps ? "Install them with: sudo apt-get install mode13-no-such-package\n"
                                     : "Install them as root: apt-get install mode13-no-such-package\n"));
}

}  // namespace
