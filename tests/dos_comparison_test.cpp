// The DOS build in DOSBox against the host build: the same calls must give
// the same exit statuses, the same output bytes and the same display memory
// and DAC after every call, starting from the state that setting mode 13h
// leaves. Each test is one DOSBox session; ctest runs them side by side.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>

#include "frame/tool_profile.hpp"
#include "mode13/batch/parse.hpp"
#include "tests/support/dosbox.hpp"
#include "tests/support/process.hpp"
#include "tests/support/tools.hpp"

using namespace test_support;

namespace {

class DosComparison : public testing::Test {
  protected:
    void SetUp() override { SKIP_WITHOUT_DOS_BUILD(); }
};

// Per program, calls that reach every exit status and the edges of the
// picture: offsets that wrap into neighbouring rows, rows off the picture,
// the pair at offset 65535, lines whose start is their end, ball limits 0
// and 1, colour numbers that wrap, and tails cut short or left over.
struct Table {
    const char* program;
    std::vector<std::string> tails;
};

const Table kTables[] = {
    {"DOT_PLOT", {"",           " 1,2",         " 0,0,0",     " 319,199,255", " 320,0,1",      " 0,200,1",
                  " 0,0,256",   " 999,999,999", " 5,300,999", " 100,100,100", " 100,100,1000", " abcdefghijkl",
                  " 1,2,3xyz",  " 007,010,015", " 1,2,2559",  " 1234,5,6",    " 123x5,6",      " 1,2,3,4",
                  " 1,2,3,xyz", " 1,2,",        " 1, 2,3",    " 1,,2,3",      "  1,2,3",       " 100,100",
                  " 5,1,9"}},
    {"RULEPLOT",
     {"",
      " 1,2,3",
      " 1,2,3,4",
      " 10,20,300,150,4",
      " 0,0,3,1,7",
      " 5,0,0,0,9",
      " 0,0,0,3,1",
      " 0,0,3,3,2",
      " 0,0,2,5,3",
      " 2,1,0,0,5",
      " 0,0,4,2,6",
      " 4,2,0,0,10",
      " 319,199,0,0,6",
      " 0,199,319,0,8",
      " 50,50,50,50,9",
      " 319,199,319,199,255",
      " 320,0,0,0,1",
      " 0,200,0,0,1",
      " 0,0,320,0,1",
      " 0,0,0,200,1",
      " 0,0,0,0,256",
      " 999,999,999,999,999",
      " 0,0,0,200,256",
      " 1,2,3,4,x",
      " 100,100,100,100,1000",
      " 0,0,319,199,0"}},
    {"RINGPLOT",
     {"",
      " 1,2",
      " 160,100,1,15",
      " 160,100,100,15",
      " 319,199,255,255",
      " 0,0,255,7",
      " 0,0,2,8",
      " 160,100,0,9",
      " 1,2,3,4",
      " 10,5,30,12",
      " 300,190,40,13",
      " 0,100,120,14",
      " 319,0,3,16",
      " 320,0,0,0",
      " 0,200,0,0",
      " 0,0,256,0",
      " 0,0,0,256",
      " 999,999,999,999",
      " 0,0,256,256",
      " 1,2,3,x",
      " 1,2,3,4,5,6,7,8,9,1",
      " 1,2,3,4,5,6,7,8,9,10",
      " 1,2,3,4 and more"}},
    {"ORBSHADE",
     {"",
      " 1,2,3,4",
      " 160,100,50,200,3",
      " 80,60,5,10,4",
      " 200,150,0,10,4",
      " 100,100,1,5,1",
      " 150,90,3,0,1",
      " 60,140,4,255,255",
      " 100,100,2,77,9",
      " 240,40,20,100,0",
      " 319,199,255,255,255",
      " 320,0,0,0,0",
      " 0,200,0,0,0",
      " 0,0,256,0,0",
      " 0,0,0,256,0",
      " 0,0,0,0,256",
      " 999,999,999,999,999",
      " 0,0,0,256,256",
      " 999,1,1,1,x",
      " 100,100,100,100,1000"}},
    {"HUEMIXER",
     {"", " 1,2,3", " 0,0,0,0", " 255,63,63,63", " 300,1,2,3", " 256,10,20,30", " 999,0,0,0", " 1,64,0,0", " 1,0,64,0",
      " 1,0,0,64", " 1,99,99,99", " 1,2,3,456", " 1,100,2,3", " 1, 2,3,4", " 100,10,10,100", " 7,1,2,3,4,5",
      " 0,63,0,0"}},
};

void PrintTo(const Table& table, std::ostream* os) { *os << table.program; }

class DosTable : public DosComparison, public testing::WithParamInterface<Table> {};

TEST_P(DosTable, EveryCallDoesOnDosWhatItDoesOnTheHost) {
    SKIP_WITHOUT_DOSBOX();
    std::vector<Call> calls;
    for (const std::string& tail : GetParam().tails) calls.push_back({GetParam().program, tail});
    const std::vector<int> statuses = expect_dos_matches_host(calls);

    // The table reaches success and every error number of the program.
    std::set<int> expected;
    for (int status = 0; status <= 3 + profile_of(GetParam().program)->range_check_count; ++status)
        expected.insert(status);
    EXPECT_EQ(std::set<int>(statuses.begin(), statuses.end()), expected);
}

INSTANTIATE_TEST_SUITE_P(Programs, DosTable, testing::ValuesIn(kTables),
                         [](const testing::TestParamInfo<Table>& info) { return std::string(info.param.program); });

// Generated lists: valid ones, ones with values out of range and malformed
// ones, for all five programs, from a fixed seed per session.
class ListMaker {
  public:
    explicit ListMaker(unsigned seed) : random_(seed) {}

    Call next() {
        const tools::Tool& program = tools::kTools[below(std::size(tools::kTools))];
        const frame::ToolProfile& profile = *program.profile;
        std::vector<unsigned> values;
        for (unsigned i = 0; i < profile.parameter_count; ++i) values.push_back(valid_value(profile, i));
        const unsigned kind = below(10);
        if (kind < 2) push_out_of_range(profile, values);
        std::string list = join(profile, values);
        std::string tail = " " + list;
        if (kind >= 6) tail = malformed(profile, list);
        while (!tail.empty() && (tail.back() == ' ' || tail.back() == '\t')) tail.pop_back();
        if (tail.size() > 126) tail.resize(126);
        if (tail == " ") tail.clear();
        return {program.name, tail};
    }

  private:
    unsigned below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random_); }

    static unsigned form_maximum(const frame::ToolProfile& profile, unsigned i) {
        return profile.forms[i].form == frame::NumberForm::TwoDigit ? 99 : 999;
    }

    // The largest value the program accepts at position i.
    static unsigned limit(const frame::ToolProfile& profile, unsigned i) {
        for (unsigned k = 0; k < profile.range_check_count; ++k)
            if (profile.range_checks[k].parameter == i) return profile.range_checks[k].limit;
        return form_maximum(profile, i);
    }

    unsigned valid_value(const frame::ToolProfile& profile, unsigned i) {
        const unsigned top = limit(profile, i);
        switch (below(8)) {
            case 0: return 0;
            case 1: return top;
            default: return below(top + 1);
        }
    }

    void push_out_of_range(const frame::ToolProfile& profile, std::vector<unsigned>& values) {
        for (unsigned n = 1 + below(2); n > 0; --n) {
            const unsigned i = below(profile.parameter_count);
            const unsigned top = limit(profile, i), maximum = form_maximum(profile, i);
            if (top < maximum) values[i] = top + 1 + below(maximum - top);
        }
    }

    // Leading zeros now and then, within the form's digits.
    std::string join(const frame::ToolProfile& profile, const std::vector<unsigned>& values) {
        std::string list;
        for (unsigned i = 0; i < values.size(); ++i) {
            std::string digits = std::to_string(values[i]);
            const size_t width = profile.forms[i].form == frame::NumberForm::TwoDigit ? 2 : 3;
            if (below(4) == 0)
                while (digits.size() < width) digits.insert(digits.begin(), '0');
            list += (i ? "," : "") + digits;
        }
        return list;
    }

    char junk() {
        static const char kJunk[] = "xA.;-+/=# \t,0123456789";
        return kJunk[below(sizeof kJunk - 1)];
    }

    std::string malformed(const frame::ToolProfile& profile, std::string list) {
        const size_t at = below(static_cast<unsigned>(list.size()));
        switch (below(10)) {
            case 0: list[at] = junk(); break;
            case 1: list.insert(list.begin() + at, junk()); break;
            case 2: list.erase(at, 1); break;
            case 3: list.insert(list.begin() + at, static_cast<char>('0' + below(10))); break;
            case 4: list.resize(list.rfind(',') == std::string::npos ? 0 : list.rfind(',') + below(2)); break;
            case 5: list += std::string(",,x5;").substr(below(4)); break;
            case 6: return "  " + list;
            case 7:
                for (unsigned n = 1 + below(4); n > 0; --n) list += "," + list;
                break;
            case 8: {
                const size_t comma = list.find(',', at);
                if (comma != std::string::npos) list[comma] = below(2) ? ' ' : '.';
                break;
            }
            default: list = list.substr(0, 2 * profile.parameter_count - 1 - below(3)); break;
        }
        return " " + list;
    }

    std::mt19937 random_;
};

constexpr unsigned kGeneratedSessions = 6;
constexpr unsigned kListsPerSession = 60;

class DosGeneratedLists : public DosComparison, public testing::WithParamInterface<unsigned> {};

TEST_P(DosGeneratedLists, DoOnDosWhatTheyDoOnTheHost) {
    SKIP_WITHOUT_DOSBOX();
    ListMaker maker(20260 + GetParam());
    std::vector<Call> calls;
    for (unsigned i = 0; i < kListsPerSession; ++i) calls.push_back(maker.next());
    expect_dos_matches_host(calls);
}

INSTANTIATE_TEST_SUITE_P(Seeds, DosGeneratedLists, testing::Range(0u, kGeneratedSessions));

// The command tail MODE13 run hands a program for a batch line is the one
// DOSBox's shell hands it (TAILECHO writes out what it got): a blank put in
// front of a tail without one, then the whole cut to 126 characters.
TEST_F(DosComparison, BatchLinesHandTheTailsDosHands) {
    SKIP_WITHOUT_DOSBOX();
    std::string slashes;
    for (int i = 0; i < 60; ++i) slashes += "./";
    const std::string rests[] = {
        "/" + slashes + "ABCDEFGH.M13",
        " " + std::string(130, '1'),
        " " + std::string(125, '2'),
        "/" + std::string(130, '3'),
        "=1,2",
        "\t1,2,3",
        "   1,2,3",
        "/1,2,3",
        "",
    };
    TempDir scratch;
    const std::string drive = scratch.file("c");
    std::filesystem::create_directories(drive);
    std::string batch = "@ECHO OFF\r\n";
    for (size_t i = 0; i < std::size(rests); ++i)
        batch += "TAILECHO" + rests[i] + " >T" + std::to_string(i) + ".TXT\r\n";
    write_file(drive + "/RUN.BAT", bytes_of(batch));
    ASSERT_TRUE(run_batch_in_dosbox(drive, "RUN.BAT"));
    for (size_t i = 0; i < std::size(rests); ++i) {
        SCOPED_TRACE(rests[i]);
        const std::string tail = batch::command_tail(batch::split_command("TAILECHO" + rests[i]).rest);
        char length[8];
        snprintf(length, sizeof length, "%03zu:", tail.size());
        EXPECT_EQ(read_text(drive + "/T" + std::to_string(i) + ".TXT"), length + tail);
    }
}

// Every DOS program of the kit is meant to fit a 4 KiB budget on a DOS
// disk; in the tools the usage screen is most of it, so a few bytes of new
// code can tip one over.
TEST_F(DosComparison, EveryProgramFitsInFourKiB) {
    for (const std::string& name : dos_programs())
        EXPECT_LE(std::filesystem::file_size(dos_dir() + "/" + name + ".EXE"), 4096u) << name;
}

}  // namespace
