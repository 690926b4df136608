// HUEMIXER: sets one entry of the VGA DAC palette to a red, green and blue
// intensity of 0 to 63 each.
#pragma once

#include "frame/texts.hpp"
#include "frame/tool_profile.hpp"
#include "platform/platform.hpp"

namespace hue_mixer {

using namespace frame;

// The ranges shown to the user are repeated as numbers in kProfile and in the parameter forms, so
// both places have to change together.
inline constexpr const char* kUsageRows[] = {
    kTopFrameRow,
    kBlankBoxRow,
    "║     SYNTAX:    HUEMIXER.exe Farb-Nummer,Rot-Anteil,Grün-Anteil,Blau-Anteil   ║",
    "║     ──────                                                                   ║",
    "║                4 Parameter; Leerzeichen hinter Kommas, sind nicht erlaubt !  ║",
    kBlankBoxRow,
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
    kBlankBoxRow,
    "║   MODE13-Kit: Farbpalette des VGA-DAC setzen             für Text und Grafik ║",
    kBlankBoxRow,
    "║   (c) 2026 MODE13-Kit, freie Software (MIT-Lizenz)        Farben 16 oder 256 ║",
    kBlankBoxRow,
    kBottomFrameRow,
};
inline constexpr auto kUsageScreen = make_usage_screen<true>(kUsageRows);
// Stops the build when an edit to the rows changes the written size.
static_assert(written_length(kUsageScreen.bytes) == 1764);

// The second blank after Rot-Anteil makes up for its shorter name, so all three texts are 30
// characters long.
inline constexpr auto kRedTooHigh = make_message("Rot-Anteil  zu hoch = Fehler !");
inline constexpr auto kGreenTooHigh = make_message("Grün-Anteil zu hoch = Fehler !");
inline constexpr auto kBlueTooHigh = make_message("Blau-Anteil zu hoch = Fehler !");
// The ü counts as one byte here, where UTF-8 would take two: Grün-Anteil comes to the same 30 as
// Blau-Anteil.
static_assert(written_length(kRedTooHigh.bytes) == 19 + 30 + 1 && written_length(kGreenTooHigh.bytes) == 19 + 30 + 1 &&
              written_length(kBlueTooHigh.bytes) == 19 + 30 + 1);

// Command line order, used as indexes into ParameterList::values; red, green and blue also follow
// the order of the DAC writes.
enum Parameter : uint8_t { FarbNummer, RotAnteil, GruenAnteil, BlauAnteil };

// Four parameters but three range checks: FarbNummer has no entry, only its eight-bit form. The
// shortest tail, 7, is that of 0,0,0,0.
inline constexpr ToolProfile kProfile = {
    .parameter_count = 4,
    .shortest_tail = 7,
    .longest_tail = 13,
    .forms = {kThreeDigits8, kTwoDigits8, kTwoDigits8, kTwoDigits8},
    .usage_screen = kUsageScreen.bytes,
    .range_check_count = 3,
    .range_checks = {{RotAnteil, 63, kRedTooHigh.bytes},
                     {GruenAnteil, 63, kGreenTooHigh.bytes},
                     {BlauAnteil, 63, kBlueTooHigh.bytes}},
};

// Selects the entry, then writes red, green and blue, as the DAC expects.
inline void set_dac_entry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    // The index has to come first because the data port carries no entry number of its own. The
    // DAC counts the data writes in threes, so leaving one out would shift the colours of whatever
    // is written next.
    platform::port_write_byte(platform::kDacWriteIndexPort, index);
    platform::port_write_byte(platform::kDacDataPort, red);
    platform::port_write_byte(platform::kDacDataPort, green);
    platform::port_write_byte(platform::kDacDataPort, blue);
}

// No pixel is touched: 1,2,63,3 writes index 1, then 2, 63 and 3, and pixels already holding
// colour number 1 change their look. The limit of 63 matches the DAC's six bits per colour.
inline void mix(const ParameterList& p) {
    set_dac_entry(static_cast<uint8_t>(p.values[FarbNummer]), static_cast<uint8_t>(p.values[RotAnteil]),
                  static_cast<uint8_t>(p.values[GruenAnteil]), static_cast<uint8_t>(p.values[BlauAnteil]));
}

}  // namespace hue_mixer
