// How MODE13 run takes a batch line apart: the expansion, the redirection,
// the command and its tail, and the interpreter's own commands. The
// expected values are what DOSBox's shell does with the same text (seen
// with a DOS program that writes out its command tail).
#include <gtest/gtest.h>

#include "mode13/batch/line.hpp"
#include "mode13/batch/parse.hpp"

using namespace batch;

namespace {

// The marker as a string, so that the expected texts can be joined with it. expand puts it where a
// value is not known yet.
const std::string kComputedText(1, kComputed);

// Builds the long tails that run into the length limit.
std::string repeated(const std::string& text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
}

TEST(BatchParse, ExpandsArgumentsVariablesAndPercents) {
    // Element 0 answers %0, so %1 is the second element. %2 and %9 lie past the end and expand to
    // nothing.
    const std::vector<std::string> arguments = {"T.BAT", "one"};
    const Environment environment = {{"FOO", "bar baz"}};
    struct Case {
        const char* line;
        bool known;
        std::string expanded;
    } cases[] = {
        {"ECHO [%0] [%1] [%2]", true, "ECHO [T.BAT] [one] []"},
        {"x%1y%9z%", true, "xoneyz"},                             // a trailing lone % is dropped
        {"[%%] [%] [%x] [%UNSET%] end", true, "[%] [x] [] end"},  // "%] [%" names a variable
        {"[%foo%] [%FOO%]", true, "[bar baz] [bar baz]"},
        {"DOT_PLOT %%1", true, "DOT_PLOT %1"},
        {"FOR %%V IN (a) DO ECHO %%V", true, "FOR %V IN (a) DO ECHO %V"},
        {"CALL %1 %FOO%", false, "CALL " + kComputedText + " " + kComputedText},
    };
    // An unknown line passes null for both the arguments and the environment. Each reference then
    // becomes one marker instead of an empty text, so "not known" and "not set" stay apart.
    for (const Case& c : cases)
        EXPECT_EQ(expand(c.line, c.known ? &arguments : nullptr, c.known ? &environment : nullptr), c.expanded)
            << c.line;
    // expand_value is given variables but no arguments. It follows the same percent rules: a %
    // without a partner is dropped and a doubled one leaves a single %.
    const Environment inner = {{"B", "inner"}};
    EXPECT_EQ(expand_value("%B%", &inner), "inner");
    EXPECT_EQ(expand_value("a%b", &inner), "ab");
    EXPECT_EQ(expand_value("100%%", &inner), "100%");
}

TEST(BatchParse, TakesOutTheRedirection) {
    // The blanks around a redirection stay in the command, hence the two in "TAILDUMP  1,2,3".
    // With two redirections the last name wins, but "b>c" is one name, since a name runs on to the
    // next blank. A > inside quotes is plain text. has_output is a field of its own because "ECHO
    // x >" has a redirection with an empty name. refused holds the character that was met, or 0.
    struct Case {
        const char* line;
        const char* command;
        bool has_output, append;
        const char* output;
        char refused;
    } cases[] = {
        {"ECHO hi >A.TXT", "ECHO hi ", true, false, "A.TXT", 0},
        {"TAILDUMP >A3.TXT 1,2,3", "TAILDUMP  1,2,3", true, false, "A3.TXT", 0},
        {"DOT_PLOT 1,2,3 >>  B.TXT", "DOT_PLOT 1,2,3 ", true, true, "B.TXT", 0},
        {"ECHO \"a>b\" >F", "ECHO \"a>b\" ", true, false, "F", 0},
        {"DOT_PLOT 1 > NUL:", "DOT_PLOT 1 ", true, false, "NUL", 0},
        {"X >A >B", "X  ", true, false, "B", 0},
        {"ECHO a>b>c", "ECHO a", true, false, "b>c", 0},
        {"ECHO x >", "ECHO x ", true, false, "", 0},
        {"X <IN.TXT", "X ", false, false, "", '<'},
        {"X | Y", "X ", false, false, "", '|'},
        {"REM nothing here", "REM nothing here", false, false, "", 0},
    };
    for (const Case& c : cases) {
        const Redirection r = take_redirection(c.line);
        EXPECT_EQ(r.command, c.command) << c.line;
        EXPECT_EQ(r.has_output, c.has_output) << c.line;
        EXPECT_EQ(r.append, c.append) << c.line;
        EXPECT_EQ(r.output, c.output) << c.line;
        EXPECT_EQ(r.refused, c.refused) << c.line;
    }
}

TEST(BatchParse, GivesTheProgramTheTailDosHandsIt) {
    // A blank goes in front unless the rest already starts with one; a tab does not count, and an
    // empty rest stays empty. Blanks at the end are dropped. "=" and "/" end the program's name, a
    // comma does not. The limit of 126 includes the added blank: in the VGASAVE line, blank, slash
    // and 120 characters of "./" make 122, which leaves room for ABCD.
    struct Case {
        std::string line;
        const char* name;
        std::string tail;
    } cases[] = {
        {"DOT_PLOT 1,2,3", "DOT_PLOT", " 1,2,3"},
        {"DOT_PLOT   1,2,3", "DOT_PLOT", "   1,2,3"},
        {"   DOT_PLOT  x   ", "DOT_PLOT", "  x"},
        {"DOT_PLOT\t1,2,3", "DOT_PLOT", " \t1,2,3"},  // a blank is put in front
        {"DOT_PLOT=1,2,3", "DOT_PLOT", " =1,2,3"},
        {"DOT_PLOT/1,2,3", "DOT_PLOT", " /1,2,3"},
        {"dot_plot.exe 1,2,3", "dot_plot.exe", " 1,2,3"},
        {"DOT_PLOT", "DOT_PLOT", ""},
        {"DOT_PLOT,1", "DOT_PLOT,1", ""},
        {"DOT_PLOT " + std::string(130, '1'), "DOT_PLOT", " " + std::string(125, '1')},  // 126 at most
        // The blank put in front counts: the tail is cut behind ABCD.
        {"VGASAVE/" + repeated("./", 60) + "ABCDEFGH.M13", "VGASAVE", " /" + repeated("./", 60) + "ABCD"},
    };
    for (const Case& c : cases) {
        // The two calls work as a pair: split_command leaves the text behind the name as it was
        // written, and command_tail makes the tail of it.
        const Command command = split_command(c.line);
        EXPECT_EQ(command.name, c.name) << c.line;
        EXPECT_EQ(command_tail(command.rest), c.tail) << c.line;
    }
    // ECHO. and friends: a "." or "\" ends one of the interpreter's names.
    EXPECT_EQ(split_command("ECHO.text").rest, ".text");
    // ECHOX is not one of the interpreter's names, so the dot stays in the name as the start of an
    // extension.
    EXPECT_EQ(split_command("ECHOX.TXT").name, "ECHOX.TXT");
}

TEST(BatchParse, KnowsTheProgramsAndTheInterpretersOwnCommands) {
    // Names match whole and in either case, so FORMAT is not taken for FOR. An .EXE ending is
    // accepted, .COM is not. A path may name the root of C: or give the drive alone, but not a
    // directory, another drive or a double backslash. Unsupported marks a command that is
    // recognised but not carried out, which differs from None, an unknown name.
    struct Case {
        const char* name;
        const char* program;  // as DOS lists it; nullptr: none
        Builtin builtin;
    } cases[] = {
        {"DOT_PLOT", "DOT_PLOT", Builtin::None},
        {"ruleplot.EXE", "RULEPLOT", Builtin::None},
        {"Vgaload", "VGALOAD", Builtin::None},
        {"MODE13.exe", "MODE13", Builtin::None},
        {"DOT_PLOT.COM", nullptr, Builtin::None},
        {"DOT_PLOTS", nullptr, Builtin::None},
        {"echo", nullptr, Builtin::Echo},
        {"Goto", nullptr, Builtin::Goto},
        {"for", nullptr, Builtin::For},
        {"CLS", nullptr, Builtin::Cls},
        {"copy", nullptr, Builtin::Unsupported},
        {"FORMAT", nullptr, Builtin::None},
        {"C:\\DOT_PLOT.EXE", "DOT_PLOT", Builtin::None},
        {"c:ruleplot", "RULEPLOT", Builtin::None},
        {"\\RINGPLOT", "RINGPLOT", Builtin::None},
        {"C:\\SUBD\\DOT_PLOT", nullptr, Builtin::None},
        {"A:DOT_PLOT", nullptr, Builtin::None},
        {"\\\\DOT_PLOT", nullptr, Builtin::None},
    };
    for (const Case& c : cases) {
        const std::optional<Program> program = program_of(c.name);
        // No program and a null expectation both become "", so that one comparison serves both
        // kinds of case.
        EXPECT_EQ(program ? std::string(program_name(*program)) : "", c.program ? c.program : "") << c.name;
        EXPECT_EQ(builtin_of(c.name), c.builtin) << c.name;
    }
}

// A line of a file is taken apart once into its store: what the run and
// ECHO ON read of it afterwards comes from there.
TEST(BatchParse, TakesALineApartOnceIntoItsStore) {
    // The store starts with text in it to show that take_apart adds behind what is there. Many
    // lines can thus share one store.
    std::string store = "before";
    Line line{};
    // The last argument is true for a line as the file has it and false for one already expanded.
    // The Line must be read back with the store it was taken apart into.
    take_apart("@ECHO hi >>OUT.TXT", line, store, true);
    Statement st = statement_of(line, store);
    EXPECT_EQ(st.kind, LineKind::Builtin);
    EXPECT_EQ(st.which, static_cast<uint8_t>(Builtin::Echo));
    // >> sets both bits: there is an output, and it is appended to.
    EXPECT_EQ(st.flags, Line::HasOutput | Line::Append);
    EXPECT_EQ(st.name, "ECHO");
    EXPECT_EQ(st.output, "OUT.TXT");
    // The written form keeps the @ and the redirection, which the separate parts leave out; ECHO
    // ON needs it whole.
    EXPECT_EQ(written_of(line, store), "@ECHO hi >>OUT.TXT");
    EXPECT_EQ(store.substr(0, 6), "before");

    line = {};
    take_apart("RULEPLOT 1,2", line, store, true);
    st = statement_of(line, store);
    EXPECT_EQ(st.kind, LineKind::Program);
    // For a program the stored rest is already the tail it will be handed, so running the line
    // needs no second call of command_tail.
    EXPECT_EQ(st.rest, command_tail(" 1,2"));
    EXPECT_EQ(written_of(line, store), "RULEPLOT 1,2");

    line = {};
    // For this indented label line the name is the bare label and the rest keeps its colon; the
    // word behind it is in neither.
    take_apart("  :END here", line, store, true);
    st = statement_of(line, store);
    EXPECT_EQ(st.kind, LineKind::Stray);
    EXPECT_EQ(st.name, "END");
    EXPECT_EQ(st.rest, ":END");

    // A % waits for the line to be reached; expanded, it is taken apart
    // as a command, never as a label.
    line = {};
    take_apart("ECHO %1", line, store, true);
    EXPECT_EQ(line.kind, LineKind::Expanded);
    line = {};
    take_apart(":X", line, store, false);
    EXPECT_EQ(line.kind, LineKind::Other);
}

TEST(BatchParse, ReadsEchoSetAndTheArgumentsOfACall) {
    // One separator is taken off and the remainder is kept as it is, so three blanks leave two.
    // ECHO alone asks for the state while "ECHO." has an empty text, so callers must go by kind,
    // not by whether text is empty. OFF behind a dot is text, not a switch.
    struct EchoCase {
        const char* rest;
        EchoAction::Kind kind;
        const char* text;
    } echoes[] = {
        {"", EchoAction::Show, ""},
        {" OFF", EchoAction::Off, ""},
        {" on", EchoAction::On, ""},
        {".OFF", EchoAction::Text, "OFF"},
        {"   hi  there", EchoAction::Text, "  hi  there"},
        {".", EchoAction::Text, ""},
        {"\tx", EchoAction::Text, "x"},
        {"/x", EchoAction::Text, "x"},
    };
    for (const EchoCase& c : echoes) {
        const EchoAction action = parse_echo(c.rest);
        EXPECT_EQ(action.kind, c.kind) << c.rest;
        EXPECT_EQ(action.text, c.text) << c.rest;
    }

    // Blanks in front of the name are dropped, but one before the = belongs to it: "Y =2" sets "Y
    // ". Names are put in capitals, values keep their case. An empty value is a valid assignment;
    // a missing = is not.
    struct SetCase {
        const char* rest;
        bool ok;
        const char* name;
        const char* value;
    } sets[] = {
        {" Foo=bar baz", true, "FOO", "bar baz"},
        {"  Y =2", true, "Y ", "2"},
        {" X Y=1", true, "X Y", "1"},
        {" A=", true, "A", ""},
        {"", false, "", ""},
        {" A", false, "", ""},
    };
    for (const SetCase& c : sets) {
        const Assignment a = parse_set(c.rest);
        EXPECT_EQ(a.ok, c.ok) << c.rest;
        // A refused assignment promises nothing about its name and value.
        if (!c.ok) continue;
        EXPECT_EQ(a.name, c.name) << c.rest;
        EXPECT_EQ(a.value, c.value) << c.rest;
    }

    // Just the blank parts words here; comma, semicolon, = and tab stay inside them. Quotes hold a
    // word together and are taken off, and blanks at the end add no empty word.
    EXPECT_EQ(split_words("a,b c;d e=f \"g h\" i\tj  "),
              (std::vector<std::string>{"a,b", "c;d", "e=f", "g h", "i\tj"}));
}

TEST(BatchParse, ReadsTheThreeTestsOfIf) {
    // The level wraps at 256, so 263 is tested as 7. Each NOT turns the test round, so two cancel
    // out. The command is whatever follows, a further IF included, and is left for the caller to
    // take apart. In "a==a==a" the second word ends at the next =, the signs are skipped, and the
    // last a starts the command. Words keep their quotes and case: "a" and "A" come back as
    // written, and comparing them is not done here.
    struct Case {
        const char* rest;
        IfTest::Kind kind;
        bool negated;
        unsigned level;
        const char* word1;
        const char* word2;
        const char* command;  // Bad: what DOSBox shows for it, measured
    } cases[] = {
        {" ERRORLEVEL 7 ECHO ge7", IfTest::ErrorLevel, false, 7, "", "", "ECHO ge7"},
        {" ERRORLEVEL 263 ECHO wraps", IfTest::ErrorLevel, false, 7, "", "", "ECHO wraps"},
        {" errorlevel==7 X", IfTest::ErrorLevel, false, 7, "", "", "X"},
        {" NOT NOT ERRORLEVEL 0 X", IfTest::ErrorLevel, false, 0, "", "", "X"},
        {" NOT ERRORLEVEL 8 IF ERRORLEVEL 7 X", IfTest::ErrorLevel, true, 8, "", "", "IF ERRORLEVEL 7 X"},
        {" ERRORLEVEL 7x X", IfTest::Bad, false, 0, "", "", "IF ERRORLEVEL: Invalid number.\r\n"},
        {" ERRORLEVEL ECHO missing", IfTest::Bad, false, 0, "", "", "IF ERRORLEVEL: Missing number.\r\n"},
        {" EXIST T.BAT ECHO yes", IfTest::Exist, false, 0, "T.BAT", "", "ECHO yes"},
        {" NOT EXIST NOPE.TXT X", IfTest::Exist, true, 0, "NOPE.TXT", "", "X"},
        {" a==a ECHO same", IfTest::Compare, false, 0, "a", "a", "ECHO same"},
        {" a == A X", IfTest::Compare, false, 0, "a", "A", "X"},
        {" \"\"==\"\" X", IfTest::Compare, false, 0, "\"\"", "\"\"", "X"},
        {" a==a==a ECHO triple", IfTest::Compare, false, 0, "a", "a", "a ECHO triple"},
        {" NOT a==b X", IfTest::Compare, true, 0, "a", "b", "X"},
        {" ==a X", IfTest::Bad, false, 0, "", "", "The syntax of the command is incorrect.\r\n"},
        {" a= =a X", IfTest::Bad, false, 0, "", "", "The syntax of the command is incorrect.\r\n"},
        {" a==a", IfTest::Compare, false, 0, "a", "a", ""},  // no command: nothing runs, as in DOSBox
        {" EXIST T.BAT", IfTest::Exist, false, 0, "T.BAT", "", ""},
        {"", IfTest::Bad, false, 0, "", "", "The syntax of the command is incorrect.\r\n"},
        {" NOT", IfTest::Bad, false, 0, "", "", "The syntax of the command is incorrect.\r\n"},
        {" a ECHO y", IfTest::Bad, false, 0, "", "", "The syntax of the command is incorrect.\r\n"},
        {" EXIST", IfTest::Bad, false, 0, "", "", "The syntax of the command is incorrect.\r\n"},
    };
    for (const Case& c : cases) {
        const IfTest test = parse_if(c.rest);
        EXPECT_EQ(test.kind, c.kind) << c.rest;
        // A bad test is judged by its two messages alone: problem must say something, answer must
        // be the exact text shown. Its other fields are not looked at.
        if (c.kind == IfTest::Bad) {
            EXPECT_NE(test.problem, "") << c.rest;
            EXPECT_STREQ(test.answer, c.command) << c.rest;
            continue;
        }
        EXPECT_EQ(test.negated, c.negated) << c.rest;
        EXPECT_EQ(test.level, c.level) << c.rest;
        EXPECT_EQ(test.word1, c.word1) << c.rest;
        EXPECT_EQ(test.word2, c.word2) << c.rest;
        EXPECT_EQ(test.command, c.command) << c.rest;
    }
}

TEST(BatchParse, ReadsForAndPutsEachItemIn) {
    // The loop variable has a single % here because expansion has already halved the %% of the
    // file. Items are parted by blanks, commas, semicolons and =. An empty list is valid and gives
    // no items, which is not the same as a malformed FOR.
    struct Case {
        const char* rest;
        bool ok;
        std::vector<std::string> items;
        const char* command;
    } cases[] = {
        {" %V IN (1 2,3;4=5) DO ECHO [%V]", true, {"1", "2", "3", "4", "5"}, "ECHO [%V]"},
        {" %c in ( p  q ) do DOT_PLOT %c,1,1", true, {"p", "q"}, "DOT_PLOT %c,1,1"},
        {" %V IN () DO ECHO none", true, {}, "ECHO none"},
        {" V IN (x) DO X", false, {}, ""},
        {" %V IN x DO X", false, {}, ""},
        {" %V IN (x) X", false, {}, ""},
        {" %V IN (x) DO", false, {}, ""},
    };
    for (const Case& c : cases) {
        const ForLoop loop = parse_for(c.rest);
        EXPECT_EQ(loop.ok, c.ok) << c.rest;
        if (!c.ok) continue;
        EXPECT_EQ(loop.items, c.items) << c.rest;
        EXPECT_EQ(loop.command, c.command) << c.rest;
    }
    // The letter's case counts, so %v stays. In %%V the second % and the V are replaced and the
    // first % is left, giving %a.
    EXPECT_EQ(substitute("ECHO [%V] [%v] [%%V]", 'V', "a"), "ECHO [a] [%v] [%a]");
}

TEST(BatchParse, FindsLabelsByAllTheirLetters) {
    // goto_label reads what follows GOTO, where the colon is optional; label_of_line reads a line
    // of the file, where it is required. Both keep the first word, without its colon and in its
    // own case, and leave the matching to same_label.
    EXPECT_EQ(goto_label("  :lab1"), "lab1");
    EXPECT_EQ(goto_label(" lab1 extra"), "lab1");
    EXPECT_EQ(goto_label(""), "");
    EXPECT_EQ(label_of_line(":LAB1 rest"), "LAB1");
    EXPECT_EQ(label_of_line(":lab1=xx"), "lab1");
    EXPECT_EQ(label_of_line("  :indented"), "indented");
    // The second colon counts as the label's name, so a :: remark is still a label line and not a
    // command.
    EXPECT_EQ(label_of_line(":: a remark"), ":");
    // No label is nullopt, not an empty name: the colon must be the first character after any
    // blanks.
    EXPECT_EQ(label_of_line("ECHO :x"), std::nullopt);
    EXPECT_TRUE(same_label("lab1", "LAB1"));
    EXPECT_TRUE(same_label("LongLabel1", "LONGLABEL1"));
    EXPECT_FALSE(same_label("LONGLABEL1", "longlabel2"));  // as in DOSBox, not just the first eight
    EXPECT_FALSE(same_label("lab1", "lab2"));
    EXPECT_FALSE(same_label("lab", "lab1"));
}

}  // namespace
