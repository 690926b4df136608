// An in-memory display window for in-process drawing tests.
#pragma once

#include <stdint.h>

#include <array>
#include <map>
#include <set>
#include <utility>

#include "platform/platform.hpp"

namespace test_support {

class MemoryWindow {
  public:
    // The 64 KiB window plus one guard byte that no plot may touch; every
    // byte starts at `background`.
    explicit MemoryWindow(uint8_t background = 0) : background_(background) {
        bytes_.fill(background);
        platform::host::window = bytes_.data();
    }
    ~MemoryWindow() { platform::host::window = nullptr; }
    MemoryWindow(const MemoryWindow&) = delete;
    MemoryWindow& operator=(const MemoryWindow&) = delete;

    uint8_t at(size_t offset) const { return bytes_[offset]; }
    uint8_t pixel(int x, int y) const { return bytes_[static_cast<size_t>(y * 320 + x)]; }
    uint8_t guard() const { return bytes_[65536]; }

    // Offset -> value of every byte that differs from the background.
    std::map<size_t, uint8_t> written() const {
        std::map<size_t, uint8_t> result;
        for (size_t i = 0; i < bytes_.size(); ++i)
            if (bytes_[i] != background_) result[i] = bytes_[i];
        return result;
    }

    // (column, row) of every visible pixel that differs from the background.
    std::set<std::pair<int, int>> visible_pixels() const {
        std::set<std::pair<int, int>> result;
        for (int i = 0; i < 64000; ++i)
            if (bytes_[static_cast<size_t>(i)] != background_) result.insert({i % 320, i / 320});
        return result;
    }

  private:
    std::array<uint8_t, 65537> bytes_{};
    uint8_t background_;
};

}  // namespace test_support
