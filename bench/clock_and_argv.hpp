// What the benchmark programs share: a monotonic clock in milliseconds and
// the argument vector that posix_spawn takes.
#pragma once

#include <time.h>

#include <string>
#include <vector>

inline double now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Pointers into `args`, ended by nullptr; valid while `args` lives.
inline std::vector<char*> argv_of(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}
