// The kit's scripts as a user calls them from a directory of their own:
// relative paths are the caller's, an absolute build folder is found, and a
// missing package is named with a command that can work here.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/dosbox.hpp"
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
        {"scripts/demo.sh",
         {"--out", "pictures", "--adapter", "watched.adapter"},
         {tree},
         "pictures/sunset.png",
         "watched.adapter"},
        {"scripts/demo.sh",
         {"--out=here/pictures"},
         {tree},
         "here/pictures/sunset.png",
         "here/pictures/sunset.adapter"},
        {"examples/tunnel.sh",
         {"--out", "pictures", "--adapter=watched.adapter"},
         {path},
         "pictures/tunnel.png",
         "watched.adapter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.script) + " " + ::testing::PrintToString(c.options));
        TempDir caller;
        const RunResult r = run_script_in(caller.path(), c.script, c.options, c.env);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out.rfind("Wrote " + caller.file(c.png) + "\n", 0), 0u) << r.out;
        if (std::string(c.script) == "scripts/demo.sh") {  // the demo's own build, by its real path
            EXPECT_NE(r.out.find(": '" + std::string(MODE13_BUILD_TREE) + "/bin/MODE13' "), std::string::npos) << r.out;
        }
        expect_picture(caller.file(c.png));
        EXPECT_TRUE(exists(caller.file(c.adapter))) << c.adapter;
        for (const char* inside : {"pictures", "here", "watched.adapter"})
            EXPECT_FALSE(exists(kSource + "/" + inside)) << inside << " was made inside the kit";
    }
}

// All that is missing is named in one round: the needed packages, then the
// optional ones with what is left out without them, and one command for
// all; only a missing needed package stops the command.
TEST(Scripts, MissingPackagesAreNamedInOneRoundWithACommandThatWorksHere) {
    const bool sudo_helps = geteuid() != 0 && !find_in_path("sudo").empty();
    const std::string install =
        sudo_helps ? "Install them with: sudo apt-get install " : "Install them as root: apt-get install ";
    struct Case {
        const char* arguments;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"mode13-no-such-package", 1,
         "Missing Debian packages: mode13-no-such-package\n" + install + "mode13-no-such-package\n"},
        {"bash mode13-no-such-package --optional 'the window' mode13-no-window bash --optional 'the DOS tests' "
         "mode13-no-dosbox",
         1,
         "Missing Debian packages: mode13-no-such-package\n"
         "Missing optional Debian packages, for the window and the DOS tests: mode13-no-window mode13-no-dosbox\n" +
             install + "mode13-no-such-package mode13-no-window mode13-no-dosbox\n"},
        {"bash --optional 'the window' mode13-no-window --optional 'the DOS tests' bash", 0,
         "Missing optional Debian packages, for the window: mode13-no-window\n" + install +
             "mode13-no-window\nGoing on without the window.\n"},
        {"bash --optional 'the window' bash", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const RunResult r =
            run("/bin/bash",
                {"-c", std::string(". \"$0\"; require_packages ") + c.arguments, kSource + "/scripts/require.sh"}, "",
                {"MODE13_NO_INSTALL=1"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.message);
    }
}

// The last line of the demo (and of every example) is a command that works
// as printed: MODE13 by its real path and the adapter's path quoted, even
// with a quote in it; the window's command only where MODE13 has the
// window. (The example with the build's programs on PATH, as the demo runs
// it, without building the tree again beside the other tests.)
TEST(Scripts, TheDemosLastLineIsACommandThatWorksAsPrinted) {
    TempDir caller;
    const std::string out = caller.file("it's here");
    const RunResult r =
        run_script_in(caller.path(), "examples/sunset.sh", {"--out", out}, {"PATH=" + bin_dir() + ":/usr/bin:/bin"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
    const RunResult help = run("MODE13", {"view", "--help"}, "");
    const bool has_window = help.out.find("\nNot built in") == std::string::npos;
    const std::string lead = has_window ? "Watch the adapter live: " : "See the adapter in the terminal: ";
    ASSERT_EQ(last.rfind(lead, 0), 0u) << last;
    // The words as a shell reads them: MODE13, the verb, --adapter, the file.
    const RunResult words = run("/bin/bash",
                                {"-c", "eval \"set -- $1\" && printf '%s\\n' \"$@\"", "bash",
                                 last.substr(lead.size(), last.size() - lead.size() - 1)},
                                "");
    ASSERT_EQ(words.status, 0) << words.err;
    EXPECT_EQ(words.out,
              bin_dir() + "/MODE13\n" + (has_window ? "view" : "show") + "\n--adapter\n" + out + "/sunset.adapter\n");
    // And the printed MODE13 reads that adapter.
    const RunResult shown =
        run("/bin/bash",
            {"-c", "png=$2 && eval \"set -- $1\" && exec \"$1\" png \"$png\" --aspect --adapter \"$4\"", "bash",
             last.substr(lead.size(), last.size() - lead.size() - 1), caller.file("again.png")},
            "");
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_TRUE(read_file(caller.file("again.png")) == read_file(out + "/sunset.png"));
}

// The test command's summary names what was left out, one line each: the
// parts that configure and the page's build left out, then every skipped
// test with the reason it gave, googletest's and a script's alike, as the
// installed ctest writes them into its results.
TEST(Scripts, TheSummaryNamesEachPartAndSkippedTestLeftOutWithItsReason) {
    TempDir dir;
    const std::string project = dir.file("project"), build = dir.file("build");
    std::filesystem::create_directories(project);
    const auto write_text = [](const std::string& path, const std::string& text) {
        write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
    };
    write_text(project + "/gtest_skip.sh",
               "printf '[ RUN      ] Suite.Skips\\nx_test.cpp:12: Skipped\\ndosbox is not installed\\n"
               "(the Debian package dosbox)\\n[  SKIPPED ] Suite.Skips (0 ms)\\n[  SKIPPED ] 1 test\\n'\n");
    // A test that passes a script's reason on.
    write_text(project + "/passed_on.sh",
               "printf 'x_test.cpp:30: Skipped\\nSKIP: the page was left out: no network\\n\\n[  SKIPPED ] "
               "Suite.PassesOn\\n'\n");
    write_text(project + "/script_skip.sh", "echo \"SKIP: chromium is missing: <a> & \\\"b\\\" 'c'\"; exit 77\n");
    write_text(
        project + "/CMakeLists.txt",
        "cmake_minimum_required(VERSION 3.22)\nproject(summary NONE)\nenable_testing()\n"
        "add_test(NAME Suite.Passes COMMAND sh -c \"echo Skipped\")\n"
        "add_test(NAME Suite.Fails COMMAND sh -c \"echo 'SKIP: not this'; exit 1\")\n"
        "add_test(NAME Suite.Skips COMMAND sh ${CMAKE_SOURCE_DIR}/gtest_skip.sh)\n"
        "add_test(NAME Suite.PassesOn COMMAND sh ${CMAKE_SOURCE_DIR}/passed_on.sh)\n"
        "set_tests_properties(Suite.Skips Suite.PassesOn PROPERTIES SKIP_REGULAR_EXPRESSION \"\\\\[  SKIPPED \\\\]\")\n"
        "add_test(NAME web_playground COMMAND sh ${CMAKE_SOURCE_DIR}/script_skip.sh)\n"
        "set_tests_properties(web_playground PROPERTIES SKIP_RETURN_CODE 77)\n");
    ASSERT_EQ(run(MODE13_CMAKE_COMMAND, {"-S", project, "-B", build}, "").status, 0);
    const std::string ctest = (std::filesystem::path(MODE13_CMAKE_COMMAND).parent_path() / "ctest").string();
    EXPECT_EQ(run(ctest, {"--test-dir", build, "--output-junit", "test-results.xml"}, "").status, 8);
    std::filesystem::create_directories(build + "/web");
    write_text(build + "/web/left-out.txt",
               "npm cannot reach its registry (EAI_AGAIN); build again with the network\n");
    const std::string skipped =
        "Skipped, 3 tests:\n"
        "  Suite.Skips: dosbox is not installed (the Debian package dosbox)\n"
        "  Suite.PassesOn: the page was left out: no network\n"
        "  web_playground: chromium is missing: <a> & \"b\" 'c'\n";
    struct Case {
        const char* configure_left_out;  // build/left-out.txt
        std::string summary;
    };
    const Case cases[] = {
        {"",
         "Left out of this build:\n"
         "  the playground page: npm cannot reach its registry (EAI_AGAIN); build again with the network\n" +
             skipped},
        // The page left out by configure is named once, as configure says.
        {"the DOS programs: MODE13_DOS is OFF\nthe playground page: MODE13_WEB is OFF\n",
         "Left out of this build:\n  the DOS programs: MODE13_DOS is OFF\n  the playground page: MODE13_WEB is OFF\n" +
             skipped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configure_left_out);
        write_text(build + "/left-out.txt", c.configure_left_out);
        const RunResult r = run("/bin/bash", {kSource + "/scripts/left-out.sh", build}, "");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.summary);
    }
    // Nothing left out, nothing said.
    std::filesystem::remove(build + "/web/left-out.txt");
    std::filesystem::remove(build + "/test-results.xml");
    write_text(build + "/left-out.txt", "");
    EXPECT_EQ(run("/bin/bash", {kSource + "/scripts/left-out.sh", build}, "").out, "");
}

// Where DOSBox cannot be found on the PATH, every DOS test skips, saying
// why, and none fails: this test program's own DOS tests, run with a PATH
// that leads nowhere.
TEST(TestCommand, SkipsEveryDosTestWithItsReasonWhereDosboxIsMissing) {
    TempDir nowhere;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const RunResult r =
        run(self, {std::string("--gtest_filter=") + MODE13_DOS_TEST_FILTER}, "", {"PATH=" + nowhere.path()});
    // What it said, with googletest's mark of a skip spelt otherwise: in this
    // test's own output ctest would take it for this test's skip.
    std::string said = r.out + r.err;
    for (size_t at = said.find("[  SKIPPED ]"); at != std::string::npos; at = said.find("[  SKIPPED ]", at))
        said.replace(at, 12, "[ skipped ]");
    EXPECT_EQ(r.status, 0) << said;
    EXPECT_EQ(r.out.find("[  FAILED  ]"), std::string::npos) << said;
    const std::string reason =
        dos_dir().empty() ? why_no_dos_build() : "dosbox is not installed (the Debian package dosbox)";
    for (size_t at = r.out.find(": Skipped\n"); at != std::string::npos; at = r.out.find(": Skipped\n", at + 1)) {
        const size_t from = at + 10;
        EXPECT_EQ(r.out.substr(from, r.out.find('\n', from) - from), reason);
    }
    EXPECT_NE(r.out.find("[  SKIPPED ] Programs/DosTable."), std::string::npos) << said;
}

}  // namespace
