// The usage screens and messages as stored: code page 437 bytes, box rows of
// 80 characters, "$" only at the end.
#include <gtest/gtest.h>

#include <string>

#include "frame/messages.hpp"
#include "tools/dot_plot/dot_plot.hpp"
#include "tools/hue_mixer/hue_mixer.hpp"
#include "tools/orb_shade/orb_shade.hpp"
#include "tools/range_messages.hpp"
#include "tools/rule_plot/rule_plot.hpp"

namespace {

std::string stored(const char* text) { return std::string(text, frame::written_length(text)); }

struct ScreenCase {
    const char* name;
    const char* screen;
    size_t size;
    size_t rows;
    bool crlf_after;
};

const ScreenCase kScreens[] = {
    {"DOT_PLOT", dot_plot::kUsageScreen.bytes, 1204, 15, true},
    {"HUEMIXER", hue_mixer::kUsageScreen.bytes, 1764, 22, true},
};

TEST(UsageScreens, AreBoxedRowsOfEightyCodePage437Characters) {
    const std::string top = "\xC9" + std::string(78, '\xCD') + "\xBB";
    const std::string bottom = "\xC8" + std::string(78, '\xCD') + "\xBC";
    for (const ScreenCase& c : kScreens) {
        SCOPED_TRACE(c.name);
        const std::string s = stored(c.screen);
        ASSERT_EQ(s.size(), c.size);
        EXPECT_EQ(s.substr(0, 2), "\r\n");
        EXPECT_EQ(s.substr(2, 80), top);
        EXPECT_EQ(s.substr(2 + (c.rows - 1) * 80, 80), bottom);
        for (size_t row = 1; row + 1 < c.rows; ++row) {
            EXPECT_EQ(s[2 + row * 80], '\xBA') << row;
            EXPECT_EQ(s[2 + row * 80 + 79], '\xBA') << row;
        }
        EXPECT_EQ(s.size() == 2 + c.rows * 80 + 2, c.crlf_after);
        if (c.crlf_after) {
            EXPECT_EQ(s.substr(s.size() - 2), "\r\n");
        }
        EXPECT_EQ(s.find('$'), std::string::npos);
    }
}

TEST(UsageScreens, HoldTheProgramsOwnRowsInCodePage437) {
    // Row 8 of DOT_PLOT: "für" with u-umlaut 81h and the box bar B3h.
    const std::string dot = stored(dot_plot::kUsageScreen.bytes);
    EXPECT_EQ(dot.substr(2 + 7 * 80, 24), "\xBA \xB3 f\x81r GRAFIK-MODE: 19\xB3");
    // Row 16 of HUEMIXER ends with "wei" + sharp s E1h.
    const std::string hue = stored(hue_mixer::kUsageScreen.bytes);
    EXPECT_EQ(hue.substr(2 + 15 * 80 + 67, 13), "  wei\xE1      \xBA");
    EXPECT_EQ(hue.substr(2 + 17 * 80 + 59, 21), "f\x81r Text und Grafik \xBA");
    EXPECT_EQ(hue.substr(2 + 19 * 80 + 60, 20), "Farben 16 oder 256 \xBA");
}

TEST(Messages, AreNineteenBlanksTheTextAndABell) {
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
    for (const auto& [message, text] : cases) EXPECT_EQ(stored(message), std::string(19, ' ') + text + "\a");
    EXPECT_EQ(frame::written_length(frame::kTooFewParametersMessage.bytes), 60u);
}

}  // namespace
