// The README's figures and commands that can be checked against the kit
// itself: the sizes of the DOS programs and the ranges of the options.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/dosbox.hpp"
#include "tests/support/process.hpp"

using namespace test_support;

namespace {

std::string readme() {
    std::ifstream in(std::string(MODE13_SOURCE_DIR) + "/README.md");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Readme, NamesTheSizesOfTheDosPrograms) {
    if (dos_dir().empty()) GTEST_SKIP() << "the compiler cannot target 16-bit real mode, so there is no DOS build";
    const std::string text = readme();
    const std::regex row(R"(\| `([A-Z0-9_]+\.EXE)` \| ([0-9]+) \|)");
    size_t rows = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), row), end; it != end; ++it, ++rows) {
        const std::string name = (*it)[1];
        SCOPED_TRACE(name);
        struct stat st;
        ASSERT_EQ(stat((dos_dir() + "/" + name).c_str(), &st), 0) << "the README names a program that is not built";
        EXPECT_EQ(std::to_string(st.st_size), (*it)[2].str());
    }
    EXPECT_EQ(rows, 8u) << "the five tools, MODE13.EXE, VGASAVE.EXE and VGALOAD.EXE";
}

// Each verb's option range as its help gives it, "(LOW to HIGH)", stands in
// the README's paragraph of that verb as "`OPTION N` (LOW to HIGH".
TEST(Readme, GivesTheRangesOfTheOptionsAsTheHelpDoes) {
    const std::string text = readme();
    const struct {
        const char* verb;
        const char* option;
    } options[] = {{"png", "--scale"}, {"view", "--scale"}, {"show", "--width"}};
    for (const auto& o : options) {
        SCOPED_TRACE(std::string(o.verb) + " " + o.option);
        const RunResult help = run("MODE13", {o.verb, "--help"}, "");
        std::smatch range;
        const std::regex in_help(std::string("\n  ") + o.option + R"( [A-Z]+ [^\n]*\(([0-9]+ to [0-9]+)\))");
        ASSERT_TRUE(std::regex_search(help.out, range, in_help)) << help.out;
        const size_t start = text.find(std::string("- **`MODE13 ") + o.verb);
        ASSERT_NE(start, std::string::npos) << "no paragraph of " << o.verb;
        const size_t end = text.find("\n- **", start + 1);
        const std::string paragraph = text.substr(start, end - start);
        EXPECT_NE(paragraph.find(std::string("`") + o.option + " N` (" + range[1].str()), std::string::npos)
            << range[1] << " not in:\n"
            << paragraph;
    }
}

}  // namespace
