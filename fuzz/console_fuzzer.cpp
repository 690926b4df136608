// libFuzzer target for the console drawn into the picture: any bytes, as a
// batch file's ECHO or a program's text could send them.
//
// Input: the first byte chooses where the rest is split in two; the text
// is written to a console on a window of exactly 64 KiB (so that the
// sanitizer sees any store outside it) once whole and once in the two
// pieces. A rule broken aborts the run:
//   - every store stays inside the window, whatever the cursor and the
//     sequences do (AddressSanitizer);
//   - a text written in pieces draws what it draws whole: the console keeps
//     its cursor, attribute and half-read sequence between writes;
//   - a byte costs bounded work (libFuzzer's -timeout and the slowest
//     inputs it reports).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "adapter/format.hpp"
#include "mode13/console/console.hpp"

namespace {

std::unique_ptr<uint8_t[]> drawn(const uint8_t* text, size_t size, size_t split) {
    std::unique_ptr<uint8_t[]> window(new uint8_t[adapter::kWindowSize]);
    for (size_t i = 0; i < adapter::kWindowSize; ++i)
        window[i] = static_cast<uint8_t>(i * 7);  // a picture to draw over
    console::Console screen;
    screen.start(window.get());
    screen.write(text, split);
    screen.write(text + split, size - split);
    return window;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t* text = data + 1;
    const size_t length = size - 1, split = length == 0 ? 0 : data[0] % (length + 1);
    const auto whole = drawn(text, length, length);
    const auto pieces = drawn(text, length, split);
    if (memcmp(whole.get(), pieces.get(), adapter::kWindowSize) != 0) {
        fprintf(stderr, "rule broken: a text written in two pieces (split at %zu) draws another picture\n", split);
        abort();
    }
    return 0;
}
