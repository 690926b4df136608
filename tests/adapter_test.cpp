// The adapter file: its initial state and the default palette of mode 13h.
#include <gtest/gtest.h>

#include <array>

#include "adapter/reasons.hpp"
#include "platform/host/adapter.hpp"

namespace {

TEST(DefaultPalette, HasTheStandardModeThirteenEntries) {
    std::array<uint8_t, adapter::kDacSize> dac{};
    adapter::fill_default_dac(dac.data());
    // Three bytes make an entry, so entry 1 is read from bytes 3 to 5. They are widened to int to
    // compare with the pins and to print as numbers.
    auto entry = [&](unsigned i) { return std::array<int, 3>{dac[i * 3], dac[i * 3 + 1], dac[i * 3 + 2]}; };
    // The pins sit where the palette changes its rule: the sixteen text colours (6 is brown, its
    // green halved to 21), the grey ramp from 16 to 31, the hue circle from 32 with a pure or
    // mixed primary every four entries, then the dimmer circles and the black tail from 248.
    const std::pair<unsigned, std::array<int, 3>> pins[] = {
        {0, {0, 0, 0}},     {1, {0, 0, 42}},     {6, {42, 21, 0}},  {7, {42, 42, 42}},  {8, {21, 21, 21}},
        {14, {63, 63, 21}}, {15, {63, 63, 63}},  {16, {0, 0, 0}},   {23, {24, 24, 24}}, {31, {63, 63, 63}},
        {32, {0, 0, 63}},   {33, {16, 0, 63}},   {36, {63, 0, 63}}, {40, {63, 0, 0}},   {44, {63, 63, 0}},
        {48, {0, 63, 0}},   {52, {0, 63, 63}},   {55, {0, 16, 63}}, {56, {31, 31, 63}}, {104, {0, 0, 28}},
        {176, {0, 0, 16}},  {247, {11, 12, 16}}, {248, {0, 0, 0}},  {255, {0, 0, 0}},
    };
    for (const auto& [index, rgb] : pins) EXPECT_EQ(entry(index), rgb) << index;
    // A DAC component has six bits, so 63 is the ceiling for the entries that no pin covers too.
    for (uint8_t v : dac) EXPECT_LE(v, 63);
}

TEST(InitialState, IsHeaderBlankWindowAndDefaultPalette) {
    std::vector<uint8_t> file(adapter::kFileSize);
    adapter::fill_initial_state(file.data());
    EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "MODE13AD");
    EXPECT_EQ(file[8], 1);
    // Bytes 0 to 8 are checked above; the rest of the header and the whole window must be zero.
    // ASSERT stops at the first wrong byte instead of reporting thousands.
    for (size_t i = 9; i < adapter::kDacOffset; ++i) ASSERT_EQ(file[i], 0) << i;
    std::array<uint8_t, adapter::kDacSize> dac{};
    adapter::fill_default_dac(dac.data());
    EXPECT_TRUE(std::equal(dac.begin(), dac.end(), file.begin() + adapter::kDacOffset));
    const kit::Result checked = adapter::check_image(file.data(), file.size());
    EXPECT_TRUE(checked) << checked.text();
    EXPECT_STREQ(checked.text(), "");
}

TEST(AdapterHeader, AnyOneByteChangedIsRefused) {
    for (size_t at = 0; at < adapter::kHeaderSize; ++at)
        for (unsigned change : {0x01u, 0x20u, 0x80u, 0xFFu}) {
            // A fresh copy each round keeps the damage to one byte. No mask is zero, so the XOR
            // does change it; 20h, for one, turns the M into m.
            adapter::Header header = adapter::kHeader;
            header.bytes[at] ^= static_cast<uint8_t>(change);
            EXPECT_NE(adapter::check_header(header.bytes), adapter::Fault::None) << "byte " << at << " ^ " << change;
        }
    // The untouched header must pass, or a check that refuses everything would satisfy the loop.
    EXPECT_EQ(adapter::check_header(adapter::kHeader.bytes), adapter::Fault::None);
}

}  // namespace
