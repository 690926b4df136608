// The example scripts in examples/, by name: every NAME.sh but the library
// they share.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

inline std::vector<std::string> example_names() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(MODE13_SOURCE_DIR) + "/examples"))
        if (entry.path().extension() == ".sh" && entry.path().stem() != "lib") names.push_back(entry.path().stem());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace test_support
