// The guide's "add a tool" steps, guarded: every tool that the build makes
// (add_tool in tools/CMakeLists.txt) is a program of MODE13 run, which runs
// it as the program itself runs, and is named in every list of the
// programs: run's help, the README's table, MODE13's man page, the page's
// editor, the examples' shell library and the tests' own list.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "mode13/batch/parse.hpp"
#include "tests/support/process.hpp"
#include "tests/support/tools.hpp"

using namespace test_support;

namespace {

const std::string kSource = MODE13_SOURCE_DIR;

std::vector<std::string> built_tools() {
    std::vector<std::string> tools;
    std::istringstream list(MODE13_BUILT_TOOLS);
    for (std::string name; std::getline(list, name, ',');) tools.push_back(name);
    return tools;
}

// The part of `text` from `from` to `to`, both included; "" when either is
// missing.
std::string between(const std::string& text, const std::string& from, const std::string& to) {
    const size_t begin = text.find(from);
    const size_t end = begin == std::string::npos ? begin : text.find(to, begin);
    return end == std::string::npos ? "" : text.substr(begin, end + to.size() - begin);
}

bool names(const std::string& text, const std::string& program) {
    return std::regex_search(text, std::regex("\\b" + program + "\\b"));
}

TEST(AddATool, EveryBuiltToolIsNamedInEveryListOfThePrograms) {
    const std::vector<std::string> tools = built_tools();
    ASSERT_GE(tools.size(), 5u) << MODE13_BUILT_TOOLS;
    const RunResult help = run("MODE13", {"run", "--help"}, "");
    ASSERT_EQ(help.status, 0);
    const std::string run_help = between(help.out, "and the programs", "VGASAVE");
    const std::string man = between(read_text(kSource + "/man/MODE13.1"), "and the programs", "VGASAVE");
    const std::string see_also = between(read_text(kSource + "/man/MODE13.1"), ".Sh SEE ALSO", ".Xr mode13-adapter");
    const std::string readme = read_text(kSource + "/README.md");
    // The page's editor colours and explains the programs the module's table
    // names (through mode13_program_name): no list of its own.
    const std::string editor = read_text(kSource + "/web/page/editor.js");
    std::vector<std::string> example_loops;
    std::istringstream lib(read_text(kSource + "/examples/lib.sh"));
    for (std::string line; std::getline(lib, line);)
        if (line.find("for program in ") != std::string::npos) example_loops.push_back(line);
    ASSERT_EQ(example_loops.size(), 2u) << "the examples' shell library names the programs in two loops";
    for (const std::string& tool : tools) {
        SCOPED_TRACE(tool);
        const std::optional<batch::Program> program = batch::program_of(tool);
        ASSERT_TRUE(program.has_value()) << "not a program of MODE13 run (mode13/batch/parse.cpp)";
        EXPECT_EQ(batch::program_name(*program), tool);
        EXPECT_NE(profile_of(tool), nullptr) << "not in tools::kTools (cmake/Programs.cmake)";
        EXPECT_TRUE(names(run_help, tool)) << "not in MODE13 run --help (mode13/batch/run_verb.cpp)";
        EXPECT_NE(readme.find("| `" + tool + "` |"), std::string::npos) << "not in the README's table";
        EXPECT_TRUE(names(man, tool)) << "not in man/MODE13.1's programs of run";
        EXPECT_NE(see_also.find(".Xr " + tool + " 1"), std::string::npos) << "not in man/MODE13.1's SEE ALSO";
        EXPECT_TRUE(std::filesystem::exists(kSource + "/man/" + tool + ".1")) << "no man page of its own";
        EXPECT_FALSE(names(editor, tool)) << "web/page/editor.js names the program by hand";
        for (const std::string& loop : example_loops)
            EXPECT_TRUE(names(loop, tool)) << "not in examples/lib.sh: " << loop;
    }
}

// Each tool called from a batch file does what the program does: its usage
// screen and message, its status, for a call without arguments and one out
// of range.
TEST(AddATool, MODE13RunCallsEveryBuiltToolAsTheProgramRuns) {
    for (const std::string& tool : built_tools())
        for (const std::string tail : {"", " 999,999,999,999,999"}) {
            SCOPED_TRACE(tool + tail);
            TempDir dir;
            write_file(dir.file("RUN.BAT"), bytes_of("@ECHO OFF\r\n" + tool + tail + "\r\n"));
            const RunResult alone = tail.empty() ? run(tool, {}, dir.file("alone.adapter"))
                                                 : run(tool, {tail.substr(1)}, dir.file("alone.adapter"));
            const RunResult called = run("MODE13", {"run", dir.file("RUN.BAT")}, dir.file("run.adapter"));
            EXPECT_NE(alone.status, 0);
            EXPECT_EQ(called.status, alone.status);
            EXPECT_EQ(called.out, alone.out);
        }
}

}  // namespace
