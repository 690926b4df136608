// MODE13 pixel: the colour number and DAC value at a point, as text and as
// JSON, for scripts.
#include <gtest/gtest.h>

#include "platform/host/adapter.hpp"
#include "tests/support/png.hpp"
#include "tests/support/process.hpp"

using namespace test_support;

namespace {

// The expected line is worked out from the adapter's bytes rather than from a fixed text, so the
// test holds for whatever random_adapter puts there.
TEST(Mode13Pixel, PrintsTheColourNumberAndItsDacValue) {
    TempDir dir;
    std::vector<uint8_t> image = random_adapter(13);
    // The DAC's upper two bits are not the DAC's: they are not printed.
    image[adapter::kDacOffset + 3 * image[adapter::kWindowOffset + 22 * 320 + 11]] |= 0xC0;
    write_file(dir.file("adapter"), image);
    // A point's colour number is the byte at y * 320 + x in the window, so 11,22 is byte 7051.
    // That number times 3 finds its DAC values, of which only the low six bits count.
    auto expected = [&](unsigned x, unsigned y, bool json) {
        const unsigned colour = image[adapter::kWindowOffset + y * 320 + x];
        const uint8_t* dac = &image[adapter::kDacOffset + colour * 3];
        char line[128];
        if (json)
            snprintf(line, sizeof line, "{\"x\":%u,\"y\":%u,\"colour\":%u,\"dac\":[%u,%u,%u]}\n", x, y, colour,
                     dac[0] & 63u, dac[1] & 63u, dac[2] & 63u);
        else
            snprintf(line, sizeof line, "%u %u,%u,%u\n", colour, dac[0] & 63u, dac[1] & 63u, dac[2] & 63u);
        return std::string(line);
    };
    // The first and last pixels are here, 319,199 being byte 63999. Leading zeros are accepted but
    // not printed back: "005,07" gives x 5 and y 7.
    const struct {
        unsigned x, y;
        const char* point;
    } points[] = {{0, 0, "0,0"}, {11, 22, "11,22"}, {319, 199, "319,199"}, {5, 7, "005,07"}};
    for (const auto& p : points)
        for (const bool json : {false, true}) {
            SCOPED_TRACE(std::string(p.point) + (json ? " --json" : ""));
            std::vector<std::string> args{"pixel", p.point};
            if (json) args.push_back("--json");
            const RunResult r = run("MODE13", args, dir.file("adapter"));
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, expected(p.x, p.y, json));
            EXPECT_EQ(r.err, "");
        }
    // Reading a pixel must leave the adapter as it was.
    EXPECT_EQ(read_file(dir.file("adapter")), image);
    const RunResult chosen = run("MODE13", {"pixel", "--adapter", dir.file("adapter"), "11,22"}, "");
    EXPECT_EQ(chosen.out, expected(11, 22, false));
}

TEST(Mode13Pixel, RefusesAPointOutsideThePicture) {
    TempDir dir;
    write_file(dir.file("adapter"), initial_adapter());
    // These are one step past each edge, then missing, surplus and non-numeric parts. "0001" fails
    // for its four digits, though "005" with three is accepted above.
    for (const char* point : {"320,0", "0,200", "1", "1,", ",1", "1,2,3", "a,b", "1 ,2", "0001,2", ""}) {
        SCOPED_TRACE(point);
        const RunResult r = run("MODE13", {"pixel", point}, dir.file("adapter"));
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("MODE13 pixel: X,Y takes X from 0 to 319 and Y from 0 to 199, as 11,22; not \"") +
                             point + "\"; try MODE13 pixel --help\n");
    }
    const RunResult none = run("MODE13", {"pixel"}, dir.file("adapter"));
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "MODE13 pixel: no X,Y given; try MODE13 pixel --help\n");
    // An adapter that cannot be opened gives 9, so a script can tell it from the 2 of a wrong
    // command line.
    const RunResult missing = run("MODE13", {"pixel", "1,1", "--adapter", dir.file("missing")}, "");
    EXPECT_EQ(missing.status, 9);
    EXPECT_EQ(missing.err, "MODE13 pixel: " + dir.file("missing") + ": No such file or directory\n");
}

}  // namespace
