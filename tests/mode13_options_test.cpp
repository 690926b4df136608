// How the MODE13 verbs read their options: in any order with their
// operands, "--" and the arguments a verb passes on unread, with getopt's
// state fresh on every reading.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "mode13/verb/options.hpp"
#include "tests/support/names.hpp"

namespace {

using mode13::Options;

// One command line for a verb named v and what reading it must give. The expected operands,
// adapter, scale and aspect are compared only when status is kRead; in a refused row they are
// fillers.
struct ReadCase {
    const char* name;
    std::vector<std::string> args;  // behind the verb's name
    // The limit on operands handed to read. It does not bound what kPassedOn returns: the run.bat
    // row has a limit of 1 and gets six operands back, the file and the five words behind it.
    size_t most;
    Options::Rest rest;
    int status;
    std::vector<std::string> operands;  // when read
    // Null means the option was not given, which the test keeps apart from an empty value.
    const char* adapter;                // --adapter's value, when read
    unsigned scale;
    bool aspect;
    const char* says;  // standard error
};

// GoogleTest finds this by its name and prints a failing parameter through it, here as the command
// line itself, such as "MODE13 v out.png --scale 3 --aspect".
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << "MODE13 v";
    for (const std::string& a : c.args) *os << ' ' << a;
}

// Under kRefused an operand past the limit ends the reading with status 2. Under kPassedOn the
// words behind the last allowed operand come back as operands, with options among them left
// unread.
constexpr Options::Rest kRefused = Options::Rest::Refused, kPassedOn = Options::Rest::PassedOn;

// Two rows are easily misread. --adapter takes the next word whatever it looks like, so "--adapter
// --scale" leaves the scale at 1. And a "--" before the first operand is dropped, while one behind
// run.bat belongs to the batch file and is kept.
const ReadCase kCases[] = {
    {"options after the operand",
     {"out.png", "--scale", "3", "--aspect"},
     1,
     kRefused,
     Options::kRead,
     {"out.png"},
     nullptr,
     3,
     true,
     ""},
    {"values inline and apart",
     {"--scale=4", "--adapter", "a", "-"},
     1,
     kRefused,
     Options::kRead,
     {"-"},
     "a",
     4,
     false,
     ""},
    {"shortened names", {"--sc", "5", "--asp", "--adap=b", "x"}, 1, kRefused, Options::kRead, {"x"}, "b", 5, true, ""},
    {"a value that looks like an option",
     {"--adapter", "--scale"},
     1,
     kRefused,
     Options::kRead,
     {},
     "--scale",
     1,
     false,
     ""},
    {"operands behind the end of options",
     {"--", "--scale", "-"},
     2,
     kRefused,
     Options::kRead,
     {"--scale", "-"},
     nullptr,
     1,
     false,
     ""},
    {"one operand too many",
     {"x", "y"},
     1,
     kRefused,
     2,
     {},
     nullptr,
     1,
     false,
     "MODE13 v: unexpected argument \"y\"; try MODE13 v --help\n"},
    {"one operand too many behind the end",
     {"--", "x", "y"},
     1,
     kRefused,
     2,
     {},
     nullptr,
     1,
     false,
     "MODE13 v: unexpected argument \"y\"; try MODE13 v --help\n"},
    {"unknown short option",
     {"--scale", "3", "-q"},
     1,
     kRefused,
     2,
     {},
     nullptr,
     1,
     false,
     "MODE13 v: unknown option -q; try MODE13 v --help\n"},
    {"missing value",
     {"--scale"},
     1,
     kRefused,
     2,
     {},
     nullptr,
     1,
     false,
     "MODE13 v: --scale needs a value; try MODE13 v --help\n"},
    {"missing value of a shortened name",
     {"--sc"},
     1,
     kRefused,
     2,
     {},
     nullptr,
     1,
     false,
     "MODE13 v: --scale needs a value; try MODE13 v --help\n"},
    {"empty number",
     {"--scale="},
     1,
     kRefused,
     2,
     {},
     nullptr,
     1,
     false,
     "MODE13 v: --scale takes a whole number from 1 to 16, not \"\"; try MODE13 v --help\n"},
    // A batch file's arguments: everything behind FILE is its own.
    {"a batch file's arguments passed on",
     {"--adapter", "a", "run.bat", "--adapter", "b", "--help", "--", "-x"},
     1,
     kPassedOn,
     Options::kRead,
     {"run.bat", "--adapter", "b", "--help", "--", "-x"},
     "a",
     1,
     false,
     ""},
    {"a batch file behind the end of options",
     {"--", "--odd.bat", "--scale"},
     1,
     kPassedOn,
     Options::kRead,
     {"--odd.bat", "--scale"},
     nullptr,
     1,
     false,
     ""},
    {"a batch file alone", {"run.bat"}, 1, kPassedOn, Options::kRead, {"run.bat"}, nullptr, 1, false, ""},
    {"bad option before the batch file",
     {"--scale", "2", "--frob", "run.bat"},
     1,
     kPassedOn,
     2,
     {},
     nullptr,
     1,
     false,
     "MODE13 v: unknown option --frob; try MODE13 v --help\n"},
};

// The order of the rows matters: bind takes its variables in the same order, here scale, aspect
// and adapter. The 1 and 16 are the bounds that the message about a bad number repeats.
constexpr mode13::OptionRow kRows[] = {
    {"scale", mode13::OptionKind::Number, "N", 1, 16, "the scale"},
    {"aspect", mode13::OptionKind::Flag, nullptr, 0, 0, "the aspect"},
    mode13::kAdapterOption,
};
// The table of the stale reading, different from kRows so that the two readings share no option.
constexpr mode13::OptionRow kQuiet[] = {{"quiet", mode13::OptionKind::Flag, nullptr, 0, 0, "quiet"}};
std::string help() { return "help\n"; }

class Mode13Options : public ::testing::TestWithParam<ReadCase> {};

TEST_P(Mode13Options, ReadsTheArgumentsInOrder) {
    const ReadCase& c = GetParam();
    // The verb's name stands first, where getopt expects the program's name. The vector must not
    // grow once argv points into it, since moving its strings would leave those pointers dangling.
    std::vector<std::string> words{"v"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    // The list ends in a null as main's does; the count given to read leaves it out.
    argv.push_back(nullptr);

    // A reading before this one, which stopped inside its arguments, leaves
    // nothing behind.
    std::string stale[] = {"v", "-hq", "x"};
    // "-hq" packs two short options into one word, so a reading that ends at the first leaves
    // getopt in the middle of that word, its hardest state to clear.
    char* stale_argv[] = {stale[0].data(), stale[1].data(), stale[2].data(), nullptr};
    bool ignored = false;
    std::vector<char*> ignored_operands;
    testing::internal::CaptureStdout();
    Options("v", kQuiet, help).bind(ignored).read(3, stale_argv, 1, ignored_operands);
    testing::internal::GetCapturedStdout();

    // These starting values are also what the table expects for options not given: the row with
    // run.bat alone wants null, 1 and false.
    const char* adapter = nullptr;
    unsigned scale = 1;
    bool aspect = false;
    std::vector<char*> operands;
    Options options("v", kRows, help);
    options.bind(scale, aspect, adapter);
    testing::internal::CaptureStderr();
    const int status = options.read(static_cast<int>(words.size()), argv.data(), c.most, operands, c.rest);
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(status, c.status);
    EXPECT_EQ(err, c.says);
    // This compares addresses, not text, so a swap of two equal words would show too. GNU getopt
    // by itself moves operands behind the options.
    for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(argv[i], words[i].data()) << "the arguments were reordered";
    if (status != Options::kRead) return;
    EXPECT_EQ(std::vector<std::string>(operands.begin(), operands.end()), c.operands);
    // EXPECT_STREQ takes two nulls as equal and a null as different from "", so it also checks
    // that the option was absent.
    EXPECT_STREQ(adapter, c.adapter);
    EXPECT_EQ(scale, c.scale);
    EXPECT_EQ(aspect, c.aspect);
}

INSTANTIATE_TEST_SUITE_P(Cases, Mode13Options, ::testing::ValuesIn(kCases), test_support::NameOfCase());

// POSIXLY_CORRECT would stop GNU getopt at the first operand; options after
// FILE still count.
TEST(Mode13OptionsEnvironment, PosixlyCorrectChangesNothing) {
    setenv("POSIXLY_CORRECT", "1", 1);
    std::string words[] = {"png", "out.png", "--scale", "2"};
    char* argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(), nullptr};
    unsigned scale = 1;
    std::vector<char*> operands;
    // Only the scale's row is passed, which is why bind gets a single variable.
    const int status = Options("png", std::span(kRows).first(1), help).bind(scale).read(4, argv, 1, operands);
    // The variable belongs to the whole process, so it is removed before the first check that
    // could leave the test early.
    unsetenv("POSIXLY_CORRECT");
    EXPECT_EQ(status, Options::kRead);
    EXPECT_EQ(scale, 2u);
    ASSERT_EQ(operands.size(), 1u);
    EXPECT_STREQ(operands[0], "out.png");
}

}  // namespace

namespace {

// The help's usage line and option list are made from the table: values
// beside their names, the usage wrapped under the first word after the
// verb, the help in the 21st column or below a name too long for it.
TEST(Mode13OptionsHelp, MakesTheUsageLineAndTheOptionListFromTheTable) {
    // Each row shows another form: a value joined by "=", a row without help that the list leaves
    // out, a required option without brackets, and a label of its own in place of the name.
    constexpr mode13::OptionRow rows[] = {
        {"scale", mode13::OptionKind::Number, "N", 1, 16, "enlarge\nevery pixel"},
        {"colours", mode13::OptionKind::Text, "=24|256|16|none", 0, 0, "these colours"},
        {"colors", mode13::OptionKind::Text, nullptr, 0, 0, nullptr, mode13::InUsage::No},
        {"record", mode13::OptionKind::Text, "FILE", 0, 0, "the animation", mode13::InUsage::Required},
        {"plain", mode13::OptionKind::Flag, nullptr, 0, 0, "no colour", mode13::InUsage::No, "--plain, --mono"},
        mode13::kAdapterOption,
    };
    // The first line is 73 characters long, and the adapter option would make it 93, so it wraps.
    // The second line is indented by 16, the length of "usage: MODE13 v ".
    EXPECT_EQ(mode13::usage_line("usage: ", "v", rows, "FILE", "[MORE...]"),
              "usage: MODE13 v FILE [--scale N] [--colours=24|256|16|none] --record FILE\n"
              "                [--adapter ADAPTER] [MORE...]\n");
    // "  --adapter ADAPTER" takes 19 characters and still leaves two spaces before the help. The
    // colours row takes 26, so its help goes on the next line.
    EXPECT_EQ(mode13::option_list(rows),
              "  --scale N          enlarge\n"
              "                     every pixel\n"
              "  --colours=24|256|16|none\n"
              "                     these colours\n"
              "  --record FILE      the animation\n"
              "  --plain, --mono    no colour\n"
              "  --adapter ADAPTER  read this adapter file instead of the tools' one\n");
}

// Unlike the reading of options, these two helpers accept no shortened names. joined_value returns
// null when there is no "=" directly behind the name, and "" when there is one with nothing after
// it.
TEST(Mode13OptionsHelp, TellsTheAdapterOptionByItsRow) {
    EXPECT_TRUE(mode13::is_option("--adapter", mode13::kAdapterOption));
    EXPECT_FALSE(mode13::is_option("--adapt", mode13::kAdapterOption));
    EXPECT_FALSE(mode13::is_option("--adapter=x", mode13::kAdapterOption));
    EXPECT_STREQ(mode13::joined_value("--adapter=x", mode13::kAdapterOption), "x");
    EXPECT_STREQ(mode13::joined_value("--adapter=", mode13::kAdapterOption), "");
    EXPECT_EQ(mode13::joined_value("--adapter", mode13::kAdapterOption), nullptr);
    EXPECT_EQ(mode13::joined_value("--adapterx=y", mode13::kAdapterOption), nullptr);
}

}  // namespace
