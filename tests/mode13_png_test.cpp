// MODE13 png: the picture and palette come back exactly, the bytes depend on
// nothing but the adapter, and enlargements keep every pixel.
#include <gtest/gtest.h>

#include "adapter.hpp"
#include "support/png.hpp"
#include "support/process.hpp"

using namespace test_support;

namespace {

constexpr size_t kVisible = 64000;

void expect_palette_is_widened_dac(const DecodedPng& png, const std::vector<uint8_t>& adapter_image) {
    ASSERT_EQ(png.palette.size(), adapter::kDacSize);
    for (size_t i = 0; i < adapter::kDacSize; ++i) {
        const uint8_t dac = adapter_image[adapter::kDacOffset + i];
        ASSERT_EQ(png.palette[i], (dac << 2) | (dac >> 4)) << "palette byte " << i;
        // The top six bits give the DAC value back.
        ASSERT_EQ(png.palette[i] >> 2, dac) << "palette byte " << i;
    }
}

TEST(Mode13Png, GivesBackDisplayMemoryAndDacExactly) {
    TempDir dir;
    const std::vector<uint8_t> image = random_adapter(13);
    write_file(dir.file("adapter"), image);
    const RunResult r = run("MODE13", {"png", dir.file("out.png")}, dir.file("adapter"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const DecodedPng png = decode_png(read_file(dir.file("out.png")));
    EXPECT_EQ(png.width, 320u);
    EXPECT_EQ(png.height, 200u);
    EXPECT_EQ(png.colour_type, 3u);
    EXPECT_EQ(png.bit_depth, 8u);
    ASSERT_EQ(png.indices.size(), kVisible);
    EXPECT_TRUE(std::equal(png.indices.begin(), png.indices.end(), image.begin() + adapter::kWindowOffset));
    expect_palette_is_widened_dac(png, image);
    EXPECT_EQ(read_file(dir.file("adapter")), image);
}

TEST(Mode13Png, SameAdapterGivesTheSameBytes) {
    TempDir dir;
    const std::vector<uint8_t> image = random_adapter(7);
    write_file(dir.file("first.adapter"), image);
    write_file(dir.file("second.adapter"), image);
    // Other file names, another time zone and another working moment must
    // not show in the file.
    ASSERT_EQ(run("MODE13", {"png", dir.file("a.png")}, dir.file("first.adapter")).status, 0);
    ASSERT_EQ(run("MODE13", {"png", dir.file("b.png"), "--adapter", dir.file("second.adapter")}, "", {"TZ=Asia/Tokyo"})
                  .status,
              0);
    EXPECT_EQ(read_file(dir.file("a.png")), read_file(dir.file("b.png")));

    // The bytes outside the visible picture are not part of it.
    std::vector<uint8_t> hidden_changed = image;
    hidden_changed[adapter::kWindowOffset + 64000] ^= 0xFF;
    hidden_changed[adapter::kWindowOffset + 65535] ^= 0xFF;
    write_file(dir.file("second.adapter"), hidden_changed);
    ASSERT_EQ(run("MODE13", {"png", dir.file("c.png")}, dir.file("second.adapter")).status, 0);
    EXPECT_EQ(read_file(dir.file("a.png")), read_file(dir.file("c.png")));
}

TEST(Mode13Png, EnlargementsRepeatEveryPixelAsABlock) {
    struct Case {
        std::vector<std::string> options;
        unsigned across, down;
    };
    const Case cases[] = {
        {{}, 1, 1},
        {{"--scale", "3"}, 3, 3},
        {{"--scale=2"}, 2, 2},
        {{"--aspect"}, 5, 6},
        {{"--aspect", "--scale", "2"}, 10, 12},
    };
    TempDir dir;
    const std::vector<uint8_t> image = random_adapter(21);
    write_file(dir.file("adapter"), image);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        std::vector<std::string> args{"png", dir.file("out.png")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = run("MODE13", args, dir.file("adapter"));
        ASSERT_EQ(r.status, 0) << r.err;
        const DecodedPng png = decode_png(read_file(dir.file("out.png")));
        ASSERT_EQ(png.width, 320 * c.across);
        ASSERT_EQ(png.height, 200 * c.down);
        for (unsigned y = 0; y < png.height; ++y)
            for (unsigned x = 0; x < png.width; ++x)
                ASSERT_EQ(png.indices[size_t{y} * png.width + x],
                          image[adapter::kWindowOffset + (y / c.down) * 320 + x / c.across])
                    << "pixel " << x << "," << y;
        expect_palette_is_widened_dac(png, image);
    }
}

TEST(Mode13Png, ReplacesAnOldFileWholeAndWritesToStandardOutput) {
    TempDir dir;
    const std::vector<uint8_t> image = random_adapter(3);
    write_file(dir.file("adapter"), image);
    write_file(dir.file("out.png"), std::vector<uint8_t>(200000, 'x'));
    ASSERT_EQ(run("MODE13", {"png", dir.file("out.png")}, dir.file("adapter")).status, 0);
    const std::vector<uint8_t> written = read_file(dir.file("out.png"));
    const DecodedPng png = decode_png(written);
    EXPECT_EQ(png.width, 320u);

    const RunResult to_stdout = run("MODE13", {"png", "-"}, dir.file("adapter"));
    ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
    EXPECT_EQ(std::vector<uint8_t>(to_stdout.out.begin(), to_stdout.out.end()), written);
}

}  // namespace
