// MODE13 show: the terminal preview of a tiny picture, in colour and plain.
#include <gtest/gtest.h>

#include "platform/host/adapter.hpp"
#include "tests/support/process.hpp"
#include "tests/support/terminal.hpp"

using namespace test_support;

namespace {

// Four 160 x 100 quarters in colours 1 to 4 set to plain DAC values, and
// one half-and-half box in the bottom right quarter.
std::vector<uint8_t> quarters_adapter() {
    std::vector<uint8_t> image = initial_adapter();
    for (unsigned y = 0; y < 200; ++y)
        for (unsigned x = 0; x < 320; ++x)
            image[adapter::kWindowOffset + y * 320 + x] = static_cast<uint8_t>(1 + (x >= 160) + 2 * (y >= 100));
    const uint8_t dac[5][3] = {{0, 0, 0}, {63, 0, 0}, {0, 63, 0}, {0, 0, 63}, {63, 63, 63}};
    for (unsigned i = 0; i < 5; ++i)
        for (unsigned c = 0; c < 3; ++c) image[adapter::kDacOffset + i * 3 + c] = dac[i][c];
    // Columns 240 to 319 of rows 150 to 199 (the last cell's bottom half at
    // width 4) are half colour 4 (white), half colour 0 (black).
    for (unsigned y = 150; y < 200; ++y)
        for (unsigned x = 280; x < 320; ++x) image[adapter::kWindowOffset + y * 320 + x] = 0;
    return image;
}

TEST(Mode13Show, TinyPictureInColourAveragesEachHalfCell) {
    TempDir dir;
    write_file(dir.file("adapter"), quarters_adapter());
    const RunResult r = run("MODE13", {"show", "--width", "4", "--colour"}, dir.file("adapter"), {"LC_ALL=C.UTF-8"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string half = "\u2580";
    const std::string red = "255;0;0m", green = "0;255;0m", blue = "0;0;255m", white = "255;255;255m",
                      grey = "128;128;128m";
    // Width 4 gives 2 rows of cells, 4 pixels tall each: 50 picture rows
    // per half cell, 80 columns per cell.
    const std::string expected = "\033[38;2;" + red + "\033[48;2;" + red + half + half + "\033[38;2;" + green +
                                 "\033[48;2;" + green + half + half + "\033[0m\n" + "\033[38;2;" + blue + "\033[48;2;" +
                                 blue + half + half + "\033[38;2;" + white + "\033[48;2;" + white + half +
                                 "\033[48;2;" + grey + half + "\033[0m\n";
    EXPECT_EQ(r.out, expected);
}

TEST(Mode13Show, PlainCharactersWhenNotATerminalOrAsked) {
    TempDir dir;
    write_file(dir.file("adapter"), quarters_adapter());
    // Brightness on the ramp " .:-=+*#%@": red 54, green 182, blue 18,
    // white 255; the last cell is three quarters white (191).
    const std::string expected = "::##\n  @#\n";
    const RunResult piped = run("MODE13", {"show", "--width=4"}, dir.file("adapter"));
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, expected);
    EXPECT_EQ(piped.err,
              "MODE13 show: standard output is not a terminal: plain characters, no colour (--colours chooses them)\n");
    const RunResult asked = run("MODE13", {"show", "--width", "4", "--plain"}, dir.file("adapter"));
    EXPECT_EQ(asked.out, expected);
    EXPECT_EQ(asked.err, "");
}

// On a terminal the colours and the character follow COLORTERM, TERM and
// the locale, as terminal programs choose them, unless --colours chooses.
TEST(Mode13Show, ShowsWhatTheTerminalCanShow) {
    const std::string half = "\u2580", full = "\u2588";
    auto sgr = [](const std::string& codes) { return "\033[" + codes + "m"; };
    struct Case {
        std::vector<std::string> env;
        std::vector<std::string> options;
        std::string screen;
        const char* err;
    };
    const std::string reset = sgr("0") + "\n";
    const Case cases[] = {
        // 24-bit colour, half blocks.
        {{"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8"},
         {},
         sgr("38;2;255;0;0") + sgr("48;2;255;0;0") + half + half + sgr("38;2;0;255;0") + sgr("48;2;0;255;0") + half +
             half + reset + sgr("38;2;0;0;255") + sgr("48;2;0;0;255") + half + half + sgr("38;2;255;255;255") +
             sgr("48;2;255;255;255") + half + sgr("48;2;128;128;128") + half + reset,
         ""},
        // A terminal named for direct colour takes 24-bit colour without COLORTERM.
        {{"TERM=xterm-direct", "LANG=C.UTF-8"},
         {},
         sgr("38;2;255;0;0") + sgr("48;2;255;0;0") + half + half + sgr("38;2;0;255;0") + sgr("48;2;0;255;0") + half +
             half + reset + sgr("38;2;0;0;255") + sgr("48;2;0;0;255") + half + half + sgr("38;2;255;255;255") +
             sgr("48;2;255;255;255") + half + sgr("48;2;128;128;128") + half + reset,
         ""},
        // Over ssh COLORTERM seldom arrives: 256 colours, the grey exact; a
        // locale this machine may lack still names UTF-8.
        {{"TERM=xterm-256color", "LC_ALL=en_US.UTF-8", "LC_CTYPE=C.UTF-8"},
         {},
         sgr("38;5;196") + sgr("48;5;196") + half + half + sgr("38;5;46") + sgr("48;5;46") + half + half + reset +
             sgr("38;5;21") + sgr("48;5;21") + half + half + sgr("38;5;231") + sgr("48;5;231") + half +
             sgr("48;5;244") + half + reset,
         ""},
        // The Linux console: 16 colours in front, 8 behind, so a cell of one
        // colour is a full block in front, and white over grey the upper
        // half in white over light grey.
        {{"TERM=linux", "LANG=C.UTF-8"},
         {},
         sgr("31") + full + full + sgr("32") + full + full + reset + sgr("34") + full + full + sgr("97") + full +
             sgr("47") + half + reset,
         ""},
        // A locale that this machine lacks, written .utf8 as glibc lists
        // them; LC_ALL outweighs LC_CTYPE.
        {{"TERM=xterm-256color", "LC_ALL=tlh_XX.utf8", "LC_CTYPE=tlh_XX.ISO-8859-1"},
         {},
         sgr("38;5;196") + sgr("48;5;196") + half + half + sgr("38;5;46") + sgr("48;5;46") + half + half + reset +
             sgr("38;5;21") + sgr("48;5;21") + half + half + sgr("38;5;231") + sgr("48;5;231") + half +
             sgr("48;5;244") + half + reset,
         ""},
        // The C locale has no half block: a space in the colour of both pixels.
        {{"TERM=xterm"},
         {},
         sgr("41") + "  " + sgr("42") + "  " + reset + sgr("44") + "  " + sgr("107") + " " + sgr("47") + " " + reset,
         ""},
        {{"TERM=linux", "COLORTERM=24bit", "LC_ALL=C"},
         {},
         sgr("48;2;255;0;0") + "  " + sgr("48;2;0;255;0") + "  " + reset + sgr("48;2;0;0;255") + "  " +
             sgr("48;2;255;255;255") + " " + sgr("48;2;191;191;191") + " " + reset,
         ""},
        {{"TERM=vt100", "LANG=C.UTF-8"},
         {},
         "::##\n  @#\n",
         "MODE13 show: the terminal (TERM=vt100) shows no colour: plain characters, no colour (--colours chooses "
         "them)\n"},
        {{"TERM=vt220", "LANG=C.UTF-8"},
         {},
         "::##\n  @#\n",
         "MODE13 show: the terminal (TERM=vt220) shows no colour: plain characters, no colour (--colours chooses "
         "them)\n"},
        {{"TERM=vt52"},
         {},
         "::##\n  @#\n",
         "MODE13 show: the terminal (TERM=vt52) shows no colour: plain characters, no colour (--colours chooses "
         "them)\n"},
        {{"TERM=aixterm-m", "LANG=C.UTF-8"},
         {},
         "::##\n  @#\n",
         "MODE13 show: the terminal (TERM=aixterm-m) shows no colour: plain characters, no colour (--colours chooses "
         "them)\n"},
        // A VT's name that says colour, and NO_COLOR set empty, which sets
        // nothing; the Linux console's 16-colour entry has 16 behind too.
        {{"TERM=vt100-colour", "LANG=C.UTF-8", "NO_COLOR="},
         {},
         sgr("31") + sgr("41") + half + half + sgr("32") + sgr("42") + half + half + reset + sgr("34") + sgr("44") +
             half + half + sgr("97") + sgr("107") + half + sgr("47") + half + reset,
         ""},
        {{"TERM=linux-16color", "LANG=C.UTF-8"},
         {},
         sgr("31") + sgr("41") + half + half + sgr("32") + sgr("42") + half + half + reset + sgr("34") + sgr("44") +
             half + half + sgr("97") + sgr("107") + half + sgr("47") + half + reset,
         ""},
        {{"TERM=xterm-256color", "COLORTERM=truecolor", "NO_COLOR=1"},
         {},
         "::##\n  @#\n",
         "MODE13 show: NO_COLOR is set: plain characters, no colour (--colours chooses them)\n"},
        // Chosen by hand.
        {{"TERM=vt100", "LANG=C.UTF-8"},
         {"--colours=16"},
         sgr("31") + sgr("41") + half + half + sgr("32") + sgr("42") + half + half + reset + sgr("34") + sgr("44") +
             half + half + sgr("97") + sgr("107") + half + sgr("47") + half + reset,
         ""},
        {{"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8"}, {"--colors", "none"}, "::##\n  @#\n", ""},
    };
    TempDir dir;
    write_file(dir.file("adapter"), quarters_adapter());
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.env) + ::testing::PrintToString(c.options));
        ChildSetup setup("MODE13", {"show", "--width", "4"}, dir.file("adapter"));
        setup.args.insert(setup.args.end(), c.options.begin(), c.options.end());
        setup.env_drop = {"TERM=", "COLORTERM=", "NO_COLOR=", "LANG=", "LC_", "LANGUAGE="};
        setup.env = c.env;
        const TerminalRun r = run_on_terminal(setup, 80, 50);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.screen, c.screen);
        EXPECT_EQ(r.err, c.err);
    }
}

// A picture in bands 50 rows tall (the half cells at width 4), in colour 1
// and 2 by turns, with these DAC values.
std::vector<uint8_t> banded_adapter(const uint8_t (&first)[3], const uint8_t (&second)[3]) {
    std::vector<uint8_t> image = initial_adapter();
    for (unsigned y = 0; y < 200; ++y)
        for (unsigned x = 0; x < 320; ++x)
            image[adapter::kWindowOffset + y * 320 + x] = static_cast<uint8_t>(1 + y / 50 % 2);
    for (unsigned c = 0; c < 3; ++c) {
        image[adapter::kDacOffset + 3 + c] = first[c];
        image[adapter::kDacOffset + 6 + c] = second[c];
    }
    return image;
}

// The nearest colour of each kind of terminal, ties to the first: in
// sixteen colours a dark grey is the bright black (SGR 90 and 100), and
// where the background has only the dark eight (the Linux console) a flat
// area stays flat and a bright lower half is drawn in front.
TEST(Mode13Show, FlatAreasTakeTheNearestColourAndStayFlat) {
    const std::string upper = "\u2580", lower = "\u2584", full = "\u2588";
    auto sgr = [](const std::string& codes) { return "\033[" + codes + "m"; };
    auto rows = [&](const std::string& row) { return row + sgr("0") + "\n" + row + sgr("0") + "\n"; };
    auto times4 = [](const std::string& glyph) { return glyph + glyph + glyph + glyph; };
    const uint8_t dark_grey[3] = {21, 21, 21}, black[3] = {0, 0, 0}, white[3] = {63, 63, 63}, dark_red[3] = {21, 0, 0},
                  near_white[3] = {61, 61, 61}, faint_blue[3] = {0, 0, 3};
    struct Case {
        std::vector<uint8_t> image;
        const char* term;
        const char* colours;
        std::string screen;
    };
    const Case cases[] = {
        {banded_adapter(dark_grey, dark_grey), "TERM=xterm", "16", rows(sgr("90") + sgr("100") + times4(upper))},
        {banded_adapter(dark_grey, dark_grey), "TERM=linux", "16", rows(sgr("90") + times4(full))},
        {banded_adapter(black, white), "TERM=xterm", "16", rows(sgr("30") + sgr("107") + times4(upper))},
        {banded_adapter(black, white), "TERM=linux", "16", rows(sgr("97") + sgr("40") + times4(lower))},
        {banded_adapter(white, black), "TERM=linux", "16", rows(sgr("97") + sgr("40") + times4(upper))},
        // (85, 0, 0) lies as near black as red.
        {banded_adapter(dark_red, dark_red), "TERM=xterm", "16", rows(sgr("30") + sgr("40") + times4(upper))},
        // 247 is nearer the cube's white than the last grey (238).
        {banded_adapter(near_white, near_white), "TERM=xterm", "256",
         rows(sgr("38;5;231") + sgr("48;5;231") + times4(upper))},
        // (0, 0, 12) lies as near the cube's black as the first grey (8).
        {banded_adapter(faint_blue, faint_blue), "TERM=xterm", "256",
         rows(sgr("38;5;16") + sgr("48;5;16") + times4(upper))},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term) + " --colours=" + c.colours + " " +
                     std::to_string(c.image[adapter::kDacOffset + 3]) + " over " +
                     std::to_string(c.image[adapter::kDacOffset + 6]));
        write_file(dir.file("adapter"), c.image);
        ChildSetup setup("MODE13", {"show", "--width", "4", std::string("--colours=") + c.colours},
                         dir.file("adapter"));
        setup.env_drop = {"TERM=", "COLORTERM=", "NO_COLOR=", "LANG=", "LC_", "LANGUAGE="};
        setup.env = {c.term, "LANG=C.UTF-8"};
        const TerminalRun r = run_on_terminal(setup, 80, 50);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.screen, c.screen);
        EXPECT_EQ(r.err, "");
    }
}

TEST(Mode13Show, FitsTheWidthInFourToThree) {
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> env;
        size_t columns, rows;
    };
    const Case cases[] = {
        {{"--width", "80"}, {}, 80, 30},
        {{}, {"COLUMNS=120"}, 120, 45},
        {{}, {"COLUMNS="}, 80, 30},
        {{}, {"COLUMNS=1"}, 1, 1},
        {{"--width", "320"}, {"COLUMNS=40"}, 320, 120},
        {{"--width", "1"}, {}, 1, 1},
    };
    TempDir dir;
    write_file(dir.file("adapter"), quarters_adapter());
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options) + ::testing::PrintToString(c.env));
        std::vector<std::string> args{"show", "--plain"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = run("MODE13", args, dir.file("adapter"), c.env);
        ASSERT_EQ(r.status, 0) << r.err;
        size_t rows = 0, start = 0;
        for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1, ++rows)
            EXPECT_EQ(end - start, c.columns) << "row " << rows;
        EXPECT_EQ(start, r.out.size());
        EXPECT_EQ(rows, c.rows);
    }
}

TEST(Mode13Show, FitsTheTerminalWithARowForThePrompt) {
    struct Case {
        std::vector<std::string> options;
        unsigned short terminal_columns, terminal_rows;
        size_t columns, rows;
    };
    const Case cases[] = {
        {{}, 220, 50, 131, 49},                  // the height decides
        {{}, 80, 50, 80, 30},                    // the width decides
        {{}, 400, 200, 320, 120},                // at most one character per pixel across
        {{"--width", "200"}, 220, 50, 200, 75},  // a width given is kept
    };
    TempDir dir;
    write_file(dir.file("adapter"), quarters_adapter());
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options) + " on " + std::to_string(c.terminal_columns) + "x" +
                     std::to_string(c.terminal_rows));
        std::vector<std::string> args{"show", "--plain"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const TerminalRun r =
            run_on_terminal(ChildSetup("MODE13", args, dir.file("adapter")), c.terminal_columns, c.terminal_rows);
        ASSERT_EQ(r.status, 0) << r.err;
        size_t rows = 0, start = 0;
        for (size_t end; (end = r.screen.find('\n', start)) != std::string::npos; start = end + 1, ++rows)
            EXPECT_EQ(end - start, c.columns) << "row " << rows;
        EXPECT_EQ(start, r.screen.size());
        EXPECT_EQ(rows, c.rows);
    }
}

}  // namespace
