/*
 * Turns the colour information of a PNG into a conversion of its samples to 8-bit sRGB. The
 * constructor asks libspng for the sRGB, gAMA and cHRM values and settles on a tone curve and,
 * where the primaries differ, a matrix. Unless the result is the identity, it then fills two
 * tables, one from sample to linear light and one of the thresholds between output bytes.
 * Conversion only reads this state: table lookup, optional matrix, then a search among the
 * thresholds.
 */
#include "mode13/photo/colour_space.hpp"

#include <math.h>
#include <spng.h>

#include <algorithm>

namespace photo {

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

constexpr uint32_t kSrgbGamma = 45455;    // gAMA's 1/2.2 in units of 1/100000
// With this tolerance gAMA values from 45405 to 45505, both included, count as sRGB.
constexpr uint32_t kGammaTolerance = 50;  // writers round 1/2.2 differently
constexpr double kChromaticityTolerance = 0.001;

// The sRGB primaries and white point (D65), as cHRM gives them.
constexpr spng_chrm kSrgbChromaticities{0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};

double linear_of_srgb(double v) { return v <= 0.04045 ? v / 12.92 : pow((v + 0.055) / 1.055, 2.4); }

Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) m[i][j] += a[i][k] * b[k][j];
    return m;
}

// Inverts by cofactors over the determinant. A nearly singular matrix gives false and leaves
// `inverse` unset, so the result must be checked before use.
bool invert(const Matrix& a, Matrix& inverse) {
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    if (fabs(det) < 1e-12) return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Taking the two other rows and columns cyclically puts the cofactor's sign into the
            // order of the products, so no separate minus is needed. Row and column are swapped
            // here, which transposes the cofactors.
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            inverse[i][j] = (a[r0][c0] * a[r1][c1] - a[r0][c1] * a[r1][c0]) / det;
        }
    return true;
}

// XYZ of a chromaticity at Y = 1. It divides by y, so y must not be 0; rgb_to_xyz() checks that
// for a file's values.
std::array<double, 3> xyz_of(double x, double y) { return {x / y, 1.0, (1 - x - y) / y}; }

// Linear RGB of these primaries to XYZ, white at Y = 1.
bool rgb_to_xyz(const spng_chrm& c, Matrix& m) {
    if (c.red_y <= 0 || c.green_y <= 0 || c.blue_y <= 0 || c.white_point_y <= 0) return false;
    const auto r = xyz_of(c.red_x, c.red_y), g = xyz_of(c.green_x, c.green_y), b = xyz_of(c.blue_x, c.blue_y);
    const Matrix primaries{{{r[0], g[0], b[0]}, {r[1], g[1], b[1]}, {r[2], g[2], b[2]}}};
    Matrix inverse;
    if (!invert(primaries, inverse)) return false;
    const auto w = xyz_of(c.white_point_x, c.white_point_y);
    for (int j = 0; j < 3; ++j) {
        // The weight of each primary that makes red, green and blue of 1 add up to the white
        // point.
        const double s = inverse[j][0] * w[0] + inverse[j][1] * w[1] + inverse[j][2] * w[2];
        for (int i = 0; i < 3; ++i) m[i][j] = primaries[i][j] * s;
    }
    return true;
}

// Bradford's adaptation from one white point to another, in XYZ.
Matrix adaptation(const spng_chrm& from, const spng_chrm& to) {
    constexpr Matrix kBradford{{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
    Matrix inverse;
    invert(kBradford, inverse);
    const auto a = xyz_of(from.white_point_x, from.white_point_y), b = xyz_of(to.white_point_x, to.white_point_y);
    Matrix scale{};
    for (int i = 0; i < 3; ++i) {
        const double cone_a = kBradford[i][0] * a[0] + kBradford[i][1] * a[1] + kBradford[i][2] * a[2];
        const double cone_b = kBradford[i][0] * b[0] + kBradford[i][1] * b[1] + kBradford[i][2] * b[2];
        scale[i][i] = cone_b / cone_a;
    }
    return multiply(inverse, multiply(scale, kBradford));
}

bool near(double a, double b) { return fabs(a - b) <= kChromaticityTolerance; }

bool is_srgb(const spng_chrm& c) {
    const spng_chrm& s = kSrgbChromaticities;
    return near(c.white_point_x, s.white_point_x) && near(c.white_point_y, s.white_point_y) && near(c.red_x, s.red_x) &&
           near(c.red_y, s.red_y) && near(c.green_x, s.green_x) && near(c.green_y, s.green_y) &&
           near(c.blue_x, s.blue_x) && near(c.blue_y, s.blue_y);
}

}  // namespace

ToSrgb::ToSrgb(spng_ctx* ctx) {
    uint8_t intent = 0;
    if (spng_get_srgb(ctx, &intent) == 0) return;  // sRGB itself, whatever else is there
    uint32_t gamma = 0;
    // A gamma of 0 is passed over, as the division below could not take it.
    if (spng_get_gama_int(ctx, &gamma) == 0 && gamma > 0 &&
        (gamma + kGammaTolerance < kSrgbGamma || gamma > kSrgbGamma + kGammaTolerance)) {
        // gAMA is the power that encoded linear light: sample = linear ^ gamma.
        srgb_curve_ = false;
        exponent_ = 100000.0 / gamma;
    }
    spng_chrm chrm{};
    Matrix file_to_xyz, srgb_to_xyz, xyz_to_srgb;
    // The order matters: rgb_to_xyz() rejects a white point with y of 0 or less before
    // adaptation() divides by it. Chromaticities that fail leave mix_ false, and only the curve
    // applies.
    if (spng_get_chrm(ctx, &chrm) == 0 && !is_srgb(chrm) && rgb_to_xyz(chrm, file_to_xyz) &&
        rgb_to_xyz(kSrgbChromaticities, srgb_to_xyz) && invert(srgb_to_xyz, xyz_to_srgb)) {
        mix_ = true;
        // Applied from right to left: file RGB to XYZ, the file's white to sRGB's, XYZ to linear
        // sRGB.
        to_srgb_ = multiply(xyz_to_srgb, multiply(adaptation(chrm, kSrgbChromaticities), file_to_xyz));
    }
    identity_ = srgb_curve_ && !mix_;
    if (identity_) return;
    linear_.resize(65536);
    for (size_t v = 0; v < linear_.size(); ++v)
        linear_[v] = static_cast<float>(srgb_curve_ ? linear_of_srgb(v / 65535.0) : pow(v / 65535.0, exponent_));
    // Thresholds lie halfway between neighbouring bytes on the sRGB curve. They ascend, which the
    // binary search in convert() relies on.
    for (size_t k = 0; k < steps_.size(); ++k) steps_[k] = static_cast<float>(linear_of_srgb((k + 0.5) / 255.0));
}

void ToSrgb::convert(const uint16_t in[3], uint8_t out[3]) const {
    if (identity_) {
        // Rounds to the nearest byte: 128 gives 65407 / 65535 = 0, and 129 gives 65662 / 65535 =
        // 1.
        for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((in[c] * 255u + 32767u) / 65535u);
        return;
    }
    double linear[3];
    for (int c = 0; c < 3; ++c) linear[c] = linear_[in[c]];
    if (mix_) {
        double mixed[3];
        for (int i = 0; i < 3; ++i)
            mixed[i] = to_srgb_[i][0] * linear[0] + to_srgb_[i][1] * linear[1] + to_srgb_[i][2] * linear[2];
        // Mixing may leave the range 0 to 1. The search below clamps it: light under the first
        // step gives 0, light above the last gives 255.
        for (int c = 0; c < 3; ++c) linear[c] = mixed[c];
    }
    // The sRGB byte nearest to the light, found among the steps between bytes.
    for (int c = 0; c < 3; ++c)
        out[c] = static_cast<uint8_t>(std::upper_bound(steps_.begin(), steps_.end(), static_cast<float>(linear[c])) -
                                      steps_.begin());
}

void ToSrgb::convert8(const uint8_t in[3], uint8_t out[3]) const {
    // 255 * 257 = 65535, so 8-bit samples fill the 16-bit range exactly, and in the identity case
    // each comes back unchanged.
    const uint16_t wide[3] = {static_cast<uint16_t>(in[0] * 257u), static_cast<uint16_t>(in[1] * 257u),
                              static_cast<uint16_t>(in[2] * 257u)};
    convert(wide, out);
}

}  // namespace photo
