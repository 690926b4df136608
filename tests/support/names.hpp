// Readable names for the cases of a parameterised test: the case's `name`
// with every character that a test name cannot hold turned into "_".
#pragma once

#include <ctype.h>

#include <string>

namespace test_support {

inline std::string test_name(const char* text) {
    std::string name;
    for (const char* c = text; *c; ++c) name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

// For INSTANTIATE_TEST_SUITE_P: the name of a case that has a `name`.
struct NameOfCase {
    template <typename Info>
    std::string operator()(const Info& info) const {
        return test_name(info.param.name);
    }
};

}  // namespace test_support
