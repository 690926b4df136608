// The console drawn into the picture: the glyph table and the teletype as
// DOSBox's video BIOS draws them, and batch files whose text, failing
// calls, PAUSE, ECHO ON, scrolling and CLS leave in DOSBox exactly the
// VGASAVE files that MODE13 run leaves.
#include <gtest/gtest.h>

#include <string.h>

#include <filesystem>
#include <map>

#include "adapter/format.hpp"
#include "encoding/cp437_glyphs.hpp"
#include "mode13/console/console.hpp"
#include "tests/dos_helpers/teletype_test.hpp"
#include "tests/support/dosbox.hpp"
#include "tests/support/process.hpp"

using namespace test_support;

namespace {

// Points into the vector's own bytes, so writes through it change the vector, and it holds only
// until the vector is resized. The caller checks the size against kFileSize first.
uint8_t* window_of(std::vector<uint8_t>& adapter) { return adapter.data() + adapter::kWindowOffset; }

// GLYPHS draws code N at text row N / 32, column N % 32, in colour 15 on
// black; all else stays as MODE13 left it, 0.
TEST(Console, GlyphsAndTeletypeAreDOSBoxs) {
    SKIP_WITHOUT_DOSBOX();
    TempDir scratch;
    const std::string c = scratch.file("c");
    std::filesystem::create_directories(c);
    write_file(c + "/RUN.BAT", bytes_of("@ECHO OFF\r\nMODE13\r\nGLYPHS\r\nVGASAVE G.M13\r\n"
                                        "MODE13\r\nORBSHADE 160,100,255,200,0 >NUL\r\nVGASAVE P.M13\r\n"
                                        "GLYPHS T\r\nVGASAVE T.M13\r\n"));
    ASSERT_TRUE(run_batch_in_dosbox(c, "RUN.BAT"));

    std::vector<uint8_t> table = read_file(c + "/G.M13");
    ASSERT_EQ(table.size(), adapter::kFileSize);
    std::vector<uint8_t> expected(adapter::kWindowSize, 0);
    for (unsigned code = 0; code < 256; ++code)
        for (unsigned y = 0; y < 8; ++y)
            for (unsigned x = 0; x < 8; ++x)
                expected[(code / 32 * 8 + y) * adapter::kVisibleWidth + code % 32 * 8 + x] =
                    cp437::kGlyphs[code][y] & (0x80 >> x) ? 15 : 0;
    for (unsigned code = 0; code < 256; ++code) {
        const size_t cell = code / 32 * 8 * adapter::kVisibleWidth + code % 32 * 8;
        bool same = true;
        for (unsigned y = 0; y < 8; ++y)
            same = same && memcmp(window_of(table) + cell + y * adapter::kVisibleWidth,
                                  expected.data() + cell + y * adapter::kVisibleWidth, 8) == 0;
        EXPECT_TRUE(same) << "the glyph of code " << code << " is not the one the BIOS draws";
    }
    EXPECT_TRUE(memcmp(window_of(table), expected.data(), adapter::kWindowSize) == 0);

    // The teletype on the picture that it was written over.
    std::vector<uint8_t> host = read_file(c + "/P.M13");
    ASSERT_EQ(host.size(), adapter::kFileSize);
    console::Console screen;
    screen.start(window_of(host));
    screen.write(reinterpret_cast<const uint8_t*>(kTeletypeTest), sizeof kTeletypeTest - 1);
    EXPECT_EQ(adapter_difference(read_file(c + "/T.M13"), host), "");
}

// Batch files run in DOSBox and by MODE13 run, every VGASAVE file compared
// byte for byte. Lines for DOSBox alone: KEYPUSH types PAUSE's key there,
// where the host, off a terminal, does not wait.
struct ConsoleCase {
    const char* name;
    // Written without the opening @ECHO OFF, which the test puts in front. It must save at least
    // two pictures, or the test fails.
    const char* batch;
    const char* sub;  // SUB.BAT, or nullptr
};

constexpr const char kFill[] = "ORBSHADE 160,100,255,200,0 >NUL\r\nHUEMIXER 100,1,2,3\r\n";

const ConsoleCase kConsoleCases[] = {
    {"EchoWrapsAndScrollsOverThePicture",
     "ECHO before MODE13 is not drawn\r\nMODE13\r\n%FILL%ECHO Hello, world! \x81\xE1\xDB\xB0\r\nECHO.\r\n"
     "ECHO 0123456789012345678901234567890123456789 and a 41st column\r\nVGASAVE A.M13\r\n"
     "%LINES%"
     "VGASAVE B.M13\r\nECHO ON\r\nECHO OFF\r\nVGASAVE C.M13\r\n",
     nullptr},
    {"FailingCallsShowTheirUsageScreens",
     "MODE13\r\n%FILL%DOT_PLOT\r\nVGASAVE A.M13\r\nRULEPLOT 1,2,3,4,999\r\nVGASAVE B.M13\r\n"
     "VGALOAD MISSING.M13\r\nVGASAVE\r\nMODE13 13\r\nVGASAVE C.M13\r\nRINGPLOT x >NUL\r\nVGASAVE D.M13\r\n"
     "DOT_PLOT\r\nMODE13\r\n%FILL%ECHO at the top left, though the message left the cursor behind its bell\r\n"
     "VGASAVE E.M13\r\n",
     nullptr},
    {"PauseAndEchoOnShowTheirLines",
     "MODE13\r\n%FILL%KEYPUSH x\r\nPAUSE\r\nKEYPUSH y\r\nPAUSE >NUL\r\nVGASAVE A.M13\r\nECHO ON\r\n"
     "ECHO shown\r\n   REM  blanks in front\r\n@ECHO no prompt\r\nSET X=5\r\nECHO %X% [%1]\r\nIF 1==1 ECHO yes\r\n"
     "IF 1==2 ECHO no\r\nGOTO NEXT\r\n:NEXT\r\nDOT_PLOT 1,1,1 >NUL\r\nCALL SUB.BAT A\r\nECHO back\r\nVGASAVE B.M13\r\n"
     "@ECHO OFF\r\nVGASAVE C.M13\r\n",
     "ECHO in sub %1\r\nREM quiet\r\n"},
    {"ClsSetsTextModeAndItsTextIsNotDrawn",
     "MODE13\r\n%FILL%ECHO drawn\r\nCLS\r\nVGASAVE A.M13\r\nECHO not drawn\r\nDOT_PLOT\r\nVGASAVE B.M13\r\n"
     "MODE13\r\nECHO drawn again\r\nCLS >CLS.TXT\r\nVGASAVE C.M13\r\nMODE13\r\nECHO x\r\nVGASAVE D.M13\r\n",
     nullptr},
    {"EscapeSequencesActAsInDosbox",
     "MODE13\r\n%FILL%ECHO \x1b[31mred\x1b[0m normal\r\nECHO \x1b[5;31mblink\x1b[0m\r\n"
     "ECHO \x1b[1;44mbright on blue\x1b[K\r\n"
     "ECHO ab\x1b[K\r\nECHO \x1b[1;38Hd\x1b[5Ce\x1b[30Bf\r\nECHO \x1b[25;1Hz\x1b[K\r\nECHO "
     "\x1b[3;5Hxx\x1b[s\x1b[10;1Hyy\x1b[uzz\x1b[2Aup\x1b[3Bdn\x1b[4Cfw\x1b[9Dbk\x1b[A\x1b[B\x1b[C\x1b[D!\r\n"
     "ECHO \x1b[?7hq\x1b[=1h\x1b"
     "Dx\x1b[1;2;3;4;5;6;7;8;9;31m\r\nECHO \x1b[99;99Hcorner\r\n"
     "ECHO \x1b[7mreverse\x1b[0;31;1mred bright\x1b[300;40m\r\nVGASAVE A.M13\r\n"
     "ECHO \x1b[H\x1b[2M\x1b[30;5f\x1b[M\r\nVGASAVE B.M13\r\n"
     "ECHO \x1b[44mabc\x1b[2Jcleared\r\n%LINES%VGASAVE C.M13\r\nECHO \x1b[0m\x1b[J\r\nVGASAVE D.M13\r\n"
     "CLS\r\nECHO \x1b[32mset in text mode\r\nMODE13\r\nECHO green\x1b[m\r\nVGASAVE E.M13\r\n",
     nullptr},
    // Tab writes blanks up to the next column divisible by 8, from column 0
    // too; backspace stops at column 0, and one into the 41st column goes
    // on at the left of the next row; past the 40th column (where a
    // sequence puts the cursor) both go on in the byte the BIOS keeps.
    {"TabAndBackspaceAtTheEdges",
     "MODE13\r\n%FILL%ECHO \x1b[1;1H\tT\x1b[2;1H\bB\x1b[3;1H\b\bC\x1b[4;8H\tD\x1b[5;9H\tE\r\nVGASAVE A.M13\r\n"
     "MODE13\r\n%FILL%ECHO \x1b[6;40H\tF\r\nVGASAVE B.M13\r\n"
     "MODE13\r\n%FILL%ECHO \x1b[8;42H\b\bG\r\nVGASAVE C.M13\r\n"
     "MODE13\r\n%FILL%ECHO \x1b[9;80H\tH\r\nVGASAVE D.M13\r\n"
     "MODE13\r\n%FILL%ECHO \x1b[10;60H\tI\r\nVGASAVE E.M13\r\n"
     "MODE13\r\n%FILL%ECHO \x1b[25;39Hab\tJ\r\nVGASAVE F.M13\r\n",
     nullptr},
    // Every cursor move clamped where DOSBox clamps it, and an erase to the
    // 80th column from anywhere, past it too, where the BIOS's count wraps.
    {"CursorMovesAndErasesClampAsInDosbox",
     "MODE13\r\n%FILL%ECHO \x1b[255Ca\x1b[255Db\x1b[255Ac\x1b[255Bd\x1b[0;0He\x1b[26;81Hf\r\n"
     "ECHO \x1b[3;39Hg\x1b[K\x1b[4;40Hh\x1b[K\x1b[5;80H\x1b[K\x1b[6;79Hi\x1b[K\x1b[7;80Hj\x1b[K\r\nVGASAVE A.M13\r\n"
     "ECHO \x1b[1;80Hjk\x1b[K\r\nVGASAVE B.M13\r\n%FILL%"
     "ECHO \x1b[80Cabcdefghij\x1b[K\r\nVGASAVE C.M13\r\n%FILL%ECHO \x1b[1;250H\x1b[250Cxy\x1b[K\x1b[31mz\x1b[K\r\n"
     "VGASAVE D.M13\r\n",
     nullptr},
    // Each colour and attribute on a row of its own, moves by the default
    // count of 1, ESC and a character other than [ dropped, and rows deleted at the cursor, all that are left too
    // (DOSBox hangs when asked for more).
    {"AttributesMovesAndDeletesOneByOne",
     "MODE13\r\n%FILL%ECHO \x1b[30;47mA\x1b[31mB\x1b[32mC\x1b[33mD\x1b[34mE\x1b[35mF\x1b[36mG\x1b[37mH\x1b[0m\r\n"
     "ECHO \x1b[40mA\x1b[41mB\x1b[42mC\x1b[43mD\x1b[44mE\x1b[45mF\x1b[46mG\x1b[47mH\x1b[0m\r\n"
     "ECHO \x1b[1mbright\x1b[0m \x1b[5mblink\x1b[0m \x1b[7mreverse\x1b[0m \x1b[1;5;7;33mall\x1b[0m\r\n"
     "ECHO \x1b[10;10H\x1b[Ca\x1b[Bb\x1b[Dc\x1b[Ad\r\nECHO \x1b(Bone\x1b#8two\r\nVGASAVE A.M13\r\n"
     "ECHO \x1b[1;32mX\x1b[5;43mY\x1b[0m\x1b[15;1H\x1b[M\x1b[25;1Hlast\x1b[21;1H\x1b[5M\r\nVGASAVE B.M13\r\n",
     nullptr},
    {"RedirectedTextIsNotDrawn",
     "MODE13\r\n%FILL%ECHO to a file >E.TXT\r\nECHO to nothing >NUL\r\nDOT_PLOT >>E.TXT\r\nVGALOAD >NUL\r\n"
     "VGASAVE A.M13\r\nECHO to the console >CON\r\nECHO ON\r\nREM lines shown, text not >NUL\r\nECHO OFF\r\n"
     "VGASAVE B.M13\r\n",
     nullptr},
};

// Each %FILL% draws a picture to write over; %LINES% is 23 lines of ECHO
// (DOSBox's shell has no FOR).
std::string filled_in(std::string text) {
    std::string lines;
    for (int i = 1; i <= 23; ++i) lines += "ECHO line " + std::to_string(i) + "\r\n";
    for (const auto& [mark, replacement] : {std::pair<std::string, std::string>{"%FILL%", kFill}, {"%LINES%", lines}}) {
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + replacement.size()))
            text.replace(at, mark.size(), replacement);
    }
    return text;
}

// The host's batch file: the KEYPUSH lines made remarks.
std::string for_host(std::string text) {
    // After the insertion the word ends at at + 11, where the search resumes; searching from at
    // again would find the same word for ever. While echo is on, DOSBox and the host would show
    // different text for such a line, so KEYPUSH belongs only where echo is off.
    for (size_t at = text.find("KEYPUSH"); at != std::string::npos; at = text.find("KEYPUSH", at + 11))
        text.insert(at, "REM ");
    return text;
}

class ConsoleMatchesDosbox : public testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleMatchesDosbox, InEverySavedPicture) {
    SKIP_WITHOUT_DOSBOX();
    const ConsoleCase& c = GetParam();
    const std::string batch = "@ECHO OFF\r\n" + filled_in(c.batch);
    SCOPED_TRACE("RUN.BAT:\n" + batch);
    TempDir scratch;
    const std::string dos = scratch.file("c"), host = scratch.file("host");
    for (const std::string& dir : {dos, host}) {
        std::filesystem::create_directories(dir);
        write_file(dir + "/RUN.BAT", bytes_of(dir == dos ? batch : for_host(batch)));
        if (c.sub) write_file(dir + "/SUB.BAT", bytes_of(c.sub));
    }
    ASSERT_TRUE(run_batch_in_dosbox(dos, "RUN.BAT"));
    const RunResult r = run_batch(host, {"RUN.BAT"}, scratch.file("adapter"));
    expect_only_notes_of_a_run(r.err);
    size_t compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dos)) {
        const std::string name = entry.path().filename();
        if (entry.path().extension() != ".M13") continue;
        SCOPED_TRACE(name);
        ++compared;
        EXPECT_EQ(adapter_difference(read_file(entry.path()), read_file(host + "/" + name)), "");
    }
    EXPECT_GE(compared, 2u) << "DOSBox saved too few pictures";
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleMatchesDosbox, testing::ValuesIn(kConsoleCases),
                         [](const testing::TestParamInfo<ConsoleCase>& info) { return std::string(info.param.name); });

// On the host alone: the text still reaches standard output; before the
// first MODE13 line, after MODE13 3 and with --no-console the picture is
// left alone.
TEST(Console, CopiesTextToStandardOutputAndDrawsOnlyInMode13h) {
    struct Case {
        const char* batch;
        std::vector<std::string> options;
        bool drawn;
    } cases[] = {
        {"@ECHO OFF\r\nECHO text\r\nDOT_PLOT\r\n", {}, false},
        {"@ECHO OFF\r\nMODE13\r\nMODE13 3\r\nECHO text\r\nDOT_PLOT\r\n", {}, false},
        {"@ECHO OFF\r\nMODE13\r\nECHO text\r\nDOT_PLOT\r\n", {"--no-console"}, false},
        {"@ECHO OFF\r\nMODE13\r\nECHO text\r\nDOT_PLOT\r\n", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.batch);
        TempDir dir;
        write_file(dir.file("RUN.BAT"), bytes_of(c.batch));
        // The --no-console case runs MODE13 and still expects no change, so this must equal the
        // state that MODE13 leaves; otherwise the mode set alone would count as drawing.
        std::vector<uint8_t> before = initial_adapter();
        write_file(dir.file("adapter"), before);
        std::vector<std::string> arguments = c.options;
        arguments.push_back("RUN.BAT");
        const RunResult r = run_batch(dir.path(), arguments, dir.file("adapter"));
        EXPECT_EQ(r.status, 1);  // DOT_PLOT without parameters
        // Searching backwards from position 0 can match only at the start, so nothing may be
        // printed ahead of the text.
        EXPECT_EQ(r.out.rfind("text\r\n", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("DOT_PLOT"), std::string::npos) << "the usage screen is missing";
        EXPECT_EQ(read_file(dir.file("adapter")) != before, c.drawn);
    }
}

}  // namespace
