// What every MODE13 verb shares: --help, one clear line and a non-zero
// status for bad options and for unreadable or wrong adapters, and the
// adapter left exactly as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/host/adapter.hpp"
#include "tests/support/child.hpp"
#include "tests/support/png.hpp"
#include "tests/support/process.hpp"

using namespace test_support;

namespace {

// The adapter path given to run does not exist, so status 0 shows that help needs no adapter.
TEST(Mode13Verbs, EveryVerbHasHelp) {
    for (const char* verb : {"init", "png", "view", "show", "run", "playground"}) {
        SCOPED_TRACE(verb);
        const RunResult r = run("MODE13", {verb, "--help"}, "/nonexistent/adapter");
        EXPECT_EQ(r.status, 0);
        // rfind with position 0 can match at the start alone, so comparing it with 0 asks whether
        // the output begins with the usage line. strcmp gives 0 for init, which picks "[init]";
        // png gives "usage: MODE13 png".
        EXPECT_EQ(r.out.rfind(std::string("usage: MODE13 ") + (strcmp(verb, "init") ? verb : "[init]"), 0), 0u)
            << r.out;
        EXPECT_NE(r.out.find("Adapter: /nonexistent/adapter"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
    const RunResult top = run("MODE13", {"--help"}, "");
    EXPECT_EQ(top.status, 0);
    for (const char* verb : {"png FILE", "view", "show", "run [--adapter ADAPTER] FILE.BAT"})
        EXPECT_NE(top.out.find(std::string("MODE13 ") + verb), std::string::npos) << verb;
}

// Standard output goes to a device where writing fails for want of space, so status 1 and the
// message show that a failed write is noticed and not lost.
TEST(Mode13Verbs, HelpThatCannotBeWrittenFails) {
    TempDir dir;
    // On Linux the numbers 1 and 7 are those of /dev/full, where a write fails with ENOSPC. An
    // empty name means the node could not be made, and the test is then skipped.
    const std::string device = device_node(dir.path(), "full", 1, 7);
    if (device.empty()) GTEST_SKIP() << "making a full device of the test's own needs root";
    // Without O_CREAT a missing node is an error here and cannot become a plain file that would
    // accept the text. One descriptor serves all the runs of the loop.
    const int full = open(device.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"--help"},
                                                                                      {"init", "--help"},
                                                                                      {"png", "--help"},
                                                                                      {"view", "-h"},
                                                                                      {"show", "--help"},
                                                                                      {"load", "--help"},
                                                                                      {"palette", "--help"},
                                                                                      {"run", "--help"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        ChildSetup setup("MODE13", args, "/nonexistent/adapter");
        setup.out = Output::descriptor(full);
        Child child(setup);
        EXPECT_EQ(child.wait(), 1);
        // One argument means there is no verb, and the message starts with "MODE13: ". {"view",
        // "-h"} has two, so its message starts with "MODE13 view: ".
        const std::string says = args.size() == 1 ? "MODE13: " : "MODE13 " + args[0] + ": ";
        EXPECT_EQ(child.err(), says + "cannot write the help: No space left on device\n");
    }
    close(full);
}

// In the table below, status 2 goes with a faulty command line or a missing batch file, 9 with an
// adapter that cannot be used, and 1 with an output file that cannot be written.
struct ErrorCase {
    std::vector<std::string> args;  // "@" stands for the test's directory
    int status;
    // Searched for inside standard error, so a row may give just a part of the line. "@" is
    // replaced here too, since messages quote paths.
    const char* says;
};

// All rows share one directory and one intact adapter, which is the default unless a row passes
// --adapter. Nothing is reset between rows, so a run that left a file or altered the adapter would
// disturb the rows after it.
TEST(Mode13Verbs, BadArgumentsAndFilesGiveOneLineAndChangeNothing) {
    // Many rows sit on the edge of a rule. png's --scale accepts 1 to 16, so 0 and 17 are tried,
    // along with 99999999999999999999, which exceeds 64 bits and must not wrap round into the
    // range. --a begins both --aspect and --adapter, so it cannot be taken as short for either. A
    // second --adapter is refused even when it repeats the same path, and --help does not excuse
    // it.
    const ErrorCase cases[] = {
        {{"png"}, 2, "MODE13 png: no FILE to write the PNG into; try MODE13 png --help"},
        {{"png", "@/out.png", "--scale"}, 2, "MODE13 png: --scale needs a value; try MODE13 png --help"},
        {{"png", "@/out.png", "--scale", "0"}, 2, "--scale takes a whole number from 1 to 16, not \"0\""},
        {{"png", "@/out.png", "--scale=17"}, 2, "--scale takes a whole number from 1 to 16, not \"17\""},
        {{"png", "@/out.png", "--scale", "2x"}, 2, "not \"2x\""},
        {{"png", "@/out.png", "--scale", "99999999999999999999"}, 2, "from 1 to 16"},
        {{"png", "@/out.png", "--aspect=yes"}, 2, "MODE13 png: --aspect takes no value; try MODE13 png --help"},
        {{"png", "@/out.png", "--foo"}, 2, "MODE13 png: unknown option --foo; try MODE13 png --help"},
        {{"png", "@/out.png", "-scale"}, 2, "MODE13 png: unknown option -scale"},
        {{"png", "@/out.png", "--a=@"}, 2, "MODE13 png: option --a is ambiguous (--aspect, --adapter)"},
        {{"png", "@/out.png", "-x"}, 2, "MODE13 png: unknown option -x; try MODE13 png --help"},
        {{"png", "@/out.png", "@/other.png"}, 2, "unexpected argument \"@/other.png\""},
        {{"png", "@/out.png", "--adapter", "@/missing"}, 9, "MODE13 png: @/missing: No such file or directory"},
        {{"png", "@/out.png", "--adapter", "@/short"}, 9, "not an adapter file (100 bytes, an adapter has 66320)"},
        {{"png", "@/out.png", "--adapter", "@/wrong-magic"}, 9, "@/wrong-magic: not an adapter file (wrong magic)"},
        {{"png", "@/out.png", "--adapter", "@/version-2"}, 9, "adapter format version 2, expected 1"},
        {{"png", "@/out.png", "--adapter", "@"}, 9, "not a regular file"},
        {{"png", "@/out.png", "--adapter", "@/fifo"}, 9, "MODE13 png: @/fifo: not a regular file"},
        {{"png", ""}, 2, "MODE13 png: the FILE name is empty; try MODE13 png --help"},
        {{"png", "@/adapter"}, 2, "MODE13 png: @/adapter is the adapter itself; choose another file for the PNG"},
        {{"png", "@/no/such/dir/out.png"}, 1, "MODE13 png: @/no/such/dir/out.png: cannot create: No such file"},
        {{"png", "@"}, 1, "MODE13 png: @: cannot write: Is a directory"},
        {{"show", "--width", "0"}, 2, "MODE13 show: --width takes a whole number from 1 to 320, not \"0\""},
        {{"show", "--width", "321"}, 2, "from 1 to 320"},
        {{"show", "--colourful"}, 2, "MODE13 show: unknown option --colourful"},
        {{"show", "extra"}, 2, "MODE13 show: unexpected argument \"extra\""},
        {{"show", "--colours=24", "--plain"}, 2, "MODE13 show: --colours and --plain both choose the colours"},
        {{"show", "--colour", "--colors=16"}, 2, "MODE13 show: --colours and --colour both choose the colours"},
        {{"show", "--colours=8"}, 2, "MODE13 show: --colours takes 24, 256, 16 or none, not \"8\""},
        {{"show", "--adapter", "@/short"}, 9, "MODE13 show: @/short: not an adapter file"},
        {{"show", "--adapter", "@/fifo"}, 9, "MODE13 show: @/fifo: not a regular file"},
        {{"show", "--adapter", "@/one-byte"},
         9,
         "MODE13 show: @/one-byte: not an adapter file (1 byte, an adapter has 66320)"},
        {{"view", "--scale", "9"}, 2, "MODE13 view: --scale takes a whole number from 1 to 8, not \"9\""},
        {{"view", "--adapter"}, 2, "MODE13 view: --adapter needs a value"},
        {{"view", "--adapter", "@/missing"}, 9, "MODE13 view: @/missing: No such file or directory"},
        {{"view", "--adapter", "@/wrong-magic"}, 9, "not an adapter file (wrong magic)"},
        {{"init", "--adapter", "@/adapter", "--adapter", "@/other"},
         2,
         "MODE13 init: --adapter is given twice (\"@/adapter\" and \"@/other\"); it names one file; try MODE13 init "
         "--help"},
        {{"png", "@/out.png", "--adapter=@/adapter", "--adapter", "@/adapter"},
         2,
         "MODE13 png: --adapter is given twice"},
        {{"run", "--adapter", "@/adapter", "--adapter", "@/other", "@/short"},
         2,
         "MODE13 run: --adapter is given twice"},
        {{"show", "--help", "--adapter", "@/adapter", "--adapter", "@/other"},
         2,
         "MODE13 show: --adapter is given twice"},
        {{"run"}, 2, "MODE13 run: no batch file given; try MODE13 run --help"},
        {{"run", "--frob", "@/short"}, 2, "MODE13 run: unknown option --frob"},
        {{"run", "@/missing.bat"}, 2, "@/missing.bat: No such file or directory"},
        {{"run", "--adapter", "@/wrong-magic", "@/short"},
         9,
         "MODE13 run: @/wrong-magic: not an adapter file (wrong magic)"},
    };
    TempDir dir;
    const std::vector<uint8_t> image = random_adapter(5);
    write_file(dir.file("adapter"), image);
    // The contents do not matter here: the table expects the length, 100 against 66320, to be what
    // is reported.
    write_file(dir.file("short"), std::vector<uint8_t>(100, 0));
    write_file(dir.file("one-byte"), std::vector<uint8_t>(1, 0));
    // Copies of the good image keep its full length, so the length check passes and the one
    // altered byte decides the outcome. Here it is the first byte of the magic.
    std::vector<uint8_t> wrong = image;
    wrong[0] = 'X';
    write_file(dir.file("wrong-magic"), wrong);
    std::vector<uint8_t> version = image;
    // The format version is read from offset 8. The magic before it stays intact, so the run gets
    // far enough to report version 2 against the expected 1.
    version[8] = 2;
    write_file(dir.file("version-2"), version);
    // A FIFO with no writer: reading it must neither hang nor take it.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    const FileState before = state_of(dir.file("adapter"));

    for (const ErrorCase& c : cases) {
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(in_dir(a, dir.path()));
        SCOPED_TRACE(::testing::PrintToString(args));
        // No display: the viewer must refuse before it looks for one.
        ChildSetup setup("MODE13", args, dir.file("adapter"));
        setup.env = {"DISPLAY=", "WAYLAND_DISPLAY="};
        Child child(setup);
        // The members of a braced list are evaluated from left to right, so the wait is over
        // before the output is collected. Function arguments in parentheses would not guarantee
        // that order.
        const RunResult r{child.wait_at_most(60), child.out(), child.err()};  // a FIFO must not hold it
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(in_dir(c.says, dir.path())), std::string::npos) << r.err;
        // Exactly one newline, which the next check places at the end, means one complete line. A
        // usage text added to the message would break this.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.back(), '\n');
        struct stat out;
        EXPECT_NE(stat(dir.file("out.png").c_str(), &out), 0) << "an output file was left";
    }
    // This also covers the row that names the adapter itself as the PNG to write.
    EXPECT_TRUE(state_of(dir.file("adapter")) == before) << "the adapter was touched";
}

// A mistake in the verb or before it is named, with the nearest verb or
// the place the option belongs; nothing runs and no file is made.
TEST(Mode13Verbs, MistakesInTheVerbAreNamed) {
    // Distance to the nearest verb decides whether one is suggested. pallete is two edits from
    // palette, and x.png becomes png by losing two characters. PNG would be three edits away if
    // case counted, and three is too far for abc, so letters must compare without regard to case.
    // A row gives a status where it differs from the default 2, as for the WebP file, which is
    // well-formed usage but unreadable input.
    const struct {
        std::vector<std::string> args;
        const char* says;  // the whole of standard error
        int status = 2;
    } cases[] = {
        {{"pgn", "x.png"}, "MODE13: unknown verb \"pgn\"; did you mean png? (MODE13 help lists the verbs)\n"},
        {{"PNG", "x.png"}, "MODE13: unknown verb \"PNG\"; did you mean png? (MODE13 help lists the verbs)\n"},
        {{"veiw"}, "MODE13: unknown verb \"veiw\"; did you mean view? (MODE13 help lists the verbs)\n"},
        {{"pallete", "x.png"},
         "MODE13: unknown verb \"pallete\"; did you mean palette? (MODE13 help lists the verbs)\n"},
        {{"hlep"}, "MODE13: unknown verb \"hlep\"; did you mean help? (MODE13 help lists the verbs)\n"},
        {{"frobnicate"}, "MODE13: unknown verb \"frobnicate\"; MODE13 help lists the verbs\n"},
        {{"x.png"}, "MODE13: unknown verb \"x.png\"; did you mean png? (MODE13 help lists the verbs)\n"},
        {{"rn"}, "MODE13: unknown verb \"rn\"; did you mean run? (MODE13 help lists the verbs)\n"},
        {{"zz"}, "MODE13: unknown verb \"zz\"; MODE13 help lists the verbs\n"},
        // Three edits from run and png is too far for a word of three letters.
        {{"abc"}, "MODE13: unknown verb \"abc\"; MODE13 help lists the verbs\n"},
        {{"xyz"}, "MODE13: unknown verb \"xyz\"; MODE13 help lists the verbs\n"},
        {{"vxyz"}, "MODE13: unknown verb \"vxyz\"; MODE13 help lists the verbs\n"},  // three edits from view
        {{"pq"}, "MODE13: unknown verb \"pq\"; MODE13 help lists the verbs\n"},  // two edits, as many as its letters
        // Two edits from run and from view: the first verb of the list.
        {{"rew"}, "MODE13: unknown verb \"rew\"; did you mean run? (MODE13 help lists the verbs)\n"},
        // A swap of neighbours is one edit: ei to ie, then the s.
        {{"veiws"}, "MODE13: unknown verb \"veiws\"; did you mean view? (MODE13 help lists the verbs)\n"},
        {{"help", "shw"}, "MODE13: unknown verb \"shw\"; did you mean show? (MODE13 help lists the verbs)\n"},
        {{"help", "png", "load"},
         "MODE13 help: unexpected argument \"load\"; MODE13 help VERB shows one verb's help\n"},
        {{"-V"}, "MODE13: unknown option -V; did you mean --version?\n"},
        {{"--adapter", "@/a", "png", "@/out.png"},
         "MODE13: --adapter stands before the verb; options follow it: MODE13 png ... --adapter @/a\n"},
        {{"--adapter=@/a", "show"},
         "MODE13: --adapter=@/a stands before the verb; options follow it: MODE13 show ... --adapter=@/a\n"},
        {{"--scale", "2", "view"},
         "MODE13: --scale stands before the verb; options follow it: MODE13 view ... --scale\n"},
        {{"--frob"}, "MODE13: unknown option --frob; options follow the verb, and MODE13 help lists them\n"},
        {{"--version", "png"},
         "MODE13: --version stands before the verb; options follow it: MODE13 png ... --version\n"},
        {{"--help", "x"}, "MODE13: unexpected argument \"x\" after --help; try MODE13 help\n"},
        {{"png", "@/out.jpg"},
         "MODE13 png: @/out.jpg: MODE13 png writes PNG, not .jpg; name the file .png, or convert "
         "the PNG: MODE13 png - | convert png:- @/out.jpg\n"},
        {{"palette", "@/out.GIF"},
         "MODE13 palette: @/out.GIF: MODE13 palette writes PNG, not .GIF; name the file "
         ".png, or convert the PNG: MODE13 palette - | convert png:- @/out.GIF\n"},
        {{"load", "@/photo.webp"},
         "MODE13 load: @/photo.webp: a file in WebP format, which load does not read; convert "
         "it on the way in: convert @/photo.webp png:- | MODE13 load -\n",
         1},
        {{"run", "@/nothere.bat"}, "MODE13 run: @/nothere.bat: No such file or directory\n"},
    };
    TempDir dir;
    // A WebP's first bytes: load goes by what a file holds, not by its name.
    write_file(dir.file("photo.webp"), {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '});
    // The file a is not written by the test, so this records a missing file, and the comparison at
    // the end holds as long as no run creates it.
    const FileState before = state_of(dir.file("a"));
    // Works on its own copy of the text and replaces one "@" per turn until find reports none, as
    // for a message that names a path twice. The search starts from the beginning each time, so
    // the directory's path must not contain "@" itself.
    auto expand = [&](std::string text) {
        for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir.path());
        return text;
    };
    for (const auto& c : cases) {
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(expand(a));
        SCOPED_TRACE(::testing::PrintToString(args));
        const RunResult r = run("MODE13", args, dir.file("a"));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, expand(c.says));
    }
    EXPECT_TRUE(state_of(dir.file("a")) == before) << "an adapter was made";
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.png")) || std::filesystem::exists(dir.file("out.jpg")));
}

// help and help VERB print what --help prints, and every help names the
// adapter the verb would use and what chose it.
TEST(Mode13Verbs, HelpNamesTheAdapterInUse) {
    const RunResult top = run("MODE13", {"help"}, "/chosen/by/env");
    EXPECT_EQ(top.status, 0);
    // Both runs get the same adapter path, because the help text contains it and would differ
    // otherwise.
    EXPECT_EQ(top.out, run("MODE13", {"--help"}, "/chosen/by/env").out);
    for (const char* verb : {"init", "png", "load", "palette", "view", "show", "run"}) {
        SCOPED_TRACE(verb);
        const RunResult help = run("MODE13", {"help", verb}, "/chosen/by/env");
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out, run("MODE13", {verb, "--help"}, "/chosen/by/env").out);
        EXPECT_NE(help.out.find("\nAdapter: /chosen/by/env (chosen by MODE13_ADAPTER)\n"), std::string::npos)
            << help.out;
        // --adapter counts on either side of --help.
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {verb, "--adapter", "/given", "--help"}, {verb, "--help", "--adapter=/given"}}) {
            // The environment still names /chosen/by/env, so finding /given shows that the option
            // wins over the variable.
            const RunResult given = run("MODE13", args, "/chosen/by/env");
            EXPECT_EQ(given.status, 0) << given.err;
            EXPECT_NE(given.out.find("\nAdapter: /given (chosen by --adapter)\n"), std::string::npos) << given.out;
        }
    }
    TempDir home;
    // The empty third argument leaves the adapter unchosen, and an empty XDG_STATE_HOME counts as
    // unset, so the path falls back to .local/state under HOME. HOME is a temporary directory,
    // which keeps the user's own adapter out of the test.
    const RunResult own = run("MODE13", {"png", "--help"}, "", {"HOME=" + home.path(), "XDG_STATE_HOME="});
    EXPECT_NE(own.out.find("\nAdapter: " + home.path() + "/.local/state/mode13/adapter\n(the tools' own;"),
              std::string::npos)
        << own.out;
}

// Both png runs get the same default adapter, and the second overrides it with --adapter.
// Comparing the pixels with the bytes of the two files shows which one was read, which a status of
// 0 could not.
TEST(Mode13Verbs, ReadTheToolsAdapterUnlessToldAnother) {
    TempDir dir;
    const std::vector<uint8_t> tools = random_adapter(1), other = random_adapter(2);
    write_file(dir.file("tools.adapter"), tools);
    write_file(dir.file("other.adapter"), other);
    ASSERT_EQ(run("MODE13", {"png", dir.file("a.png")}, dir.file("tools.adapter")).status, 0);
    ASSERT_EQ(
        run("MODE13", {"png", dir.file("b.png"), "--adapter", dir.file("other.adapter")}, dir.file("tools.adapter"))
            .status,
        0);
    const DecodedPng a = decode_png(read_file(dir.file("a.png"))), b = decode_png(read_file(dir.file("b.png")));
    // The PNG holds palette indices, so its pixels can be compared directly with the adapter's
    // window, which begins at kWindowOffset. No --scale is given, so one pixel stands for one
    // byte.
    EXPECT_TRUE(std::equal(a.indices.begin(), a.indices.end(), tools.begin() + adapter::kWindowOffset));
    EXPECT_TRUE(std::equal(b.indices.begin(), b.indices.end(), other.begin() + adapter::kWindowOffset));

    // Without MODE13_ADAPTER the per-user adapter is read, and a missing one
    // is reported, not created.
    const RunResult missing = run("MODE13", {"show"}, "", {"HOME=" + dir.path(), "XDG_STATE_HOME="});
    EXPECT_EQ(missing.status, 9);
    EXPECT_EQ(missing.err, "MODE13 show: " + dir.path() +
                               "/.local/state/mode13/adapter: No such file or directory; draw something or run "
                               "MODE13 init first\n");
    // .local is the topmost directory of the missing path, so its absence shows that no part of
    // that path was made.
    struct stat st;
    EXPECT_NE(stat((dir.path() + "/.local").c_str(), &st), 0) << "a directory was created";
}

// MODE13 playground: the page from beside MODE13 (the build links the built
// page where an install puts it), opened by the first opener in PATH where
// a display is; otherwise its path and a command that serves its folder.
TEST(Mode13Verbs, PlaygroundOpensThePageOrSaysWhereItIs) {
    TempDir dir;
    const RunResult asked = run("MODE13", {"playground", "--no-browser"}, "");
    const std::string& served = asked.out;
    // Takes the first line and cuts off its 21 characters of introduction if they are there. When
    // the command prints nothing, page is empty and therefore no regular file, and the test is
    // skipped with the error text.
    const std::string page =
        served.substr(0, served.find('\n')).substr(served.rfind("The playground page: ", 0) == 0 ? 21 : 0);
    const std::string folder = page.substr(0, page.rfind('/'));
    if (!std::filesystem::is_regular_file(page)) GTEST_SKIP() << "the page was not built (" << asked.err << ")";
    EXPECT_EQ(served, "The playground page: " + page +
                          "\nOpen it in a browser, or serve its folder:\n  python3 -m http.server -d " + folder +
                          " 8000\nand open http://localhost:8000/mode13-playground.html\n");

    // Openers that write down the page they were given (with the shell's
    // builtins alone: PATH holds nothing else).
    const std::string openers = dir.file("openers");
    std::filesystem::create_directory(openers);
    for (const char* name : {"xdg-open", "sensible-browser"}) {
        // The script records its own path and its first argument in the file named by OPENED, with
        // a space between and no newline. Its interpreter has an absolute path, so it starts even
        // though PATH holds just the test's directory.
        write_file(openers + "/" + name, bytes_of("#!/bin/sh\nprintf '%s %s' \"$0\" \"$1\" > \"$OPENED\"\n"));
        chmod((openers + "/" + name).c_str(), 0755);
    }
    const std::string only_sensible = dir.file("only-sensible");
    std::filesystem::create_directory(only_sensible);
    // The target is an existing directory, so the script lands in it under its own name. Copying
    // after the chmod lets the copy keep the execute permission.
    std::filesystem::copy(openers + "/sensible-browser", only_sensible);
    struct Case {
        const char* what;
        std::vector<std::string> env;
        std::string opener;  // "" when none is to be started
    };
    const std::string opened = dir.file("opened");
    // Either display variable is enough: the first row has DISPLAY alone, the second
    // WAYLAND_DISPLAY alone. The last row has a display, but its PATH points to a directory that
    // is not created, so no opener is found.
    for (const Case& c : std::vector<Case>{
             {"xdg-open first", {"PATH=" + openers, "DISPLAY=:7", "WAYLAND_DISPLAY="}, "xdg-open"},
             {"sensible-browser when there is no xdg-open",
              {"PATH=" + only_sensible, "DISPLAY=", "WAYLAND_DISPLAY=wayland-0"},
              "sensible-browser"},
             {"no display", {"PATH=" + openers, "DISPLAY=", "WAYLAND_DISPLAY="}, ""},
             {"no opener", {"PATH=" + dir.file("none"), "DISPLAY=:7"}, ""},
         }) {
        SCOPED_TRACE(c.what);
        // A record left by an earlier row would pass for this row's own, or make a row without an
        // opener fail. remove does nothing when the file is absent.
        std::filesystem::remove(opened);
        std::vector<std::string> env = c.env;
        // The opener inherits this through MODE13, which is how the script learns where to write.
        env.push_back("OPENED=" + opened);
        const RunResult r = run("MODE13", {"playground"}, "", env);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        if (c.opener.empty()) {
            // The advice must match that of --no-browser, so its text is reused from the two
            // spaces before python3 to the end.
            EXPECT_EQ(r.out, "The playground page: " + page +
                                 "\nNo browser could be started here; open the page in one, or serve its folder:\n" +
                                 served.substr(served.find("  python3")));
            EXPECT_FALSE(std::filesystem::exists(opened));
            continue;
        }
        EXPECT_EQ(r.out, "Opening " + page + " in the browser (" + c.opener + ").\n");
        // The opener runs apart from MODE13, which does not wait for it.
        const auto written = [&] { return std::filesystem::exists(opened) ? read_text(opened) : std::string(); };
        // The shell creates the file before printf fills it, so its existence is not enough; the
        // wait ends once ".html", the end of the page's path, has arrived. 1000 tries of 10000
        // microseconds give up after about 10 seconds, and the comparison below then fails with
        // whatever was written.
        for (int tries = 0; tries < 1000 && written().find(".html") == std::string::npos; ++tries) usleep(10000);
        // The script's $0 is its full path, so this checks the directory the opener was found in
        // as well as its name.
        EXPECT_EQ(written(), (c.opener == "xdg-open" ? openers : only_sensible) + "/" + c.opener + " " + page);
    }

    // A MODE13 without the page beside it says so.
    const std::string bare = dir.file("bare/bin");
    // The page is looked for relative to the executable, under ../share, so a copy of MODE13 with
    // nothing beside it cannot find one.
    std::filesystem::create_directories(bare);
    std::filesystem::copy(bin_dir() + "/MODE13", bare);
    const RunResult missing = run(bare + "/MODE13", {"playground"}, "");
    EXPECT_EQ(missing.status, 1);
    // The message shows the path as it was put together, with "bin/.." left in, so the expected
    // text must not be normalised.
    EXPECT_EQ(missing.err, "MODE13 playground: the playground page is not installed (" + dir.path() +
                               "/bare/bin/../share/mode13-kit/playground/mode13-playground.html): it is built where "
                               "emscripten and npm are installed\n");
}

}  // namespace
