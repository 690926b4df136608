// What a PNG's samples mean, as its sRGB, gAMA and cHRM chunks say, and
// their conversion to the sRGB that the rest of MODE13 load works in.
#pragma once

#include <stdint.h>

#include <array>
#include <vector>

struct spng_ctx;

namespace photo {

// Converts samples of one PNG's colour space to 8-bit sRGB. Without any of
// the three chunks, and for an sRGB chunk, the samples are sRGB already. A
// gAMA of 1/2.2 (0.45455, which image programs write beside true colour)
// counts as sRGB, with or without the sRGB primaries in cHRM.
class ToSrgb {
  public:
    // Reads the chunks of the decoder's PNG.
    explicit ToSrgb(spng_ctx* ctx);

    // Whether the samples are sRGB already, so that nothing needs converting.
    bool is_identity() const { return identity_; }

    // Red, green and blue of 16 bits (0-65535) to 8-bit sRGB.
    void convert(const uint16_t in[3], uint8_t out[3]) const;
    // The same for 8-bit samples.
    void convert8(const uint8_t in[3], uint8_t out[3]) const;

  private:
    bool identity_ = true;
    bool srgb_curve_ = true;                          // the samples follow the sRGB curve (else a power)
    double exponent_ = 1;                             // linear = sample ^ exponent, without the sRGB curve
    bool mix_ = false;                                // the primaries differ from sRGB's
    std::array<std::array<double, 3>, 3> to_srgb_{};  // linear file RGB to linear sRGB
    std::vector<float> linear_;                       // linear light per 16-bit sample
    std::array<float, 255> steps_{};                  // the linear light at which sRGB byte k becomes k + 1
};

}  // namespace photo
