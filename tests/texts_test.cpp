// The usage screens and messages as stored: code page 437 bytes, box rows of
// 80 characters, "$" only at the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/messages.hpp"
#include "tests/support/process.hpp"
#include "tests/support/tools.hpp"
#include "tools/dot_plot/dot_plot.hpp"
#include "tools/hue_mixer/hue_mixer.hpp"
#include "tools/orb_shade/orb_shade.hpp"
#include "tools/range_messages.hpp"
#include "tools/ring_plot/ring_plot.hpp"
#include "tools/rule_plot/rule_plot.hpp"

using test_support::stored;

namespace {

// A boxed screen and the measures it must have. Its text is a line break, then rows of 80 bytes
// with no line ends between them, as an 80-column console wraps by itself, then a second line
// break on some screens.
struct ScreenCase {
    const char* name;
    const char* screen;
    // Bytes before the "$", counting the CR LF in front and the one behind the box if there is
    // one.
    size_t size;
    // Counts the top and bottom borders too.
    size_t rows;
    // Whether CR LF follows the bottom border.
    bool crlf_after;
};

// The sizes follow from the layout: 2 + 15 * 80 + 2 = 1204 bytes and 2 + 22 * 80 + 2 = 1764. A row
// added to one of these screens raises its size by 80 and its rows by 1, and needs its text in
// kWholeScreens as well.
const ScreenCase kScreens[] = {
    {"DOT_PLOT", dot_plot::kUsageScreen.bytes, 1204, 15, true},
    {"HUEMIXER", hue_mixer::kUsageScreen.bytes, 1764, 22, true},
};

// Checks the frame by offsets alone. A code page 437 character is one byte, so row r, counted from
// 0, begins at byte 2 + r * 80. What stands inside the frame is left to the tests below.
TEST(UsageScreens, AreBoxedRowsOfEightyCodePage437Characters) {
    const std::string top = "\xC9" + std::string(78, '\xCD') + "\xBB";
    const std::string bottom = "\xC8" + std::string(78, '\xCD') + "\xBC";
    for (const ScreenCase& c : kScreens) {
        SCOPED_TRACE(c.name);
        const std::string s = stored(c.screen);
        // Asserted rather than expected: the indexing below has no bounds check and substr throws
        // when it starts past the end, so a wrong size has to end the test here.
        ASSERT_EQ(s.size(), c.size);
        EXPECT_EQ(s.substr(0, 2), "\r\n");
        EXPECT_EQ(s.substr(2, 80), top);
        // With 15 rows the bottom border begins at 2 + 14 * 80 = 1122, with 22 rows at 2 + 21 * 80
        // = 1682.
        EXPECT_EQ(s.substr(2 + (c.rows - 1) * 80, 80), bottom);
        // Skips the first and last rows, which have corners where the others have side bars.
        for (size_t row = 1; row + 1 < c.rows; ++row) {
            // A character lost in one row and made up for in a later one keeps the total size
            // right, but the next row's left bar is then no longer at its offset, which shows
            // here.
            EXPECT_EQ(s[2 + row * 80], '\xBA') << row;
            EXPECT_EQ(s[2 + row * 80 + 79], '\xBA') << row;
        }
        // Compares two bools, so it also fails when the table says there is no closing line break
        // but the size has room for one. This ties size, rows and crlf_after to each other.
        EXPECT_EQ(s.size() == 2 + c.rows * 80 + 2, c.crlf_after);
        if (c.crlf_after) {
            EXPECT_EQ(s.substr(s.size() - 2), "\r\n");
        }
        EXPECT_EQ(s.find('$'), std::string::npos);
    }
}

// Spot checks on the raw bytes beyond ASCII. A text stored as UTF-8 by mistake would hold two
// bytes for a u-umlaut and three for a box bar, and would not match.
TEST(UsageScreens, HoldTheProgramsOwnRowsInCodePage437) {
    // Row 8 of DOT_PLOT: "für" with u-umlaut 81h and the box bar B3h.
    const std::string dot = stored(dot_plot::kUsageScreen.bytes);
    // The row starts at 2 + 7 * 80 = 562, and 24 bytes reach from the left border to the inner
    // box's right bar. A hex escape takes in every hex digit behind it: the r after 81h ends it,
    // but a letter from a to f would need a string literal of its own.
    EXPECT_EQ(dot.substr(2 + 7 * 80, 24), "\xBA \xB3 f\x81r GRAFIK-MODE: 19\xB3");
    // Row 16 of HUEMIXER ends with "wei" + sharp s E1h.
    const std::string hue = stored(hue_mixer::kUsageScreen.bytes);
    // Column 67 plus 13 bytes makes 80, so the slice ends with the right border, as do the two
    // below with 59 + 21 and 60 + 20.
    EXPECT_EQ(hue.substr(2 + 15 * 80 + 67, 13), "  wei\xE1      \xBA");
    EXPECT_EQ(hue.substr(2 + 17 * 80 + 59, 21), "f\x81r Text und Grafik \xBA");
    EXPECT_EQ(hue.substr(2 + 19 * 80 + 60, 20), "Farben 16 oder 256 \xBA");
}

// Every screen whole, as its reader sees it (UTF-8), row by row: a changed
// byte anywhere in any of them shows.
struct WholeScreen {
    const char* name;
    // Code page 437 up to its "$"; the test converts it to UTF-8 before comparing.
    const char* screen;
    // When false, the text must end with the last character of the bottom border.
    bool crlf_after;
    // Typed as UTF-8, borders included and without line breaks, so the strings differ in byte
    // length although they are equally wide on the screen.
    std::vector<std::string> rows;
};

// The number word in the credit rows is compared too, so a tool added to the kit changes these
// rows as well as the screens themselves.
const WholeScreen kWholeScreens[] = {
    {"DOT_PLOT",
     dot_plot::kUsageScreen.bytes,
     true,
     {
         "╔══════════════════════════════════════════════════════════════════════════════╗",
         "║                                                                              ║",
         "║           SYNTAX:       DOT_PLOT.exe X-Position,Y-Position,Farbe             ║",
         "║                                                                              ║",
         "║ ┌────────────────────┐       X-Position:  von  0  bis  319                   ║",
         "║ │    PIXEL-SETZER    │                                                       ║",
         "║ │                    │       Y-Position:  von  0  bis  199                   ║",
         "║ │ für GRAFIK-MODE: 19│                                        Version  1.0   ║",
         "║ └────────────────────┘       Farbe:       von  0  bis  255    ────────────   ║",
         "║                                                                              ║",
         "║   MODE13-Kit: fünf kleine Zeichenwerkzeuge für den VGA-Modus 13h             ║",
         "║                                                                              ║",
         "║   (c) 2026 die Entwickler des MODE13-Kits, freie Software (MIT-Lizenz)       ║",
         "║                                                                              ║",
         "╚══════════════════════════════════════════════════════════════════════════════╝",
     }},
    {"RULEPLOT",
     rule_plot::kUsageScreen.bytes,
     false,
     {
         "╔══════════════════════════════════════════════════════════════════════════════╗",
         "║                                                                              ║",
         "║           SYNTAX:       RULEPLOT.exe X-Anfang,Y-Anfang,X-Ende,Y-Ende,Farbe   ║",
         "║                                                                              ║",
         "║ ┌────────────────────┐         X-Positionen:  von  0  bis  319               ║",
         "║ │        LINIEN      │                                             benutze   ║",
         "║ │                    │         Y-Positionen:  von  0  bis  199               ║",
         "║ │ für GRAFIK-MODE: 19│                                           5 Parameter ║",
         "║ └────────────────────┘         Farbe:         von  0  bis  255               ║",
         "║                                                                              ║",
         "║   MODE13-Kit: fünf kleine Zeichenwerkzeuge für den VGA-Modus 13h             ║",
         "║                                                                 Version  2.0 ║",
         "║   (c) 2026 die Entwickler des MODE13-Kits, MIT-Lizenz           ──────────── ║",
         "║                                                                              ║",
         "╚══════════════════════════════════════════════════════════════════════════════╝",
     }},
    {"RINGPLOT",
     ring_plot::kUsageScreen.bytes,
     false,
     {
         "╔══════════════════════════════════════════════════════════════════════════════╗",
         "║                                                                              ║",
         "║           SYNTAX:  RINGPLOT.exe X-Mittelpunkt,Y-Mittelpunkt,Radius,Farbe     ║",
         "║                                                                              ║",
         "║ ┌────────────────────┐      X-Mittelpunkt    :  von  0  bis  319             ║",
         "║ │        KREIS       │                                                       ║",
         "║ │                    │      Y-Mittelpunkt    :  von  0  bis  199             ║",
         "║ │ für GRAFIK-MODE: 19│                                                       ║",
         "║ └────────────────────┘      Radius           :  von  0  bis  255             ║",
         "║                                                                              ║",
         "║      4 Parameter            Farbe            :  von  0  bis  255             ║",
         "║                                                                              ║",
         "║   MODE13-Kit: fünf kleine Zeichenwerkzeuge für den VGA-Modus 13h             ║",
         "║                                                                  Version 1.0 ║",
         "║   (c) 2026 die Entwickler des MODE13-Kits, freie Software (MIT-Lizenz)       ║",
         "║                                                                              ║",
         "╚══════════════════════════════════════════════════════════════════════════════╝",
     }},
    {"ORBSHADE",
     orb_shade::kUsageScreen.bytes,
     false,
     {
         "╔══════════════════════════════════════════════════════════════════════════════╗",
         "║                                                                              ║",
         "║ SYNTAX:  ORBSHADE X-Mittelpunkt,Y-Mittelpunkt,Radius,Farbe,Farbverringerung  ║",
         "║                                                                              ║",
         "║ ┌────────────────────┐        X-Mittelpunkt    :  von  0  bis  319           ║",
         "║ │        BALL        │                                                       ║",
         "║ │                    │        Y-Mittelpunkt    :  von  0  bis  199           ║",
         "║ │ für GRAFIK-MODE: 19│                                                       ║",
         "║ └────────────────────┘        Radius           :  von  0  bis  255           ║",
         "║                                                                              ║",
         "║      5 Parameter              Farbe            :  von  0  bis  255           ║",
         "║                                                                              ║",
         "║     Version  1.0              Farb-Verringerung:  von  0  bis  255           ║",
         "║                                                                              ║",
         "║   MODE13-Kit: fünf kleine Zeichenwerkzeuge für den VGA-Modus 13h             ║",
         "║                                                                              ║",
         "║   (c) 2026 die Entwickler des MODE13-Kits, freie Software (MIT-Lizenz)       ║",
         "║                                                                              ║",
         "╚══════════════════════════════════════════════════════════════════════════════╝",
     }},
    {"HUEMIXER",
     hue_mixer::kUsageScreen.bytes,
     true,
     {
         "╔══════════════════════════════════════════════════════════════════════════════╗",
         "║                                                                              ║",
         "║     SYNTAX:    HUEMIXER.exe Farb-Nummer,Rot-Anteil,Grün-Anteil,Blau-Anteil   ║",
         "║     ──────                                                                   ║",
         "║                4 Parameter; Leerzeichen hinter Kommas, sind nicht erlaubt !  ║",
         "║                                                                              ║",
         "║                                                         Farb-Nr.│ Farb-Name  ║",
         "║   FARBANTEILE     1. Farb-Nummer:  von  0  bis  255     ────────┼──────────  ║",
         "║   ───────────                                               0   │  schwarz   ║",
         "║     SETZEN        2. Rot- Anteil:  von  0  bis   63         1   │  blau      ║",
         "║     ──────                                                  2   │  grün      ║",
         "║      RGB          3. Grün-Anteil:  von  0  bis   63         3   │  cyan      ║",
         "║      ───                                                    4   │  rot       ║",
         "║                   4. Blau-Anteil:  von  0  bis   63         5   │  magenta   ║",
         "║   Version   1.0                                             6   │  braun     ║",
         "║  _  _  _  _  _  _  _  _  _  _  _  _  _  _  _  _  _          7   │  weiß      ║",
         "║                                                                              ║",
         "║   MODE13-Kit: Farbpalette des VGA-DAC setzen             für Text und Grafik ║",
         "║                                                                              ║",
         "║   (c) 2026 MODE13-Kit, freie Software (MIT-Lizenz)        Farben 16 oder 256 ║",
         "║                                                                              ║",
         "╚══════════════════════════════════════════════════════════════════════════════╝",
     }},
};

// Walks through the converted text with one running offset, taking from it as many bytes as the
// expected row has. A change that keeps a row's byte length fails that row alone; one that alters
// the length shifts the rows after it too, so look at the first failure.
TEST(UsageScreens, AreExactlyTheirRows) {
    for (const WholeScreen& c : kWholeScreens) {
        SCOPED_TRACE(c.name);
        const std::string text = test_support::utf8_of(c.screen);
        // The rows are counted from behind this line break; without it the offsets below would be
        // wrong from the start.
        ASSERT_EQ(text.substr(0, 2), "\r\n");
        size_t at = 2;
        for (size_t row = 0; row < c.rows.size(); ++row) {
            // Rows are numbered from 1 in this message, but from 0 in the frame test above.
            EXPECT_EQ(text.substr(at, c.rows[row].size()), c.rows[row]) << "row " << row + 1;
            // Advances by bytes, not by 80 columns. The top border is 80 * 3 = 240 bytes, so row 2
            // starts at 242; a blank row is 3 + 78 + 3 = 84 bytes, so row 3 starts at 326.
            at += c.rows[row].size();
        }
        // Takes all that is left, so an extra row or stray bytes behind the box fail as well.
        EXPECT_EQ(text.substr(at), c.crlf_after ? "\r\n" : "");
    }
}

// Holds each message to one layout, so the table lists only the wording between the blanks and the
// bell.
TEST(Messages, AreNineteenBlanksTheTextAndABell) {
    // The wording is in code page 437, hence 81h in the green message. The two blanks after
    // Rot-Anteil belong to the text: they make it as wide as the 11 characters of Blau-Anteil, so
    // that both go on in the same column.
    const std::pair<const char*, std::string> cases[] = {
        {frame::kTooFewParametersMessage.bytes, "zu wenige Parameter angegeben = Fehler !"},
        {frame::kTooManyParametersMessage.bytes, "zu viele Parameter angegeben = Fehler !"},
        {frame::kNotADigitMessage.bytes, "keine Ziffer = Fehler !"},
        {tools::kXTooHigh.bytes, "X-Wert zu hoch = Fehler !"},
        {tools::kYTooHigh.bytes, "Y-Wert zu hoch = Fehler !"},
        {tools::kRadiusTooHigh.bytes, "Radius zu hoch = Fehler !"},
        {tools::kColourNumberTooHigh.bytes, "Farb-Nr. zu hoch = Fehler !"},
        {dot_plot::kColourTooHigh.bytes, "Farb-Wert zu hoch = Fehler !"},
        {rule_plot::kStartXTooHigh.bytes, "X-Anfang zu hoch = Fehler !"},
        {rule_plot::kStartYTooHigh.bytes, "Y-Anfang zu hoch = Fehler !"},
        {rule_plot::kEndXTooHigh.bytes, "X-Ende zu hoch = Fehler !"},
        {rule_plot::kEndYTooHigh.bytes, "Y-Ende zu hoch = Fehler !"},
        {orb_shade::kDecrementTooHigh.bytes, "Farb-Verringerung zu hoch = Fehler !"},
        {hue_mixer::kRedTooHigh.bytes, "Rot-Anteil  zu hoch = Fehler !"},
        {hue_mixer::kGreenTooHigh.bytes, "Gr\x81n-Anteil zu hoch = Fehler !"},
        {hue_mixer::kBlueTooHigh.bytes, "Blau-Anteil zu hoch = Fehler !"},
    };
    // Compared as stored bytes, without conversion. The bell is the last byte before the "$", and
    // no line break follows it.
    for (const auto& [message, text] : cases) EXPECT_EQ(stored(message), std::string(19, ' ') + text + "\a");
    // Checks the length function against a number worked out by hand: 19 blanks, 40 characters of
    // text and the bell make 60, with the "$" left out.
    EXPECT_EQ(frame::written_length(frame::kTooFewParametersMessage.bytes), 60u);
}

}  // namespace

// The texts that count the tools by hand say what the build's list of them
// holds: the credit row's German word and the man page's "five".
TEST(Texts, ThoseThatCountTheToolsAgreeWithTheBuildsList) {
    // The index is the number itself, so the words must stay in order from zero. With five tools,
    // index 5 gives the word expected in the credit row.
    constexpr const char* kGerman[] = {"null", "eins",  "zwei",   "drei", "vier",
                                       "fünf", "sechs", "sieben", "acht", "neun"};
    // Needs as many words as the German list, as only that one's size is checked below.
    constexpr const char* kEnglish[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
    // Stops the build at ten tools, before an index could run past the lists; both then need more
    // words.
    static_assert(tools::kToolCount < std::size(kGerman));
    // The blank and the next word are part of the search, so the number has to stand right before
    // them. The match is by bytes, so the row must hold its umlaut in the same encoding as the
    // list above.
    EXPECT_NE(std::string(frame::kCreditRowKit).find(std::string(kGerman[tools::kToolCount]) + " kleine"),
              std::string::npos);
    // The macro has to be a string literal, since it is joined to the path behind it at compile
    // time. The page is read from the source tree when the test runs, so that tree must still be
    // there.
    const std::string man = test_support::read_text(MODE13_SOURCE_DIR "/man/MODE13.1");
    // The words must stand on one line of the man page's source, with a plain apostrophe and
    // single blanks; rewrapping the paragraph in the middle of them fails the test.
    EXPECT_NE(man.find(std::string("kit's ") + kEnglish[tools::kToolCount] + " drawing programs"), std::string::npos);
}
