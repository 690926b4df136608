// An in-memory display window for in-process drawing tests.
#pragma once

#include <stdint.h>

#include <stddef.h>
#include <map>
#include <set>
#include <utility>

#include "platform/platform.hpp"

namespace test_support {

// The drawing code reaches display memory through the restrict-qualified
// platform::host::window alone, so this window, too, fills and reads its
// bytes through that pointer only: reading the storage directly would break
// the promise the compiler optimises on.
class MemoryWindow {
  public:
    // The 64 KiB window plus one guard byte that no plot may touch; every
    // byte starts at `background`.
    explicit MemoryWindow(uint8_t background = 0) : background_(background) {
        platform::host::window = storage_;
        for (size_t i = 0; i < kSize; ++i) platform::host::window[i] = background;
    }
    ~MemoryWindow() { platform::host::window = nullptr; }
    MemoryWindow(const MemoryWindow&) = delete;
    MemoryWindow& operator=(const MemoryWindow&) = delete;

    uint8_t at(size_t offset) const { return platform::host::window[offset]; }
    uint8_t pixel(int x, int y) const { return at(static_cast<size_t>(y * 320 + x)); }
    uint8_t guard() const { return at(65536); }

    // Offset -> value of every byte that differs from the background.
    std::map<size_t, uint8_t> written() const {
        std::map<size_t, uint8_t> result;
        for (size_t i = 0; i < kSize; ++i)
            if (at(i) != background_) result[i] = at(i);
        return result;
    }

    // (column, row) of every visible pixel that differs from the background.
    std::set<std::pair<int, int>> visible_pixels() const {
        std::set<std::pair<int, int>> result;
        for (size_t i = 0; i < 64000; ++i)
            if (at(i) != background_) result.insert({static_cast<int>(i % 320), static_cast<int>(i / 320)});
        return result;
    }

  private:
    static constexpr size_t kSize = 65537;
    uint8_t storage_[kSize];  // written first through the window pointer
    uint8_t background_;
};

}  // namespace test_support
