// MODE13 run: batch files of random calls and control lines give on the
// host exactly what DOSBox gives with the DOS programs (display memory and
// DAC, every output file, the ERRORLEVEL after every call); the examples'
// DOS twins draw what the example scripts draw; a file with anything MODE13
// run cannot do is refused before it draws or writes anything.
#include <gtest/gtest.h>

#include <errno.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "frame/messages.hpp"
#include "platform/host/adapter.hpp"
#include "tests/support/child.hpp"
#include "tests/support/dosbox.hpp"
#include "tests/support/examples.hpp"
#include "tests/support/process.hpp"
#include "tests/support/terminal.hpp"
#include "tools/dot_plot/dot_plot.hpp"
#include "tools/ring_plot/ring_plot.hpp"

using namespace test_support;

namespace {

const std::string kSource = MODE13_SOURCE_DIR;

// The files a batch run left in `directory` and its folders, but the
// programs and batch files themselves.
std::map<std::string, std::vector<uint8_t>> files_in(const std::string& directory) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        const std::string extension = entry.path().extension();
        if (extension == ".EXE" || extension == ".BAT" || !entry.is_regular_file()) continue;
        files[std::filesystem::relative(entry.path(), directory)] = read_file(entry.path());
    }
    return files;
}

// Random batch files of the kit's calls, each followed by a ladder that
// writes its ERRORLEVEL into RC.TXT; between them the control lines that
// pictures use: labels with blanks in front and labels alike in their
// first eight letters, wildcards, names in mixed case, with "\\", "C:" or
// ".." in front and in a folder, CALLs of a batch file the batch file
// writes, and a CALLed file whose GOTO finds no label (its message shown
// in text mode, between MODE13 3 and MODE13). Without `console` every
// call's output is redirected, which keeps the picture clean; with it,
// calls, failing ones included, and ECHO write to the screen as well,
// where the text is drawn into the picture, and CLS returns to text mode.
// FOR and PAUSE stay out: DOSBox's shell has no FOR, and PAUSE would wait.
class Generator {
  public:
    explicit Generator(unsigned seed, bool console = false) : random_(seed), console_(console) {}

    std::string batch() {
        line("@ECHO OFF");
        line("MODE13");
        for (int i = 0; i < 80; ++i) step();
        line("VGASAVE END.M13 >NUL");
        // The run ends with this call's status.
        call("DOT_PLOT" + pick<std::string>({"", " 1,2", " 400,1,1", " x"}), "NUL");
        line("ECHO DONE >DONE.TXT");
        return text_;
    }

    // What the run writes to the console besides the calls' texts: the
    // messages of the GOTOs that find no label.
    const std::string& messages() const { return messages_; }

    // The files in the folder before the run, beside RUN.BAT and SUB.BAT.
    static std::vector<std::pair<std::string, std::string>> fixtures() {
        return {
            {"DATA.TXT", "data\r\n"},
            {"NODOT", "no dot\r\n"},
            {"AXB.TXT", "a x b\r\n"},
            {"ABCDE.TXT", "abcde\r\n"},
            {"SUBD/IN.TXT", "in\r\n"},
            {"MISS.BAT", "REM in text mode, where DOSBox keeps what is drawn\r\nGOTO NOWHERE\r\nDOT_PLOT 2,2,7\r\n"},
            {"HIGH.M13", high_dac_picture()}};
    }

    // An adapter file whose DAC bytes are all above 63 (FF 80 41 first),
    // which VGALOAD hands to the DAC: it keeps six bits of each.
    static std::string high_dac_picture() {
        std::vector<uint8_t> picture = initial_adapter();
        for (size_t i = 0; i < adapter::kDacSize; ++i)
            picture[adapter::kDacOffset + i] = static_cast<uint8_t>(64 + (i * 97 + 127) % 192);
        picture[adapter::kDacOffset] = 0xFF, picture[adapter::kDacOffset + 1] = 0x80,
        picture[adapter::kDacOffset + 2] = 0x41;
        return text_of(picture);
    }

    // Called with a program and its list, it runs them, SHIFTs them away
    // and runs the next pair.
    static std::string sub() {
        return "ECHO [%0] [%1] [%2] [%3] >>S.TXT\r\n"
               "%1 %2 >>S.TXT\r\n"
               "SHIFT\r\n"
               "SHIFT\r\n"
               "ECHO [%0] [%1] >>S.TXT\r\n"
               "IF \"%1\"==\"\" GOTO end\r\n"
               "%1 %2 >>S.TXT\r\n"
               ":END\r\n";
    }

  private:
    std::mt19937 random_;
    bool console_;
    std::string text_;
    std::string messages_;
    int calls_ = 0;
    int saves_ = 0;
    int labels_ = 0;

    unsigned below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random_); }
    bool chance(unsigned percent) { return below(100) < percent; }
    template <class T>
    T pick(std::initializer_list<T> choices) {
        return *(choices.begin() + below(static_cast<unsigned>(choices.size())));
    }

    void line(const std::string& text) { text_ += text + "\r\n"; }

    // A program name as one may type it.
    std::string spelled(std::string name) {
        if (chance(25))
            for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        if (chance(20)) name += pick<std::string>({".EXE", ".exe"});
        if (chance(10)) name = pick<std::string>({"C:\\", "C:", "c:\\", "\\"}) + name;  // on drive C:'s top
        return name;
    }

    std::string value(unsigned limit) {
        const unsigned kind = below(100);
        if (kind < 80) return std::to_string(below(limit + 1));
        if (kind < 88) return std::to_string(below(1000));         // often out of range
        if (kind < 93) return std::to_string(1000 + below(9000));  // a fourth digit
        if (kind < 96) return pick<std::string>({"x", "", "1a", "-1"});
        return "00" + std::to_string(below(10));
    }

    // One word when it is an argument of a CALL.
    std::string list(std::initializer_list<unsigned> limits, bool one_word = false) {
        std::string text;
        for (unsigned limit : limits) {
            if (!text.empty()) text += ',';
            text += value(limit);
        }
        if (chance(10)) text.erase(text.rfind(','));  // a value too few
        if (chance(8)) text += pick<std::string>({",9", "xyz", one_word ? "x5" : " 5", ",1,2,3,4,5,6,7,8,9"});
        if (!one_word && chance(2)) text += "," + std::string(130, '7');  // longer than a command line
        return text;
    }

    // The text between the name and the list, as DOS sees it in the tail.
    std::string gap() { return pick<std::string>({" ", " ", " ", " ", "  ", "\t", "=", "/", " ,"}); }

    // One call with its output into `out` (the screen when empty), then its
    // ladder.
    void call(const std::string& command, const std::string& out) {
        const int n = calls_++;
        const std::string redirection = out == "NUL" ? ">NUL" : (chance(50) ? ">" : ">> ") + out;
        const size_t blank = command.find(' ');
        if (out.empty())
            line((chance(20) ? "@" : "") + command);
        else if (blank != std::string::npos && chance(15))  // the redirection inside the line
            line(command.substr(0, blank) + " " + redirection + command.substr(blank));
        else
            line((chance(20) ? "@" : "") + command + " " + redirection);
        for (int level = 0; level < 9; ++level)
            line("IF ERRORLEVEL " + std::to_string(level) + " IF NOT ERRORLEVEL " + std::to_string(level + 1) +
                 " ECHO " + std::to_string(n) + " " + std::to_string(level) + " >>RC.TXT");
        line("IF ERRORLEVEL 9 ECHO " + std::to_string(n) + " 9+ >>RC.TXT");
    }

    // Names in mixed case, in a folder, with "\", "C:" or ".." in front,
    // and devices.
    void names_step() {
        const std::string n = std::to_string(saves_);
        switch (below(6)) {
            case 0:
                call(pick<std::string>({"VGASAVE subd\\p", "VGASAVE \\SUBD\\P", "vgasave C:SUBD\\p"}) + n + ".m13",
                     output_file());
                ++saves_;
                break;
            case 1:
                call(pick<std::string>({"VGALOAD Subd\\P", "VGALOAD C:\\subd\\p", "VGALOAD ..\\SUBD\\P"}) +
                         std::to_string(saves_ > 0 ? below(saves_) : 0) + ".M13",
                     output_file());
                break;
            case 2:
                call(pick<std::string>({"VGASAVE \\S", "VGASAVE C:s", "VGASAVE ..\\s", "VGASAVE c:\\S"}) + n + ".M13",
                     output_file());
                ++saves_;
                break;
            case 3:
                line("ECHO " + n +
                     pick<std::string>({" >>subd\\e.txt", " >>C:\\E.TXT", " >>..\\e.txt", " >>\\Subd\\E.txt", " >>.TXT",
                                        " >>A+B.TXT", " >>A;B.TXT", " >>\"Q.TXT\""}));
                break;
            case 4: call(tool_call(), pick<std::string>({"nul", "NUL.TXT", "Nul:", "PRN", "lpt1", "SUBD\\NUL"})); break;
            default:
                call("VGALOAD " + pick<std::string>({"DATA.TXT", "data.txt", "SUBD", "\\", "NOWHERE\\X.M13"}),
                     output_file());
                break;
        }
    }

    // A batch file written by the batch file and then CALLed: each CALL
    // runs what it holds then, also after a rewrite of the same length.
    void written_batch_step() {
        const unsigned colour = 100 + below(100);  // three digits, so that the rewrite below keeps the length
        const std::string place = "DOT_PLOT " + std::to_string(below(320)) + "," + std::to_string(below(200)) + ",";
        const std::string first = place + std::to_string(colour);
        line("ECHO " + first + (chance(50) ? ">" : ">>") + "GEN.BAT");
        if (chance(40))
            line("ECHO RINGPLOT " + std::to_string(below(320)) + "," + std::to_string(below(200)) + "," +
                 std::to_string(below(40)) + "," + std::to_string(below(256)) + ">>GEN.BAT");
        line(pick<std::string>({"CALL GEN", "call gen.bat", "CALL Gen.Bat"}));
        if (chance(50)) {
            line("ECHO " + place + std::to_string(100 + (colour - 99) % 100) + ">GEN.BAT");
            line("CALL GEN");
        }
    }

    std::string output_file() {
        std::string numbered = "O";  // built up: GCC 12 warns wrongly about "O" + std::string
        numbered += std::to_string(calls_) + ".TXT";
        if (console_ && chance(40)) return "";
        return pick<std::string>({numbered, "ALL.TXT", "NUL"});
    }

    void on_screen();

    std::string tool_call() {
        switch (below(5)) {
            case 0: return spelled("DOT_PLOT") + gap() + list({319, 199, 255});
            case 1: return spelled("RULEPLOT") + gap() + list({319, 199, 319, 199, 255});
            case 2: return spelled("RINGPLOT") + gap() + list({319, 199, 90, 255});
            case 3: return spelled("ORBSHADE") + gap() + list({319, 199, 40, 255, 9});
            default: return spelled("HUEMIXER") + gap() + list({255, 63, 63, 63});
        }
    }

    std::string companion_call() {
        const std::string saved = saves_ > 0 ? "S" + std::to_string(below(saves_)) + ".M13" : "NONE.M13";
        switch (below(8)) {
            case 0: return spelled("MODE13");
            case 1: return spelled("MODE13") + " 13";
            case 2: return spelled("VGASAVE") + " S" + std::to_string(saves_++) + ".M13";
            case 3: return spelled("VGASAVE") + pick<std::string>({"", " NUL"});
            case 4: return spelled("VGALOAD") + " " + saved;
            case 5: return spelled("VGALOAD") + " " + (chance(50) ? saved : "HIGH.M13");
            case 6: return spelled("VGALOAD") + pick<std::string>({"", " NUL", " MISSING.M13"});
            default: return spelled("VGALOAD") + " RUN.BAT";
        }
    }

    void step() {
        const unsigned kind = below(100);
        if (kind < 55) {
            call((chance(5) ? "CALL " : "") + tool_call(), output_file());
        } else if (kind < 63) {
            call(companion_call(), output_file());
        } else if (kind < 68) {
            line(pick<std::string>({"ECHO marker " + std::to_string(calls_) + "  >>E.TXT", "ECHO. >>E.TXT",
                                    "ECHO >>E.TXT", "echo.text  with  blanks >>E.TXT", "ECHO \"a>b\" >>E.TXT",
                                    "ECHO tab\tin it\t >>E.TXT", "ECHO \x82\xE1\xDB\xB1 \xC9\xCD\xBB >>E.TXT",
                                    "@ECHO OFF"}));
            if (chance(20)) {  // what ECHO says when on; the lines themselves not echoed, having an @
                line("ECHO ON");
                line("@ECHO >>E.TXT");
                line("@ECHO OFF");
            }
        } else if (console_ && kind < 70) {
            on_screen();
        } else if (kind < 72) {
            if (chance(50)) {
                // Lines that DOSBox answers with a message and goes on from.
                line(pick<std::string>({"ECHO:text", "ECHO;text", "ECHO(text", "REM:text", "@@ECHO x", "DOT_PLTO 1,1,1",
                                        "DOT_PLOT,6,6,15", "IF %X%==a ECHO y", "IF %1==NOWAIT GOTO L0",
                                        "IF ERRORLEVEL 7x ECHO y", "IF ERRORLEVEL ECHO y", "IF ==  ECHO x", "IF a==a",
                                        "IF EXIST DATA.TXT", "SET", "SET C", "SET NOPE", "ECHO /?", "ECHO /? x"}) +
                     (console_ && chance(50) ? "" : " >>E.TXT"));
            } else {
                line(pick<std::string>({"REM a remark >R" + std::to_string(calls_) + ".TXT", ":: a remark >NOT.TXT", "",
                                        "   ", "rem quiet", "@"}));
            }
        } else if (kind < 78) {
            const std::string test = pick<std::string>({"a==a",
                                                        "a==b",
                                                        "A==a",
                                                        "\"%X%\"==\"\"",
                                                        "EXIST S0.M13",
                                                        "EXIST NONE.M13",
                                                        "EXIST *.M13",
                                                        "ERRORLEVEL 3",
                                                        "errorlevel 259",
                                                        "\"%C%\"==\"%D%\"",
                                                        "EXIST data.txt",
                                                        "EXIST Subd\\in.TXT",
                                                        "EXIST \\SUBD\\IN.TXT",
                                                        "EXIST C:DATA.TXT",
                                                        "EXIST ..\\DATA.TXT",
                                                        "EXIST A*B.TXT",
                                                        "EXIST ?????.TXT",
                                                        "EXIST ????.TXT",
                                                        "EXIST DATA.*",
                                                        "EXIST NOD*.",
                                                        "EXIST NODOT.*",
                                                        "EXIST *.",
                                                        "EXIST SUBD\\*.TXT",
                                                        "EXIST subd\\I?.*",
                                                        "EXIST S?.M13",
                                                        "EXIST O*.TXT",
                                                        "EXIST *.*",
                                                        "EXIST X*.TXT",
                                                        "EXIST SUBD\\NUL",
                                                        "EXIST DATA.TXTX",
                                                        "EXIST SUBD\\P*.M13"});
            line(pick<std::string>({"IF ", "if "}) + std::string(chance(30) ? "NOT " : "") + test + " ECHO " + test +
                 " " + std::to_string(calls_) + " >>E.TXT");
        } else if (kind < 84) {
            // A forward jump over a call that must then not run, to a label
            // with blanks in front now and then, or over one that agrees
            // with it in its first eight letters.
            const std::string number = std::to_string(labels_++);
            const bool long_label = chance(30);
            const std::string label = long_label ? "LONGLABEL" + number + "B" : "L" + number;
            line("GOTO " + (chance(50) ? label : ":" + label));
            if (long_label) line(pick<std::string>({"", "  "}) + ":LONGLABEL" + number + "A");
            call(tool_call(), "SKIPPED.TXT");
            const std::string written = chance(50) ? label : "l" + label.substr(1);
            line(pick<std::string>({"", "", "  ", "\t", " \t "}) + ":" + written);
        } else if (kind < 87) {
            names_step();
        } else if (kind < 90) {
            line("SET C=" + std::to_string(below(256)));
            if (chance(50)) line("SET D=%%C%%");  // SET expands its value once more
            call("DOT_PLOT " + std::to_string(below(320)) + "," + std::to_string(below(200)) + ",%C%", output_file());
            line("ECHO [%C%] [%c%] >>E.TXT");
        } else if (kind < 92) {
            written_batch_step();
        } else if (kind < 93) {
            // In text mode the message cannot touch the picture; MODE13
            // sets the picture anew after it.
            line("MODE13 3");
            line(pick<std::string>({"CALL MISS", "call miss.bat", "CALL Miss"}));
            messages_ += "GOTO: Label NOWHERE not found.\r\n";
            line("MODE13");
        } else {
            call("CALL SUB.BAT " + spelled("DOT_PLOT") + " " + list({319, 199, 255}, true) + " " + spelled("RINGPLOT") +
                     " " + list({319, 199, 90, 255}, true),
                 output_file());
        }
    }
};

// Text for the screen: lines of ECHO, escape sequences among them, the
// lines that ECHO ON shows, and now and then CLS, which leaves mode 13h
// until the next MODE13.
void Generator::on_screen() {
    const unsigned kind = below(100);
    if (kind < 50) {
        line(pick<std::string>(
            {"ECHO marker " + std::to_string(calls_), "ECHO.", "echo  two  blanks",
             "ECHO a line longer than the forty columns of mode 13h, " + std::to_string(calls_), "ECHO tab\tin it",
             "ECHO \x82\xE1\xDB\xB1 in code page 437",
             "ECHO \x1b[3" + std::to_string(below(8)) + ";4" + std::to_string(below(8)) + "mcolours",
             "ECHO \x1b[0mnormal",
             "ECHO \x1b[" + std::to_string(below(30)) + ";" + std::to_string(below(90)) + "Hplaced\x1b[K"}));
    } else if (kind < 80) {
        line("ECHO ON");
        line(pick<std::string>({"ECHO shown behind the prompt", "REM shown", "  REM with blanks", "@ECHO no prompt"}));
        if (chance(50)) call(tool_call(), output_file());
        line(pick<std::string>({"@ECHO OFF", "ECHO OFF"}));
    } else if (kind < 90) {
        line("CLS");
        if (chance(50)) line("ECHO in text mode");
        if (chance(50)) line("VGASAVE S" + std::to_string(saves_++) + ".M13");
        line("MODE13");
    } else {
        line("ECHO to the screen >CON");
    }
}

// The status of the last call in RC.TXT, as its ladder wrote it.
int last_status(const std::string& rc) {
    std::istringstream lines(rc);
    std::string call, status, last = "-1";
    while (lines >> call >> status) last = status;
    return atoi(last.c_str());
}

void expect_run_matches_dosbox(unsigned seed, bool console) {
    SKIP_WITHOUT_DOSBOX();
    Generator generator(seed, console);
    const std::string batch = generator.batch();
    SCOPED_TRACE("RUN.BAT:\n" + batch);
    TempDir scratch;
    const std::string dos = scratch.file("c"), host = scratch.file("host");
    for (const std::string& dir : {dos, host}) {
        std::filesystem::create_directories(dir + "/SUBD");
        write_file(dir + "/RUN.BAT", bytes_of(batch));
        write_file(dir + "/SUB.BAT", bytes_of(Generator::sub()));
        for (const auto& [name, text] : Generator::fixtures()) write_file(dir + "/" + name, bytes_of(text));
    }
    ASSERT_TRUE(run_batch_in_dosbox(dos, "RUN.BAT"));
    const RunResult r = run_batch(host, {"RUN.BAT"}, scratch.file("adapter"));
    expect_only_notes_of_a_run(r.err);
    // Standard output holds the messages of the GOTOs that find no label,
    // and without the console only the empty lines of ECHO ON besides.
    std::string out = r.out;
    const std::string& messages = generator.messages();
    for (size_t at = 0;
         !messages.empty() && (at = out.find(messages.substr(0, messages.find('\n') + 1), at)) != std::string::npos;)
        out.erase(at, messages.find('\n') + 1);
    EXPECT_EQ(r.out.size() - out.size(), messages.size()) << "the messages of GOTO: " << r.out;
    if (!console) {
        EXPECT_EQ(out.find_first_not_of("\r\n"), std::string::npos) << "only the empty lines of ECHO ON: " << r.out;
    }

    const auto on_dos = files_in(dos), on_host = files_in(host);
    ASSERT_TRUE(on_dos.count("DONE.TXT")) << "the batch file did not run to its end in DOSBox";
    EXPECT_EQ(r.status, last_status(text_of(on_dos.at("RC.TXT"))));
    for (const auto& [name, bytes] : on_dos) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(on_host.count(name)) << "made in DOSBox, not by MODE13 run";
        const std::vector<uint8_t>& made = on_host.at(name);
        if (name.ends_with(".M13"))
            EXPECT_EQ(adapter_difference(bytes, made), "");
        else
            EXPECT_EQ(text_of(bytes), text_of(made));  // DOS's bytes, as DOS wrote them
    }
    for (const auto& [name, bytes] : on_host) EXPECT_TRUE(on_dos.count(name)) << name << " made by MODE13 run alone";
    EXPECT_FALSE(on_host.count("SKIPPED.TXT") || on_host.count("NOT.TXT"));
    EXPECT_EQ(adapter_difference(read_file(host + "/END.M13"), read_file(scratch.file("adapter"))), "");
}

class RunMatchesDosbox : public testing::TestWithParam<unsigned> {};

TEST_P(RunMatchesDosbox, InEveryFileAndInTheAdapter) { expect_run_matches_dosbox(GetParam(), false); }

INSTANTIATE_TEST_SUITE_P(Seeds, RunMatchesDosbox, testing::Range(1u, 11u));

// The same with console text drawn into the picture.
class RunWithConsoleMatchesDosbox : public testing::TestWithParam<unsigned> {};

TEST_P(RunWithConsoleMatchesDosbox, InEveryFileAndInTheAdapter) { expect_run_matches_dosbox(GetParam(), true); }

INSTANTIATE_TEST_SUITE_P(Seeds, RunWithConsoleMatchesDosbox, testing::Range(1u, 11u));

// The twins of the examples in build/dos/, run by MODE13 run, draw the
// example script's adapter, every byte of it, and save it.
class RunTwins : public testing::TestWithParam<std::string> {};

TEST_P(RunTwins, DrawWhatTheExampleScriptDraws) {
    SKIP_WITHOUT_DOS_BUILD();
    const std::string example = GetParam();
    std::string twin = example == "sunset" ? "DEMO" : example;
    std::transform(twin.begin(), twin.end(), twin.begin(), [](unsigned char c) { return toupper(c); });
    TempDir dir;
    std::filesystem::copy_file(dos_dir() + "/" + twin + ".BAT", dir.file(twin + ".BAT"));
    const RunResult r = run_batch(dir.path(), {"--adapter", dir.file("run.adapter"), twin + ".BAT", "NOWAIT"}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    const char* path = getenv("PATH");
    const RunResult script =
        run("/bin/bash", {kSource + "/examples/" + example + ".sh", "--out", dir.file("out")}, "",
            {"PATH=" + bin_dir() + ":" + (path ? path : "/usr/bin:/bin"), "HOME=" + dir.file("home")});
    ASSERT_EQ(script.status, 0) << script.err;
    const std::vector<uint8_t> drawn = read_file(dir.file("out/" + example + ".adapter"));
    EXPECT_EQ(adapter_difference(drawn, read_file(dir.file("run.adapter"))), "");
    EXPECT_EQ(adapter_difference(drawn, read_file(dir.file(twin + ".M13"))), "");
}

INSTANTIATE_TEST_SUITE_P(Examples, RunTwins, testing::ValuesIn(example_names()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// Lines that DOSBox answers with a message and then goes on from, measured
// in DOSBox 0.74: by default the run shows the message as DOSBox does,
// says on standard error what is wrong and runs the next line; --strict
// refuses the file before anything is drawn, where the check can tell.
TEST(RunBatch, AnswersWhatDosboxAnswersAndGoesOnUnlessStrict) {
    struct Case {
        const char* line;
        const char* shown;  // what DOSBox writes for it
        const char* err;    // the line on standard error, FILE:LINE: aside
        bool strict_refuses;
    } cases[] = {
        {"DOT_PLTO 1,1,1", "Illegal command: DOT_PLTO.\r\n", "illegal command DOT_PLTO; did you mean DOT_PLOT?", true},
        {"DOTPLT 1,1,1", "Illegal command: DOTPLT.\r\n", "illegal command DOTPLT; did you mean DOT_PLOT?", true},
        {"DTPLT 1,1,1", "Illegal command: DTPLT.\r\n", "illegal command DTPLT", true},  // three edits away
        // Two swaps of neighbours are two edits, as for MODE13's verbs.
        {"ODT_PLTO 1,1,1", "Illegal command: ODT_PLTO.\r\n", "illegal command ODT_PLTO; did you mean DOT_PLOT?", true},
        {"vgasafe.exe A.M13", "Illegal command: vgasafe.exe.\r\n", "illegal command vgasafe.exe; did you mean VGASAVE?",
         true},
        {"FORMAT C:", "Illegal command: FORMAT.\r\n", "illegal command FORMAT", true},
        {"ECHO:text", "Illegal command: ECHO:text.\r\n", "illegal command ECHO:text", true},
        {"REM:text", "Illegal command: REM:text.\r\n", "illegal command REM:text", true},
        {"@@ECHO x", "Illegal command: @ECHO.\r\n", "illegal command @ECHO", true},
        {"DOT_PLOT,6,6,15", "Illegal command: DOT_PLOT,6,6,15.\r\n", "illegal command DOT_PLOT,6,6,15", true},
        {"\xEF\xBB\xBFREM a byte order mark", "Illegal command: ∩╗┐REM.\r\n",  // its bytes in code page 437
         "illegal command \xEF\xBB\xBFREM", true},
        {"IF %1==NOWAIT GOTO END", "The syntax of the command is incorrect.\r\n", "IF without ==, ERRORLEVEL or EXIST",
         true},
        {"IF %X%==a ECHO y", "The syntax of the command is incorrect.\r\n", "IF without ==, ERRORLEVEL or EXIST",
         false},
        {"IF ==  ECHO x", "The syntax of the command is incorrect.\r\n", "IF without ==, ERRORLEVEL or EXIST", true},
        {"IF ERRORLEVEL 7x ECHO y", "IF ERRORLEVEL: Invalid number.\r\n", "IF ERRORLEVEL 7x: not a number", true},
        {"IF ERRORLEVEL ECHO y", "IF ERRORLEVEL: Missing number.\r\n", "IF ERRORLEVEL without a number", true},
        {"SET NOPE", "Environment variable NOPE not defined.\r\n\n", "SET NOPE: no such variable", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TempDir dir;
        write_file(dir.file("RUN.BAT"),
                   bytes_of(std::string("@ECHO OFF\r\nDOT_PLOT 1,0,5\r\n") + c.line + "\r\nDOT_PLOT 2,0,6\r\n"));
        RunResult r = run_batch(dir.path(), {"RUN.BAT"}, dir.file("adapter"));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.shown);
        EXPECT_EQ(r.err, std::string("RUN.BAT:3: ") + c.err + "\n");
        std::vector<uint8_t> adapter = read_file(dir.file("adapter"));
        EXPECT_EQ(adapter[adapter::kWindowOffset + 2], 6) << "the line after it did not run";

        write_file(dir.file("adapter"), initial_adapter());
        r = run_batch(dir.path(), {"--strict", "RUN.BAT"}, dir.file("adapter"));
        if (!c.strict_refuses) continue;  // computed when the line runs
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("MODE13 run: RUN.BAT:3: " + std::string(c.err) + ", which DOSBox answers with \"", 0), 0u)
            << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(read_file(dir.file("adapter")) == initial_adapter()) << "--strict drew before refusing";
    }
}

// The batch file's arguments come as UTF-8 and reach it in code page 437,
// as the page hands them over: a character code page 437 lacks is "?",
// bytes that are not UTF-8 stay as they are.
TEST(RunBatch, TakesItsArgumentsInCodePage437) {
    TempDir dir;
    write_file(dir.file("T.BAT"), bytes_of("@ECHO OFF\r\nECHO [%1] [%2] [%3] [%4]\r\nIF %1==\x8Epfel ECHO same\r\n"));
    const RunResult r = run_batch(dir.path(), {"T.BAT", "\u00C4pfel", "\u20ACuro", "\u00DF\u00BD\u2591", "\xFF\xC3"},
                                  dir.file("adapter"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[\u00C4pfel] [?uro] [\u00DF\u00BD\u2591] [\u00A0\u251C]\r\nsame\r\n");
}

// SET alone lists the variables in the order they were last set, SET NAME
// shows one, ECHO /? ECHO's help, and the first FOR says on standard error
// that DOSBox has none (which --strict refuses): DOSBox's bytes, measured.
TEST(RunBatch, ListsVariablesShowsEchosHelpAndTellsOfFor) {
    TempDir dir;
    write_file(dir.file("RUN.BAT"),
               bytes_of("@ECHO OFF\r\nSET B=2\r\nSET A=1\r\nSET B=3\r\nSET\r\nSET path\r\nECHO /?\r\n"
                        "FOR %%V IN (1 2) DO ECHO %%V\r\nFOR %%V IN (3) DO ECHO %%V\r\n"));
    RunResult r = run_batch(dir.path(), {"RUN.BAT"}, dir.file("adapter"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "PATH=Z:\\\r\nCOMSPEC=Z:\\COMMAND.COM\r\nA=1\r\nB=3\r\nPATH=Z:\\\r\n"
              "Display messages and enable/disable command echoing.\r\n\nECHO\r\n1\r\n2\r\n3\r\n");
    EXPECT_EQ(r.err, "RUN.BAT:8: FOR runs as MS-DOS runs it; DOSBox 0.74's shell has none\n");
    r = run_batch(dir.path(), {"--strict", "RUN.BAT"}, dir.file("adapter"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "MODE13 run: RUN.BAT:8: FOR, which DOSBox 0.74's shell lacks\n");
}

// What MODE13 run cannot do, found anywhere in the file or in a file it
// CALLs, is refused before the first line: one line naming the place, status
// 2, the adapter as it was and no file written by the lines before it.
TEST(RunBatch, RefusesWhatItCannotDoBeforeAnythingRuns) {
    struct Case {
        const char* last_line;  // after lines that would draw and write
        const char* sub;        // SUB.BAT, called before it, when not null
        const char* message;
    } cases[] = {
        {"COPY A.TXT B.TXT", nullptr,
         "RUN.BAT:4: COPY is not something MODE13 run can do; MODE13 run runs pictures, not a shell"},
        {"dir", nullptr, "RUN.BAT:4: DIR is not something MODE13 run can do; MODE13 run runs pictures, not a shell"},
        {"IF ERRORLEVEL 1 DEL *.*", nullptr,
         "RUN.BAT:4: DEL is not something MODE13 run can do; MODE13 run runs pictures, not a shell"},
        {"DOT_PLOT 1,1,1 | MORE", nullptr, "RUN.BAT:4: a pipe (|) is not something MODE13 run can do"},
        {"DOT_PLOT <IN.TXT", nullptr, "RUN.BAT:4: input redirection (<) is not something MODE13 run can do"},
        {"FOR %%V IN (1 2) DO FOR %%W IN (3) DO ECHO x", nullptr,
         "RUN.BAT:4: FOR inside FOR is not something MODE13 run can do"},
        {"SUB", "REM\r\n", "RUN.BAT:4: SUB without CALL is not something MODE13 run can do; write CALL SUB"},
        {"CALL SUB 5", "REM fine\r\nIF %1==5 TYPE X\r\n",
         "SUB.BAT:2: TYPE is not something MODE13 run can do; MODE13 run runs pictures, not a shell"},
        {"ECHO x >", nullptr, "RUN.BAT:4: > without a file name"},
        {"IF a==a DOT_PLOT /?", nullptr, "RUN.BAT:4: IF /? is not something MODE13 run can do"},  // IF's help
        {"CALL SUB", "@ECHO ON\r\nOTHER\r\n",
         "SUB.BAT:2: OTHER.EXE is not something MODE13 run can do; it runs only the kit's programs"},
        {"other.exe 1", nullptr,
         "RUN.BAT:4: other.exe is not something MODE13 run can do; it runs only the kit's programs"},
        {"SET =5", nullptr, "RUN.BAT:4: SET without a NAME before = is not something MODE13 run can do"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last_line);
        TempDir dir;
        std::string batch =
            std::string("MODE13\r\nDOT_PLOT 1,1,5 >DREW.TXT\r\nECHO drawn >ECHOED.TXT\r\n") + c.last_line + "\r\n";
        write_file(dir.file("RUN.BAT"), bytes_of(batch));
        if (c.sub) write_file(dir.file("SUB.BAT"), bytes_of(c.sub));
        write_file(dir.file("OTHER.EXE"), bytes_of("MZ"));  // a DOS program that is not the kit's
        std::vector<uint8_t> adapter = initial_adapter();
        adapter[adapter::kWindowOffset + 7] = 99;  // not the initial state, which MODE13 would make
        write_file(dir.file("adapter"), adapter);

        const RunResult r = run_batch(dir.path(), {"RUN.BAT"}, dir.file("adapter"));
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, std::string("MODE13 run: ") + c.message + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(read_file(dir.file("adapter")) == adapter) << "the adapter was changed";
        EXPECT_FALSE(std::filesystem::exists(dir.file("DREW.TXT")) || std::filesystem::exists(dir.file("ECHOED.TXT")));
    }
    // A refused file does not even create a missing adapter.
    TempDir dir;
    write_file(dir.file("RUN.BAT"), bytes_of("DOT_PLOT 1,1,1\r\nDIR\r\n"));
    EXPECT_EQ(run_batch(dir.path(), {"RUN.BAT"}, dir.file("adapter")).status, 2);
    EXPECT_FALSE(std::filesystem::exists(dir.file("adapter")));
}

// A command computed from an argument can be checked only when it is
// reached: then the run stops there with the same line and status 2.
TEST(RunBatch, ChecksAComputedCommandWhenItIsReached) {
    TempDir dir;
    write_file(dir.file("RUN.BAT"), bytes_of("@ECHO OFF\r\nSHIFT\r\nDOT_PLOT 3,0,9\r\n%0 1,1,1\r\nDOT_PLOT 4,0,9\r\n"));
    const RunResult good = run_batch(dir.path(), {"RUN.BAT", "ruleplot"}, dir.file("good.adapter"));
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_NE(good.out.find("zu wenige Parameter angegeben"), std::string::npos) << "RULEPLOT 1,1,1 did not run";
    EXPECT_EQ(read_file(dir.file("good.adapter"))[adapter::kWindowOffset + 4], 9);
    const RunResult bad = run_batch(dir.path(), {"RUN.BAT", "DIR"}, dir.file("adapter"));
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err,
              "MODE13 run: RUN.BAT:4: DIR is not something MODE13 run can do; MODE13 run runs pictures, not a shell\n");
    const std::vector<uint8_t> adapter = read_file(dir.file("adapter"));
    EXPECT_EQ(adapter[adapter::kWindowOffset + 3], 9) << "the line before it ran";
    EXPECT_EQ(adapter[adapter::kWindowOffset + 4], 0) << "the line after it ran";
}

// What DOSBox cannot show: FOR, PAUSE off a terminal, the arguments of the
// run, and the run's status.
TEST(RunBatch, RunsForLoopsAndPauseAndEndsWithTheErrorlevel) {
    TempDir dir;
    write_file(dir.file("A1.M13"), initial_adapter());
    write_file(dir.file("B2.M13"), initial_adapter());
    write_file(dir.file("RUN.BAT"), bytes_of("@ECHO OFF\r\n"
                                             "FOR %%X IN (10 20,30;%1) DO DOT_PLOT %%X,0,7\r\n"
                                             "FOR %%F IN (*.m13) DO ECHO [%%F] >>F.TXT\r\n"
                                             "for %%c in (DOT_PLOT HUEMIXER) do %%c >>U.TXT\r\n"
                                             "FOR %%X IN (1 2 3) DO IF %%X==2 GOTO out\r\n"
                                             "ECHO not reached >>F.TXT\r\n"
                                             ":out\r\n"
                                             "PAUSE\r\n"
                                             "REM not a help switch: a/?b\r\n"
                                             "RINGPLOT 1,2\r\n"));
    const RunResult r = run_batch(dir.path(), {"RUN.BAT", "40"}, dir.file("adapter"));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err,
              "RUN.BAT:2: FOR runs as MS-DOS runs it; DOSBox 0.74's shell has none\n"
              "RUN.BAT:10: RINGPLOT ended with ERRORLEVEL 1\n");  // the redirected ones failed unseen
    EXPECT_EQ(r.out.rfind("Press any key to continue.\r\n", 0), 0u) << r.out;
    const std::vector<uint8_t> adapter = read_file(dir.file("adapter"));
    for (unsigned x : {10u, 20u, 30u, 40u}) EXPECT_EQ(adapter[adapter::kWindowOffset + x], 7) << x;
    EXPECT_EQ(text_of(read_file(dir.file("F.TXT"))), "[A1.M13]\r\n[B2.M13]\r\n");
    const std::string usage = text_of(read_file(dir.file("U.TXT")));
    EXPECT_NE(usage.find("DOT_PLOT.exe X-Position"), std::string::npos);
    EXPECT_NE(usage.find("HUEMIXER"), std::string::npos);
    EXPECT_NE(usage.find("\xBA"), std::string::npos) << "written as DOS writes it, in code page 437";
}

}  // namespace

namespace {

// The adapter is the file the calls draw into: VGASAVE onto it leaves it
// the mapped file (later calls still land in it), and a redirection that
// would cut it stops the run instead.
TEST(RunBatch, KeepsTheAdapterItDrawsInto) {
    TempDir dir;
    write_file(dir.file("PIC.BAT"), bytes_of("VGASAVE PIC.M13 >SAVE.TXT\r\nDOT_PLOT 2,0,5\r\nVGASAVE pic.m13\r\n"
                                             "ECHO x >>PIC.M13\r\nDOT_PLOT 3,0,6\r\n"));
    const RunResult r = run_batch(dir.path(), {"--adapter", "PIC.M13", "pic"}, "");  // as DOS finds PIC.BAT
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "MODE13 run: PIC.BAT:4: cannot write PIC.M13: it is the adapter being drawn into\n");
    const std::vector<uint8_t> picture = read_file(dir.file("PIC.M13"));
    ASSERT_EQ(picture.size(), adapter::kFileSize);
    EXPECT_EQ(picture[adapter::kWindowOffset + 2], 5);
    EXPECT_EQ(picture[adapter::kWindowOffset + 3], 0);
    EXPECT_EQ(read_file(dir.file("SAVE.TXT")).size(), 0u);
}

// VGASAVE replaces its file whole as MODE13 png does: the file keeps its
// mode, a link stays and the file it names is replaced, a new file gets
// 0666 less the umask, and a read-only file is left, as DOS leaves it,
// with ERRORLEVEL 2. No temporary file is left beside it.
TEST(RunBatch, SavesOverAFileAsItWas) {
    const mode_t mask = umask(0);
    umask(mask);
    const std::vector<uint8_t> kOld{'o', 'l', 'd'};
    struct Case {
        const char* name;
        void (*prepare)(const std::string& dir, const std::vector<uint8_t>& old);
        const char* saved;  // the file that holds the picture afterwards, or the one left alone
        mode_t mode;
        int errorlevel;
    };
    const Case cases[] = {
        {"new file", [](const std::string&, const std::vector<uint8_t>&) {}, "OUT.M13", 0666 & ~mask, 0},
        {"private file",
         [](const std::string& dir, const std::vector<uint8_t>& old) {
             write_file(dir + "/OUT.M13", old);
             chmod((dir + "/OUT.M13").c_str(), 0600);
         },
         "OUT.M13", 0600, 0},
        {"link",
         [](const std::string& dir, const std::vector<uint8_t>& old) {
             write_file(dir + "/kept.m13", old);
             chmod((dir + "/kept.m13").c_str(), 0640);
             symlink("kept.m13", (dir + "/OUT.M13").c_str());
         },
         "kept.m13", 0640, 0},
        {"read-only file",
         [](const std::string& dir, const std::vector<uint8_t>& old) {
             write_file(dir + "/OUT.M13", old);
             chmod((dir + "/OUT.M13").c_str(), 0444);
         },
         "OUT.M13", 0444, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.prepare(dir.path(), kOld);
        write_file(dir.file("SAVE.BAT"), bytes_of("@ECHO OFF\r\nDOT_PLOT 1,0,5\r\nVGASAVE OUT.M13\r\n"));
        const RunResult r = run_batch(dir.path(), {"--adapter", dir.file("adapter"), "SAVE.BAT"}, "");
        EXPECT_EQ(r.status, c.errorlevel) << r.out << r.err;
        const std::vector<uint8_t> saved = read_file(dir.file(c.saved));
        EXPECT_TRUE(c.errorlevel == 0 ? saved == read_file(dir.file("adapter")) : saved == kOld);
        struct stat st;
        ASSERT_EQ(stat(dir.file(c.saved).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode, S_IFREG | c.mode);
        if (c.errorlevel != 0) {
            EXPECT_EQ(r.out, "VGASAVE: cannot create the file\r\n");
        }
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            EXPECT_EQ(entry.path().filename().string().find(".M13."), std::string::npos)
                << "a temporary file was left: " << entry.path();
    }
}

// A name that is no batch file but an endless device is refused once its
// first line is longer than any line DOSBox reads, before anything runs.
TEST(RunBatch, RefusesAnEndlessFile) {
    TempDir dir;
    const RunResult r = run_batch(dir.path(), {"/dev/zero"}, dir.file("adapter"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "MODE13 run: /dev/zero:1: a line longer than 4094 characters\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("adapter")));
}

// --adapter stands before the batch file or at the very end of the line;
// anywhere else it is one of the batch file's arguments.
TEST(RunBatch, TakesTheAdapterBeforeTheFileOrAtTheEnd) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        bool drawn;          // into PIC.M13
        const char* echoed;  // what ECHO %1 %2 wrote
    };
    const Case cases[] = {
        {{"--adapter", "PIC.M13", "PIC.BAT", "a"}, 0, true, "a\r\n"},
        {{"PIC.BAT", "a", "--adapter", "PIC.M13"}, 0, true, "a\r\n"},
        {{"PIC.BAT", "a", "--adapter=PIC.M13"}, 0, true, "a\r\n"},
        {{"PIC.BAT", "--adapter", "PIC.M13", "a"}, 0, false, "--adapter PIC.M13\r\n"},
        {{"--adapter", "PIC.M13", "PIC.BAT", "--adapter", "PIC.M13"}, 2, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        TempDir dir;
        write_file(dir.file("PIC.BAT"), bytes_of("@ECHO OFF\r\nECHO %1 %2 >OUT.TXT\r\nDOT_PLOT 1,0,7\r\n"));
        const RunResult r = run_batch(dir.path(), c.arguments, dir.file("default.adapter"));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(std::filesystem::exists(dir.file("PIC.M13")), c.drawn);
        EXPECT_EQ(std::filesystem::exists(dir.file("default.adapter")), c.status == 0 && !c.drawn);
        if (c.echoed) {
            EXPECT_EQ(read_file(dir.file("OUT.TXT")), bytes_of(c.echoed));
        }
    }
}

// A batch file that calls itself for ever ends with a message, not with
// the memory.
TEST(RunBatch, EndsACallThatNeverReturns) {
    TempDir dir;
    write_file(dir.file("LOOP.BAT"), bytes_of("DOT_PLOT 1,1,1\r\nCALL LOOP.BAT\r\n"));
    const RunResult r = run_batch(dir.path(), {"LOOP.BAT"}, dir.file("adapter"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "MODE13 run: LOOP.BAT:2: CALLs nested more than 100 deep\n");
}

// The check reads every file the run can reach, and no further: in a chain
// of files C1 to C100 that CALL the next, the last one's refused line is
// found before anything runs; a 101st file is never reached, as the run
// ends at its CALL. So also when the chain's second file is made by the
// run and checked only when the run reaches it.
TEST(RunBatch, ChecksTheFilesItCanCall) {
    struct Case {
        int files;
        bool second_made_by_the_run;
        const char* err;
        bool drawn;
    } cases[] = {
        {100, false, "C100.BAT:1: DIR is not something MODE13 run can do; MODE13 run runs pictures, not a shell",
         false},
        {101, false, "C100.BAT:2: CALLs nested more than 100 deep", true},
        {101, true, "C100.BAT:2: CALLs nested more than 100 deep", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.files) + (c.second_made_by_the_run ? ", C2 made by the run" : ""));
        TempDir dir;
        auto numbered = [](const char* text, int k) { return std::string(text).append(std::to_string(k)); };
        for (int k = 1; k < c.files; ++k)
            write_file(dir.file(numbered("C", k) + ".BAT"),
                       bytes_of(numbered("DOT_PLOT ", k) + ",0,1\r\n" + numbered("CALL C", k + 1) + "\r\n"));
        write_file(dir.file(numbered("C", c.files) + ".BAT"), bytes_of("DIR\r\n"));
        if (c.second_made_by_the_run) {
            std::filesystem::remove(dir.file("C2.BAT"));
            write_file(dir.file("C1.BAT"), bytes_of("DOT_PLOT 1,0,1\r\nECHO CALL C3>C2.BAT\r\nCALL C2\r\n"));
        }
        const RunResult r = run_batch(dir.path(), {"C1.BAT"}, dir.file("adapter"));
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, std::string("MODE13 run: ") + c.err + "\n");
        EXPECT_EQ(std::filesystem::exists(dir.file("adapter")), c.drawn);
    }
}

}  // namespace

namespace {

// Each output decides its own wrap: on the terminal the texts of all the
// calls and ECHO lines wrap as one 80-column console does, in the file the
// same usage screen goes out as the bytes are.
TEST(RunBatch, WrapsAtEightyColumnsOnTheTerminalOnly) {
    TempDir dir;
    write_file(dir.file("RUN.BAT"), bytes_of("@ECHO OFF\r\nDOT_PLOT 1,2\r\nDOT_PLOT 1,2 >F.TXT\r\nECHO done\r\n"));
    const TerminalRun run = run_on_terminal(
        ChildSetup("/bin/sh", {"-c", "cd \"$0\" && exec \"$@\"", dir.path(), bin_dir() + "/MODE13", "run", "RUN.BAT"},
                   dir.file("adapter")),
        0, 0);
    const std::string& received = run.screen;
    EXPECT_EQ(run.status, 1);  // the ERRORLEVEL of the last call

    const frame::ToolProfile& profile = dot_plot::kProfile;
    const std::string error = std::string(profile.usage_screen, frame::written_length(profile.usage_screen)) +
                              std::string(frame::kTooFewParametersMessage.bytes,
                                          frame::written_length(frame::kTooFewParametersMessage.bytes));
    std::string wrapped;
    unsigned column = 0;
    auto add = [&](const std::string& cp437) {
        for (char c : cp437) {
            wrapped += utf8_of((std::string(1, c) + "$").c_str());
            if (c == '\r' || c == '\n') {
                column = 0;
            } else if (static_cast<unsigned char>(c) >= 0x20 && ++column == 80) {
                wrapped += '\n';
                column = 0;
            }
        }
    };
    add(error);
    wrapped += '\n';  // the line ends after the message's bell on a terminal
    add("done\r\n");
    EXPECT_EQ(received, wrapped);
    EXPECT_EQ(text_of(read_file(dir.file("F.TXT"))), error);
}

// What a run writes into a file of drive C: is DOS's bytes, code page 437
// as the DOS programs and the shell write them: a usage screen and its
// message (>, then >>), ECHO's text and the SET listing with bytes beyond
// ASCII and an escape in them. Standard output, a pipe here, gets UTF-8.
TEST(RunBatch, WritesDosBytesIntoTheDrivesFiles) {
    const frame::ToolProfile& profile = ring_plot::kProfile;
    auto dos_text = [](const char* text) { return std::string(text, frame::written_length(text)); };
    struct Case {
        const char* lines;
        const char* file;  // left in the drive
        std::string expected;
    } cases[] = {
        {"RINGPLOT 1,1,1,x > E1.TXT\r\n", "E1.TXT",
         dos_text(profile.usage_screen) + dos_text(frame::kNotADigitMessage.bytes)},
        {"RINGPLOT 1,1,1,x >E1.TXT\r\nRINGPLOT 1,1,1,x >> E1.TXT\r\n", "E1.TXT",
         dos_text(profile.usage_screen) + dos_text(frame::kNotADigitMessage.bytes) + dos_text(profile.usage_screen) +
             dos_text(frame::kNotADigitMessage.bytes)},
        {"ECHO Gr\x81\xE1"
         "e \xC9\xCD\xBB \x1b[31mred>>E.TXT\r\n",
         "E.TXT",
         "Gr\x81\xE1"
         "e \xC9\xCD\xBB \x1b[31mred\r\n"},
        {"SET X=\x82t\xE9\r\nSET >S.TXT\r\nSET X >>S.TXT\r\n", "S.TXT",
         "PATH=Z:\\\r\nCOMSPEC=Z:\\COMMAND.COM\r\nX=\x82t\xE9\r\nX=\x82t\xE9\r\n"},
        {"@ECHO ON\r\n@ECHO >E.TXT\r\n", "E.TXT", "ECHO is on.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        TempDir dir;
        write_file(dir.file("RUN.BAT"), bytes_of(std::string("@ECHO OFF\r\n") + c.lines));
        const RunResult r = run_batch(dir.path(), {"RUN.BAT"}, dir.file("adapter"));
        EXPECT_EQ(text_of(read_file(dir.file(c.file))), c.expected);
        EXPECT_EQ(r.out.find_first_not_of("\r\n"), std::string::npos) << "nothing but ECHO ON's empty lines: " << r.out;
    }
    TempDir dir;
    write_file(dir.file("RUN.BAT"), bytes_of("@ECHO OFF\r\nRINGPLOT 1,1,1,x\r\n"));
    const RunResult r = run_batch(dir.path(), {"RUN.BAT"}, dir.file("adapter"));
    EXPECT_EQ(r.out, utf8_of(profile.usage_screen) + utf8_of(frame::kNotADigitMessage.bytes));
}

}  // namespace

namespace {

// PAUSE on a terminal takes one key, unechoed, and sets the terminal back;
// the interrupt key ends the run as it would anywhere else.
TEST(RunBatch, PauseTakesAKeyFromTheTerminal) {
    struct Case {
        const char* key;
        int status;
    } cases[] = {{"k", 0}, {"\x03", 128 + SIGINT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.key[0]));
        TempDir dir;
        write_file(dir.file("RUN.BAT"), bytes_of("PAUSE >NUL\r\nDOT_PLOT 1,1,4\r\n"));
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        termios before;
        tcgetattr(slave, &before);
        cfmakeraw(&before);  // the key stays a byte in the input, even the interrupt key
        tcsetattr(slave, TCSANOW, &before);
        ASSERT_EQ(write(master, c.key, 1), 1);  // waiting before the run starts
        ChildSetup setup("MODE13", {"run", dir.file("RUN.BAT")}, dir.file("adapter"));
        setup.fds = {{0, slave}};
        Child child(setup);
        EXPECT_EQ(child.wait(), c.status);
        termios after;
        tcgetattr(slave, &after);
        EXPECT_EQ(after.c_lflag, before.c_lflag) << "the terminal was not set back";
        close(slave);
        close(master);
        EXPECT_EQ(read_file(dir.file("adapter"))[adapter::kWindowOffset + 321], c.status == 0 ? 4 : 0);
    }
}

}  // namespace

namespace {

// ECHO ON or OFF in a CALLed file lasts until it returns, and the console
// shows what DOSBox's screen shows for the same files.
TEST(RunBatch, EchoComesBackWhenACalledFileReturns) {
    TempDir dir;
    write_file(dir.file("RUN.BAT"),
               bytes_of("@ECHO OFF\r\nCALL EO\r\nECHO after eo\r\nECHO ON\r\nCALL EF\r\nECHO after ef\r\n"));
    write_file(dir.file("EO.BAT"), bytes_of("ECHO ON\r\nREM in eo\r\n"));
    write_file(dir.file("EF.BAT"), bytes_of("ECHO OFF\r\nREM in ef\r\n"));
    const RunResult r = run_batch(dir.path(), {"RUN.BAT"}, dir.file("adapter"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "\r\nC:\\>REM in eo\r\n\r\nafter eo\r\n"                                             // on only inside EO
              "\r\nC:\\>CALL EF\r\n\r\nC:\\>ECHO OFF\r\nC:\\>ECHO after ef\r\nafter ef\r\n\r\n");  // on again after EF
}

}  // namespace

namespace {

// A batch file that the run writes is read and checked when it is reached:
// lines added to the running file run, and a refused line in a file made
// by the run ends it there, with the lines before it done.
TEST(RunBatch, ChecksAFileTheRunWroteWhenItIsReached) {
    TempDir dir;
    // LATER.BAT written again with as many bytes runs its new line.
    write_file(dir.file("RUN.BAT"),
               bytes_of("@ECHO OFF\r\nDOT_PLOT 1,0,5\r\nECHO DOT_PLOT 2,0,5>LATER.BAT\r\nCALL LATER\r\n"
                        "ECHO DOT_PLOT 6,0,5>LATER.BAT\r\nCALL LATER\r\n"
                        "ECHO DOT_PLOT 3,0,5>>RUN.BAT\r\n"));
    RunResult r = run_batch(dir.path(), {"RUN.BAT"}, dir.file("adapter"));
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> adapter = read_file(dir.file("adapter"));
    for (unsigned x : {1u, 2u, 3u, 6u}) EXPECT_EQ(adapter[adapter::kWindowOffset + x], 5) << x;

    write_file(dir.file("RUN.BAT"),
               bytes_of("@ECHO OFF\r\nDOT_PLOT 4,0,5\r\nECHO DIR>LATER.BAT\r\nCALL LATER\r\nDOT_PLOT 5,0,5\r\n"));
    r = run_batch(dir.path(), {"RUN.BAT"}, dir.file("adapter"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(
        r.err,
        "MODE13 run: LATER.BAT:1: DIR is not something MODE13 run can do; MODE13 run runs pictures, not a shell\n");
    adapter = read_file(dir.file("adapter"));
    EXPECT_EQ(adapter[adapter::kWindowOffset + 4], 5);
    EXPECT_EQ(adapter[adapter::kWindowOffset + 5], 0) << "the line after the refused CALL ran";
}

}  // namespace

namespace {

// What DOSBox's shell says and does for a GOTO without a label or to one
// that is missing, a CALL of a missing file and a label with blanks in
// front reached by running into it, measured with the same files: each
// writes its message and the run goes on (a missing label ends only the
// file it is in).
TEST(RunBatch, SaysWhatDosboxSaysAndGoesOn) {
    TempDir dir;
    write_file(dir.file("RUN.BAT"), bytes_of("@ECHO OFF\r\nCALL G1\r\nCALL G2\r\nCALL G3\r\nCALL\r\nCALL MISSING\r\n"
                                             "  :STRAY\r\nGOTO Nowhere\r\nECHO not reached\r\n"));
    write_file(dir.file("G1.BAT"), bytes_of("GOTO\r\nECHO after bare goto in g1\r\n"));
    write_file(dir.file("G2.BAT"), bytes_of("GOTO :EOF\r\nECHO after eof in g2\r\n"));
    write_file(dir.file("G3.BAT"), bytes_of("GOTO  lab  extra\r\nECHO not\r\n:LAB\r\nECHO at lab\r\n"));
    const RunResult r = run_batch(dir.path(), {"RUN.BAT"}, dir.file("adapter"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "G1.BAT:1: GOTO without a label\nG2.BAT:1: GOTO EOF: no such label\nRUN.BAT:6: CALL MISSING: no such "
              "batch file\n"
              "RUN.BAT:7: illegal command :STRAY (a label with blanks in front, run into)\nRUN.BAT:8: GOTO Nowhere: no "
              "such label\n");
    EXPECT_EQ(r.out,
              "No label supplied to GOTO command.\r\nafter bare goto in g1\r\nGOTO: Label EOF not found.\r\nat lab\r\n"
              "Illegal command: MISSING.\r\nIllegal command: :STRAY.\r\nGOTO: Label Nowhere not found.\r\n");
    // --strict refuses the first of them that the check can tell.
    const RunResult strict = run_batch(dir.path(), {"--strict", "RUN.BAT"}, dir.file("adapter"));
    EXPECT_EQ(strict.status, 2);
    EXPECT_EQ(strict.err,
              "MODE13 run: G1.BAT:1: GOTO without a label, which DOSBox answers with \"No label supplied to GOTO "
              "command.\"\n");
}

}  // namespace
