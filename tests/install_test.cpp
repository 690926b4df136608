// Installing the kit: what cmake --install puts where, the man pages under
// mandoc's and man's checks and against the tools' own limits and
// messages, the bash completion of MODE13 driven as bash drives it,
// MODE13 --version, and the first command's build without GoogleTest and
// without the libraries of MODE13's helpers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "adapter/format.hpp"
#include "tests/support/dosbox.hpp"
#include "tests/support/png.hpp"
#include "tests/support/process.hpp"
#include "tests/support/tools.hpp"

using namespace test_support;

namespace {

const std::string kSource = MODE13_SOURCE_DIR;
const std::string kBuild = MODE13_BUILD_TREE;
const std::string kCmake = MODE13_CMAKE_COMMAND;

std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) names.insert(entry.path().filename());
    return names;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::set<std::string> kit_programs() {
    std::set<std::string> programs{"MODE13"};
    for (const tools::Tool& tool : tools::kTools) programs.insert(tool.name);
    return programs;
}

// The man pages in the sources: "DOT_PLOT.1", ..., "mode13-adapter.5".
std::set<std::string> manual_pages() {
    std::set<std::string> pages;
    for (const std::string& name : names_in(kSource + "/man"))
        if (name.size() > 2 && name[name.size() - 2] == '.') pages.insert(name);
    return pages;
}

// A locale in which man and mandoc read UTF-8 pages without a word.
const std::vector<std::string> kManEnvironment = {"LC_ALL=C.UTF-8", "MANWIDTH=80", "MANPAGER=cat", "PAGER=cat"};

TEST(Install, PutsTheProgramsManPagesCompletionAndDocumentsInPlace) {
    TempDir dir;
    const std::string prefix = dir.file("prefix");
    const RunResult install = run(kCmake, {"--install", kBuild, "--prefix", prefix}, "");
    ASSERT_EQ(install.status, 0) << install.out << install.err;

    // bin holds the kit's programs and nothing else: no tests, no benchmark.
    EXPECT_EQ(names_in(prefix + "/bin"), kit_programs());
    for (const std::string& program : kit_programs())
        EXPECT_EQ(access((prefix + "/bin/" + program).c_str(), X_OK), 0) << program;

    std::set<std::string> section_1, section_5;
    for (const std::string& page : manual_pages()) (page.back() == '1' ? section_1 : section_5).insert(page);
    std::set<std::string> expected_1{"MODE13.1"};
    for (const tools::Tool& tool : tools::kTools) expected_1.insert(std::string(tool.name) + ".1");
    EXPECT_EQ(section_1, expected_1);
    EXPECT_EQ(section_5, std::set<std::string>{"mode13-adapter.5"});
    // The pages are installed compressed, as man reads them and Debian
    // wants them.
    const auto compressed = [](const std::set<std::string>& pages) {
        std::set<std::string> names;
        for (const std::string& page : pages) names.insert(page + ".gz");
        return names;
    };
    EXPECT_EQ(names_in(prefix + "/share/man/man1"), compressed(section_1));
    EXPECT_EQ(names_in(prefix + "/share/man/man5"), compressed(section_5));
    for (const std::string& page : manual_pages()) {
        const RunResult unpacked =
            run("/bin/sh",
                {"-c", "exec gzip -dc \"$1\"", "sh", prefix + "/share/man/man" + page.back() + "/" + page + ".gz"}, "");
        EXPECT_EQ(unpacked.status, 0) << page << unpacked.err;
        EXPECT_EQ(unpacked.out, read_text(kSource + "/man/" + page)) << page;
    }

    EXPECT_EQ(read_text(prefix + "/share/bash-completion/completions/MODE13"),
              read_text(kSource + "/completion/MODE13"));
    EXPECT_EQ(read_text(prefix + "/share/zsh/vendor-completions/_MODE13"), read_text(kSource + "/completion/_MODE13"));
    EXPECT_EQ(read_text(prefix + "/share/fish/vendor_completions.d/MODE13.fish"),
              read_text(kSource + "/completion/MODE13.fish"));

    const std::string doc = prefix + "/share/doc/mode13-kit";
    EXPECT_EQ(read_text(doc + "/README.md"), read_text(kSource + "/README.md"));
    EXPECT_EQ(read_text(doc + "/LICENSE"), read_text(kSource + "/LICENSE"));
    EXPECT_EQ(names_in(doc + "/examples"), names_in(kSource + "/examples"));
    // The examples are run with bash; the library they source is not run.
    for (const std::string& name : names_in(doc + "/examples")) {
        struct stat st;
        ASSERT_EQ(stat((doc + "/examples/" + name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 07777, name == "lib.sh" ? 0644u : 0755u) << name;
    }
    // The pictures that the README shows.
    for (const std::string& picture : names_in(kSource + "/docs"))
        EXPECT_TRUE(read_file(doc + "/docs/" + picture) == read_file(kSource + "/docs/" + picture)) << picture;
    const std::string readme = read_text(doc + "/README.md");
    const std::regex picture_reference(R"(\]\((docs/[^)]+)\))");
    for (std::sregex_iterator it(readme.begin(), readme.end(), picture_reference), end; it != end; ++it)
        EXPECT_TRUE(std::filesystem::exists(doc + "/" + (*it)[1].str())) << (*it)[1];

    // man finds the installed pages by the programs' names.
    const std::string man = find_in_path("man");
    if (!man.empty()) {
        std::vector<std::string> env = kManEnvironment;
        env.push_back("MANPATH=" + prefix + "/share/man");
        const RunResult shown = run(man, {"ORBSHADE"}, "", env);
        EXPECT_EQ(shown.status, 0) << shown.err;
        EXPECT_NE(shown.out.find("ORBSHADE(1)"), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find("draw a shaded ball of rings"), std::string::npos) << shown.out;
    }

    // The installed example draws the picture of the README with the
    // installed programs alone; its own folder is not the user's to write,
    // so the picture goes into demo-output/ of the current directory.
    std::filesystem::create_directory(dir.file("work"));
    const RunResult sunset =
        run("/bin/sh", {"-c", "cd \"$1\" && exec bash \"$2\"", "sh", dir.file("work"), doc + "/examples/sunset.sh"}, "",
            {"PATH=" + prefix + "/bin:/usr/bin:/bin", "HOME=" + dir.file("home"), "XDG_STATE_HOME="});
    ASSERT_EQ(sunset.status, 0) << sunset.out << sunset.err;
    EXPECT_TRUE(read_file(dir.file("work/demo-output/sunset.png")) == read_file(kSource + "/docs/sunset.png"));

    // Its usage names it where it is installed; run from a folder the user
    // cannot write (here one under a plain file), it says to pass --out.
    const RunResult help = run("/bin/bash", {doc + "/examples/sunset.sh", "--help"}, "");
    EXPECT_EQ(help.out.rfind("usage: bash " + doc + "/examples/sunset.sh [--out DIR]", 0), 0u) << help.out;
    write_file(dir.file("plain"), {});
    const RunResult unwritable = run("/bin/bash", {doc + "/examples/sunset.sh", "--out", dir.file("plain/out")}, "",
                                     {"PATH=" + prefix + "/bin:/usr/bin:/bin", "HOME=" + dir.file("home")});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("pass --out DIR, a folder you may write\nusage: bash " + doc + "/examples/sunset.sh"),
              std::string::npos)
        << unwritable.err;

    // Without the programs on PATH the installed example says to install
    // the kit, not to run a build script that is not installed. (PATH holds
    // only what the example runs before it looks for the programs, as the
    // kit may be installed on this machine.)
    const std::string tools = dir.file("tools");
    std::filesystem::create_directory(tools);
    for (const char* tool : {"dirname", "basename"})
        std::filesystem::create_symlink(find_in_path(tool), tools + "/" + tool);
    const RunResult unfound =
        run("/bin/bash",
            {"-c", "cd \"$1\" && exec /bin/bash \"$2\"", "bash", dir.file("work"), doc + "/examples/sunset.sh"}, "",
            {"PATH=" + tools, "HOME=" + dir.file("home"), "XDG_STATE_HOME="});
    EXPECT_EQ(unfound.status, 1);
    EXPECT_EQ(unfound.err.find("scripts/"), std::string::npos) << unfound.err;
    EXPECT_NE(unfound.err.find("not found; install the MODE13 kit"), std::string::npos) << unfound.err;
}

// The playground page, where the build made it: installed where MODE13
// playground finds it, under the same prefix as MODE13.
TEST(Install, PutsThePlaygroundPageWhereMODE13PlaygroundFindsIt) {
    const std::string built = kBuild + "/web/mode13-playground.html";
    if (!std::filesystem::exists(built)) GTEST_SKIP() << "the page was not built here";
    TempDir dir;
    const std::string prefix = dir.file("prefix");
    const RunResult install = run(kCmake, {"--install", kBuild, "--prefix", prefix}, "");
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    const std::string page = prefix + "/share/mode13-kit/playground/mode13-playground.html";
    EXPECT_TRUE(read_file(page) == read_file(built));
    const RunResult where = run(prefix + "/bin/MODE13", {"playground", "--no-browser"}, "");
    EXPECT_EQ(where.status, 0) << where.err;
    EXPECT_EQ(where.out.substr(0, where.out.find('\n')), "The playground page: " + page);
}

TEST(Install, MODE13TellsTheKitsVersion) {
    const RunResult r = run("MODE13", {"--version"}, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("MODE13 kit ") + MODE13_KIT_VERSION + "\n");
    EXPECT_EQ(r.err, "");
}

// mandoc -T lint says nothing but that it cannot look up the kit's own
// pages, which it searches among the installed ones (or, where the kit is
// installed, that mandoc's own index of them is outdated: installing
// updates man's); man --warnings says nothing at all.
TEST(ManPages, PassMandocLintAndManWarnings) {
    const std::string mandoc = find_in_path("mandoc"), man = find_in_path("man");
    if (mandoc.empty() && man.empty())
        GTEST_SKIP() << "neither mandoc nor man is installed (Debian packages mandoc, man-db)";
    const std::regex own_reference(R"(STYLE: referenced manual not found: Xr ([A-Za-z0-9_-]+) ([15])|)"
                                   R"(outdated mandoc.db lacks ([A-Za-z0-9_-]+)\(([15])\) entry)");
    for (const std::string& page : manual_pages()) {
        SCOPED_TRACE(page);
        const std::string path = kSource + "/man/" + page;
        if (!mandoc.empty()) {
            const RunResult lint = run(mandoc, {"-T", "lint", path}, "", kManEnvironment);
            for (const std::string& line : lines_of(lint.out + lint.err)) {
                std::smatch match;
                const bool to_own_page = std::regex_search(line, match, own_reference) &&
                                         (manual_pages().count(match[1].str() + "." + match[2].str()) ||
                                          manual_pages().count(match[3].str() + "." + match[4].str()));
                EXPECT_TRUE(to_own_page) << line;
            }
        }
        if (!man.empty()) {
            const RunResult shown = run(man, {"--warnings", "-l", path}, "", kManEnvironment);
            EXPECT_EQ(shown.status, 0);
            EXPECT_EQ(shown.err, "");
            EXPECT_GT(shown.out.size(), 1000u);
        }
    }
}

// A tool's range message as its page quotes it: the text between the
// leading blanks and " = Fehler !".
std::string quoted_message(const char* cp437_message) {
    std::string text = utf8_of(cp437_message);
    text.erase(0, text.find_first_not_of(' '));
    return text.substr(0, text.find(" = Fehler !"));
}

TEST(ManPages, StateEachToolsLimitsAndMessagesAsTheToolHasThem) {
    for (const tools::Tool& tool : tools::kTools) {
        SCOPED_TRACE(tool.name);
        const std::string page = read_text(kSource + "/man/" + tool.name + ".1");
        for (const char* section :
             {"NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "FILES", "EXIT STATUS", "EXAMPLES", "SEE ALSO"})
            EXPECT_NE(page.find(std::string(".Sh ") + section + "\n"), std::string::npos) << section;
        for (const char* variable : {"MODE13_ADAPTER", "XDG_STATE_HOME"})
            EXPECT_NE(page.find(".It Ev " + std::string(variable)), std::string::npos) << variable;

        const frame::ToolProfile& profile = *tool.profile;
        EXPECT_NE(page.find("fewer than " + std::to_string(profile.shortest_tail) +
                            " characters end with status 1, more\nthan " + std::to_string(profile.longest_tail) +
                            " with status 2"),
                  std::string::npos);
        for (unsigned i = 0; i < profile.range_check_count; ++i) {
            const frame::RangeCheck& check = profile.range_checks[i];
            const std::string entry = ".It " + std::to_string(4 + i) + "\n";
            const size_t at = page.find(entry);
            ASSERT_NE(at, std::string::npos) << entry;
            const std::string item =
                page.substr(at + entry.size(), page.find(".It", at + entry.size()) - at - entry.size());
            EXPECT_NE(item.find("is above " + std::to_string(check.limit) + "\n"), std::string::npos) << item;
            EXPECT_NE(item.find(".Pq Dq \"" + quoted_message(check.message) + "\""), std::string::npos) << item;
        }
        for (unsigned status = 4 + profile.range_check_count; status < 9; ++status)  // 9: the adapter, on the host
            EXPECT_EQ(page.find(".It " + std::to_string(status) + "\n"), std::string::npos)
                << "status " << status << ", which the tool does not have";
    }
}

// The verbs that MODE13 --help lists: the word behind "MODE13" in each
// usage line, without brackets, where it is one.
std::set<std::string> verbs_of_usage() {
    const RunResult help = run("MODE13", {"--help"}, "");
    std::set<std::string> verbs;
    const std::regex usage_line(R"(^(?:usage:)? +MODE13 \[?([a-z]+)\]?)");
    for (const std::string& line : lines_of(help.out)) {
        std::smatch match;
        if (std::regex_search(line, match, usage_line)) verbs.insert(match[1]);
    }
    return verbs;
}

// The options in the usage lines of `MODE13 VERB --help` (those before its
// first empty line), and --help.
std::set<std::string> options_of_help(const std::string& verb) {
    const RunResult help = run("MODE13", {verb, "--help"}, "");
    std::set<std::string> options{"--help"};
    const std::regex option(R"(--[a-z-]+)");
    for (const std::string& line : lines_of(help.out)) {
        if (line.empty()) break;
        for (std::sregex_iterator it(line.begin(), line.end(), option), end; it != end; ++it) options.insert(it->str());
    }
    return options;
}

// What the completion offers for `words` (the last one being completed), in
// `dir`, as bash calls the function that the completion file registers.
std::set<std::string> completions(const std::vector<std::string>& words, const std::string& dir) {
    const std::string script =
        "cd \"$1\" && source \"$2\" && shift 2 || exit 3\n"
        "registered=($(complete -p MODE13)) || exit 4\n"
        "for ((i = 0; i < ${#registered[@]}; i++)); do [ \"${registered[i]}\" = -F ] && function=${registered[i + 1]}; "
        "done\n"
        "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMP_LINE=\"$*\"; COMP_POINT=${#COMP_LINE}\n"
        "\"$function\" MODE13 \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    std::vector<std::string> args{"-c", script, "bash", dir, kSource + "/completion/MODE13"};
    args.insert(args.end(), words.begin(), words.end());
    const RunResult r = run("/bin/bash", args, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::set<std::string> offered;
    for (const std::string& line : lines_of(r.out))
        if (!line.empty()) offered.insert(line);
    return offered;
}

std::set<std::string> starting_with(const std::set<std::string>& all, const std::string& start) {
    std::set<std::string> some;
    for (const std::string& s : all)
        if (s.rfind(start, 0) == 0) some.insert(s);
    return some;
}

TEST(Completion, OffersTheVerbsThatMODE13HasAndThatItsPageDocuments) {
    const std::set<std::string> verbs = verbs_of_usage();
    ASSERT_TRUE(verbs.count("png") && verbs.count("init")) << "cannot read the verbs from MODE13 --help";
    TempDir dir;
    // Without a verb MODE13 is init, with init's options.
    std::set<std::string> first_words = verbs;
    for (const std::string& option : options_of_help("init")) first_words.insert(option);
    first_words.insert("--version");
    EXPECT_EQ(completions({"MODE13", ""}, dir.path()), first_words);
    EXPECT_EQ(completions({"MODE13", "p"}, dir.path()), starting_with(verbs, "p"));  // png, and palette where it is

    // MODE13(1) has a synopsis line for every verb.
    const std::string page = read_text(kSource + "/man/MODE13.1");
    const size_t synopsis = page.find(".Sh SYNOPSIS"), description = page.find(".Sh DESCRIPTION");
    std::set<std::string> documented;
    const std::regex verb_macro(R"(\bCm ([a-z]+))");
    const std::string lines = page.substr(synopsis, description - synopsis);
    for (std::sregex_iterator it(lines.begin(), lines.end(), verb_macro), end; it != end; ++it)
        documented.insert((*it)[1]);
    EXPECT_EQ(documented, verbs);
}

TEST(Completion, OffersEachVerbsOptionsAsItsHelpListsThem) {
    TempDir dir;
    for (const std::string& verb : verbs_of_usage()) {
        SCOPED_TRACE(verb);
        const std::set<std::string> options = options_of_help(verb);
        EXPECT_EQ(completions({"MODE13", verb, "--"}, dir.path()), options);
        EXPECT_EQ(completions({"MODE13", verb, "--a"}, dir.path()), starting_with(options, "--a"));
    }
}

// What zsh's or fish's completion of MODE13 offers for `words` (the last
// one being completed). zsh's is registered by compinit from its #compdef
// line and called as compsys calls it, with compadd and _files answering
// as they would; fish completes the line itself. Empty with `missing` set
// when the shell is not installed.
std::set<std::string> other_shell_completions(const std::string& shell, const std::vector<std::string>& words,
                                              bool& missing) {
    const std::string program = find_in_path(shell);
    missing = program.empty();
    if (missing) return {};
    std::vector<std::string> args;
    if (shell == "zsh") {
        const std::string script =
            "fpath=(\"$1\"/completion $fpath); autoload -U compinit && compinit -u -D || exit 3\n"
            "[[ ${_comps[MODE13]} == _MODE13 ]] || { print -u2 'compinit did not register _MODE13'; exit 4 }\n"
            "compadd() { local p=; while [[ $1 != -- ]]; do [[ $1 == -P ]] && { p=$2; shift }; shift; done; shift\n"
            "  local w; for w; do [[ $p$w == ${PREFIX}* ]] && print -r -- $p$w; done }\n"
            "_files() { print -r -- '<files>' }\n"
            "shift; words=(\"$@\"); CURRENT=$#; PREFIX=${words[-1]}; _MODE13\n";
        args = {"-f", "-c", script, "zsh", kSource};
        args.insert(args.end(), words.begin(), words.end());
    } else {
        std::string line;
        for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
        args = {"--no-config", "-c", "source $argv[1]; and complete -C $argv[2]", kSource + "/completion/MODE13.fish",
                line};
    }
    const RunResult r = run(program, args, "", {"HOME=/nonexistent"});
    EXPECT_LT(r.status, shell == "zsh" ? 3 : 1) << r.err;  // zsh: a function's last test may leave 1
    EXPECT_EQ(r.err, "");
    std::set<std::string> offered;
    for (const std::string& line : lines_of(r.out))
        if (!line.empty()) offered.insert(line.substr(0, line.find('\t')));
    return offered;
}

// zsh's and fish's completions, beside bash's, offer the verbs of MODE13
// and each verb's options as its help lists them, and the values of those
// that have them.
TEST(Completion, ZshAndFishOfferTheVerbsAndOptionsAsBashDoes) {
    const std::set<std::string> verbs = verbs_of_usage();
    std::set<std::string> first_words = verbs;
    for (const std::string& option : options_of_help("init")) first_words.insert(option);
    first_words.insert("--version");
    std::vector<std::string> skipped;
    for (const std::string shell : {"zsh", "fish"}) {
        SCOPED_TRACE(shell);
        bool missing = false;
        const std::set<std::string> first = other_shell_completions(shell, {"MODE13", ""}, missing);
        if (missing) {
            skipped.push_back(shell);
            continue;
        }
        // fish offers options only for a word that begins with "-".
        EXPECT_EQ(first, shell == "fish" ? verbs : first_words);
        EXPECT_EQ(other_shell_completions(shell, {"MODE13", "--"}, missing), starting_with(first_words, "--"));
        EXPECT_EQ(other_shell_completions(shell, {"MODE13", "p"}, missing), starting_with(verbs, "p"));
        for (const std::string& verb : verbs) {
            SCOPED_TRACE(verb);
            EXPECT_EQ(other_shell_completions(shell, {"MODE13", verb, "--"}, missing), options_of_help(verb));
        }
        const std::set<std::string> eight{"1", "2", "3", "4", "5", "6", "7", "8"};
        EXPECT_EQ(other_shell_completions(shell, {"MODE13", "view", "--scale", ""}, missing), eight);
        EXPECT_EQ(other_shell_completions(shell, {"MODE13", "show", "--colours", ""}, missing),
                  (std::set<std::string>{"16", "24", "256", "none"}));
    }
    if (!skipped.empty())
        GTEST_SKIP() << "not installed: " << ::testing::PrintToString(skipped) << " (Debian packages zsh, fish)";
}

TEST(Completion, OffersFileNamesWhereAFileIsTakenAndValuesWhereAnOptionHasThem) {
    TempDir dir;
    write_file(dir.file("sunset.adapter"), {});
    write_file(dir.file("sky.png"), {});
    write_file(dir.file("SEA.PNG"), {});
    write_file(dir.file("DRAW.BAT"), {});
    write_file(dir.file("spiral.bat"), {});
    std::filesystem::create_directory(dir.file("pictures"));
    const std::set<std::string> all{"DRAW.BAT", "SEA.PNG", "pictures", "sky.png", "spiral.bat", "sunset.adapter"};
    const std::set<std::string> scales{"1", "2", "3", "4", "5", "6", "7", "8"};
    std::set<std::string> png_scales = scales;
    for (const char* more : {"9", "10", "11", "12", "13", "14", "15", "16"}) png_scales.insert(more);
    struct Case {
        std::vector<std::string> words;
        std::set<std::string> offered;
    };
    const Case cases[] = {
        {{"MODE13", "png", ""}, all},
        {{"MODE13", "png", "s"}, {"sky.png", "spiral.bat", "sunset.adapter"}},
        {{"MODE13", "png", "out.png", "--adapter", "su"}, {"sunset.adapter"}},
        {{"MODE13", "show", "--adapter", "=", "su"}, {"sunset.adapter"}},  // --adapter=su, split at "=" by bash
        {{"MODE13", "view", "--adapter", ""}, all},
        {{"MODE13", "--adapter", "su"}, {"sunset.adapter"}},  // init, without its name
        {{"MODE13", "load", ""}, {"SEA.PNG", "pictures", "sky.png"}},
        {{"MODE13", "load", "s"}, {"sky.png"}},
        {{"MODE13", "run", ""}, {"DRAW.BAT", "pictures", "spiral.bat"}},
        {{"MODE13", "run", "--adapter", "s"}, {"sky.png", "spiral.bat", "sunset.adapter"}},
        {{"MODE13", "help", "p"}, {"palette", "pixel", "playground", "png"}},
        {{"MODE13", "png", "--scale", ""}, png_scales},
        {{"MODE13", "view", "--scale", ""}, scales},
        {{"MODE13", "view", "--scale", "=", "3"}, {"3"}},
        {{"MODE13", "show", "--width", "8"}, {"80"}},
        {{"MODE13", "show", "--colours", ""}, {"24", "256", "16", "none"}},
        {{"MODE13", "show", "--colours", "=", "2"}, {"24", "256"}},
        {{"MODE13", "nonsense", ""}, {}},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& word : c.words) line += word + " ";
        SCOPED_TRACE(line);
        EXPECT_EQ(completions(c.words, dir.path()), c.offered);
    }
}

// bash-completion loads the completion of MODE13 from a prefix install
// when XDG_DATA_DIRS names the prefix's share/, as the README says, and
// not without.
TEST(Completion, BashCompletionFindsAPrefixInstallThroughXdgDataDirs) {
    const std::string loader = "/usr/share/bash-completion/bash_completion";
    if (!std::filesystem::exists(loader))
        GTEST_SKIP() << "bash-completion is not installed (Debian package bash-completion)";
    TempDir dir;
    const std::string prefix = dir.file("prefix");
    const RunResult install = run(kCmake, {"--install", kBuild, "--prefix", prefix}, "");
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    const std::string script = ". \"$1\" && __load_completion MODE13 && complete -p MODE13";
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "with XDG_DATA_DIRS" : "without");
        std::vector<std::string> env{"HOME=" + dir.file("home"), "XDG_DATA_HOME=", "BASH_COMPLETION_USER_DIR="};
        env.push_back(named ? "XDG_DATA_DIRS=" + prefix + "/share:/usr/local/share:/usr/share" : "XDG_DATA_DIRS=");
        const RunResult r = run("/bin/bash", {"-c", script, "bash", loader}, "", env);
        EXPECT_EQ(r.status == 0 && r.out.find("complete -F ") == 0 && r.out.find(" MODE13\n") != std::string::npos,
                  named || std::filesystem::exists("/usr/share/bash-completion/completions/MODE13") ||
                      std::filesystem::exists("/usr/local/share/bash-completion/completions/MODE13"))
            << r.out << r.err;
    }
}

// The README's first command needs no GoogleTest: a fresh build without it,
// with this build's compilers, makes the host programs and, where the
// compiler can, the DOS ones, and leaves the tests out.
TEST(FirstCommand, BuildsTheProgramsWithoutGoogleTestAndWithoutTests) {
    TempDir dir;
    const std::string build = dir.file("build");
    const RunResult configure =
        run(kCmake,
            {"-S", kSource, "-B", build, "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
             "-DCMAKE_C_COMPILER=" MODE13_C_COMPILER, "-DCMAKE_CXX_COMPILER=" MODE13_CXX_COMPILER},
            "");
    ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
    const RunResult made = run(kCmake, {"--build", build, "--target", "programs", "-j2"}, "");
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    EXPECT_EQ(names_in(build + "/bin"), kit_programs());
    EXPECT_FALSE(std::filesystem::exists(build + "/tests/unit_tests"));
    const bool dos_build = configure.out.find("DOS build: the programs go to") != std::string::npos;
    EXPECT_NE(dos_build, configure.out.find("-- Left out: the DOS programs: ") != std::string::npos) << configure.out;
    // As this build, unless this one left the DOS programs out on purpose.
    if (why_no_dos_build().find("MODE13_DOS is OFF") == std::string::npos) {
        EXPECT_EQ(dos_build, !dos_dir().empty()) << configure.out;
    }
    if (dos_build) {
        for (const tools::Tool& tool : tools::kTools)
            EXPECT_TRUE(std::filesystem::exists(build + "/dos/" + tool.name + ".EXE")) << tool.name;
    }
}

// The tools and MODE13 init, run and show need none of the libraries that
// the other verbs load: a build without libspng, libimagequant, stb, SDL2,
// zlib and giflib
// makes them without a word of warning, and each verb left out says which
// package would bring it.
TEST(FirstCommand, BuildsTheToolsAndMODE13WithoutTheHelpersLibraries) {
    TempDir dir;
    const std::string build = dir.file("build");
    const RunResult configure =
        run(kCmake,
            {"-S", kSource, "-B", build, "-DCMAKE_DISABLE_FIND_PACKAGE_SPNG=ON",
             "-DCMAKE_DISABLE_FIND_PACKAGE_IMAGEQUANT=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_STB=ON",
             "-DCMAKE_DISABLE_FIND_PACKAGE_SDL2=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON",
             "-DCMAKE_DISABLE_FIND_PACKAGE_GIF=ON", "-DCMAKE_C_COMPILER=" MODE13_C_COMPILER,
             "-DCMAKE_CXX_COMPILER=" MODE13_CXX_COMPILER},
            "");
    ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
    EXPECT_EQ(configure.err, "");  // cmake's warnings go there
    const RunResult made = run(kCmake, {"--build", build, "--target", "programs", "-j2"}, "");
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    EXPECT_EQ((made.out + made.err).find("warning"), std::string::npos) << made.out << made.err;
    EXPECT_EQ(names_in(build + "/bin"), kit_programs());
    EXPECT_EQ(names_in(build + "/libexec/mode13-kit"), std::set<std::string>{});

    const std::string mode13 = build + "/bin/MODE13", adapter = dir.file("work/picture.adapter");
    std::filesystem::create_directory(dir.file("work"));
    const std::string draw = "DOT_PLOT 2,1,7\r\n";
    write_file(dir.file("work/DRAW.BAT"), {draw.begin(), draw.end()});
    ASSERT_EQ(run(mode13, {"init"}, adapter).status, 0);
    const RunResult batch =
        run("/bin/sh", {"-c", "cd \"$0\" && exec \"$@\"", dir.file("work"), mode13, "run", "DRAW.BAT"}, adapter);
    EXPECT_EQ(batch.status, 0) << batch.out << batch.err;
    std::vector<uint8_t> drawn = initial_adapter();
    drawn[adapter::kWindowOffset + adapter::kVisibleWidth + 2] = 7;
    EXPECT_TRUE(read_file(adapter) == drawn);
    EXPECT_EQ(run(mode13, {"show", "--plain"}, adapter).status, 0);

    struct LeftOut {
        std::vector<std::string> args;
        const char* what;  // as the line names it
        const char* packages;
    };
    const LeftOut verbs[] = {
        {{"png", dir.file("out.png")}, "png", "the Debian package libspng-dev"},
        {{"palette", dir.file("out.png")}, "palette", "the Debian package libspng-dev"},
        {{"load", dir.file("photo.png")},
         "load",
         "the Debian packages libspng-dev, libimagequant-dev, libstb-dev and zlib1g-dev"},
        {{"view"}, "view", "the Debian packages libspng-dev and libsdl2-dev"},
        {{"run", "--record", dir.file("out.png"), dir.file("work/DRAW.BAT")},
         "run --record",
         "the Debian package zlib1g-dev"},
    };
    for (const LeftOut& verb : verbs) {
        SCOPED_TRACE(verb.what);
        const RunResult r = run(mode13, verb.args, adapter);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(std::string("MODE13 ") + verb.what + ": left out of this build; install " +
                                  verb.packages + " and build again",
                              0),
                  0u)
            << r.err;
    }
    EXPECT_TRUE(read_file(adapter) == drawn);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.png")));
}

// The options that leave a part out on purpose: each part says so in one
// line when configuring and in build/left-out.txt (which the test command
// prints), nothing of it is built, and the window's verb says how to have it.
TEST(FirstCommand, OptionsLeaveOutTheDosProgramsTheWindowAndThePageSayingSo) {
    TempDir dir;
    const std::string build = dir.file("build");
    const RunResult configure =
        run(kCmake,
            {"-S", kSource, "-B", build, "-DMODE13_DOS=OFF", "-DMODE13_WINDOW=OFF", "-DMODE13_WEB=OFF",
             "-DCMAKE_C_COMPILER=" MODE13_C_COMPILER, "-DCMAKE_CXX_COMPILER=" MODE13_CXX_COMPILER},
            "");
    ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
    EXPECT_EQ(configure.err, "");
    const std::string left_out =
        "the DOS programs: MODE13_DOS is OFF\n"
        "the helper mode13-view: configure with -DMODE13_WINDOW=ON and build again\n"
        "the playground page: MODE13_WEB is OFF\n";
    const std::vector<uint8_t> listed = read_file(build + "/left-out.txt");
    EXPECT_EQ(std::string(listed.begin(), listed.end()), left_out);
    std::istringstream lines(left_out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_NE(configure.out.find("-- Left out: " + line + "\n"), std::string::npos) << line << "\n"
                                                                                        << configure.out;
    const RunResult made = run(kCmake, {"--build", build, "--target", "programs", "-j2"}, "");
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    EXPECT_EQ(names_in(build + "/bin"), kit_programs());
    EXPECT_EQ(names_in(build + "/libexec/mode13-kit"),
              (std::set<std::string>{"mode13-load", "mode13-png", "mode13-record"}));
    EXPECT_FALSE(std::filesystem::exists(build + "/dos"));
    EXPECT_FALSE(std::filesystem::exists(build + "/web"));
    ASSERT_EQ(run(build + "/bin/MODE13", {"init"}, dir.file("picture.adapter")).status, 0);
    const RunResult view = run(build + "/bin/MODE13", {"view"}, dir.file("picture.adapter"));
    EXPECT_EQ(view.status, 1);
    EXPECT_EQ(
        view.err.rfind("MODE13 view: left out of this build; configure with -DMODE13_WINDOW=ON and build again", 0), 0u)
        << view.err;
}

}  // namespace
