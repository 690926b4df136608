#include "adapter/format.hpp"

#include <stdio.h>
#include <string.h>

namespace adapter {

namespace {

void set_entry(uint8_t* dac, unsigned index, uint8_t red, uint8_t green, uint8_t blue) {
    dac[index * 3 + 0] = red;
    dac[index * 3 + 1] = green;
    dac[index * 3 + 2] = blue;
}

// 24 hues at one intensity `high` and one saturation floor `low`: five
// levels per edge of the colour wheel, round blue, magenta, red, yellow,
// green, cyan and back towards blue.
void fill_hue_group(uint8_t* dac, unsigned first, uint8_t high, uint8_t low) {
    uint8_t level[5];
    for (unsigned k = 0; k < 5; ++k) level[k] = static_cast<uint8_t>(low + ((high - low) * k + 1) / 4);
    unsigned entry = first;
    for (unsigned k = 0; k <= 4; ++k) set_entry(dac, entry++, level[k], low, high);      // red rises
    for (unsigned k = 1; k <= 4; ++k) set_entry(dac, entry++, high, low, level[4 - k]);  // blue falls
    for (unsigned k = 1; k <= 4; ++k) set_entry(dac, entry++, high, level[k], low);      // green rises
    for (unsigned k = 1; k <= 4; ++k) set_entry(dac, entry++, level[4 - k], high, low);  // red falls
    for (unsigned k = 1; k <= 4; ++k) set_entry(dac, entry++, low, high, level[k]);      // blue rises
    for (unsigned k = 1; k <= 3; ++k) set_entry(dac, entry++, low, level[4 - k], high);  // green falls
}

}  // namespace

// The header at the start of a file: magic, format version, four zero bytes.
bool is_valid_header(const uint8_t* bytes, char* reason, size_t reason_size) {
    if (memcmp(bytes, kMagic, sizeof kMagic) != 0) {
        snprintf(reason, reason_size, "%s", "not an adapter file (wrong magic)");
        return false;
    }
    uint32_t version = 0;
    for (unsigned i = 0; i < 4; ++i) version |= static_cast<uint32_t>(bytes[8 + i]) << (8 * i);
    if (version != kVersion) {
        snprintf(reason, reason_size, "adapter format version %u, expected %u", version, kVersion);
        return false;
    }
    for (size_t i = 12; i < kHeaderSize; ++i)
        if (bytes[i] != 0) {
            snprintf(reason, reason_size, "not an adapter file (header byte %zu is %u, must be 0)", i, bytes[i]);
            return false;
        }
    return true;
}


void fill_default_dac(uint8_t dac[kDacSize]) {
    // The 16 EGA colours: bits 2, 1, 0 give red, green and blue at 42, bit 3
    // adds 21 to all three; entry 6 is brown, not dark yellow.
    for (unsigned i = 0; i < 16; ++i) {
        uint8_t bright = (i & 8) ? 21 : 0;
        set_entry(dac, i, static_cast<uint8_t>(((i & 4) ? 42 : 0) + bright),
                  static_cast<uint8_t>(((i & 2) ? 42 : 0) + bright), static_cast<uint8_t>(((i & 1) ? 42 : 0) + bright));
    }
    dac[6 * 3 + 1] = 21;

    constexpr uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (unsigned i = 0; i < 16; ++i) set_entry(dac, 16 + i, greys[i], greys[i], greys[i]);

    struct Intensity {
        uint8_t high;
        uint8_t lows[3];
    };
    constexpr Intensity intensities[3] = {{63, {0, 31, 45}}, {28, {0, 14, 20}}, {16, {0, 8, 11}}};
    unsigned first = 32;
    for (const Intensity& intensity : intensities)
        for (uint8_t low : intensity.lows) {
            fill_hue_group(dac, first, intensity.high, low);
            first += 24;
        }

    for (unsigned i = 248; i < 256; ++i) set_entry(dac, i, 0, 0, 0);
}

void fill_initial_state(uint8_t file[kFileSize]) {
    memset(file, 0, kFileSize);
    memcpy(file, kMagic, sizeof kMagic);
    for (unsigned i = 0; i < 4; ++i) file[8 + i] = static_cast<uint8_t>(kVersion >> (8 * i));
    fill_default_dac(file + kDacOffset);
}

bool is_valid_image(const uint8_t* bytes, size_t size, char* reason, size_t reason_size) {
    if (size != kFileSize) {
        snprintf(reason, reason_size, "not an adapter file (%zu bytes, an adapter has %zu)", size, kFileSize);
        return false;
    }
    return is_valid_header(bytes, reason, reason_size);
}

}  // namespace adapter
