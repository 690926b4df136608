// Reading the file that MODE13 load is given, whole, into memory.
#pragma once

#include <stdint.h>

#include <vector>

#include "result/result.hpp"

namespace photo {

// Reads the whole file at `path` ("-" is standard input) into `bytes`,
// stopping as soon as its first bytes can begin no picture that load
// reads, so that an endless input (/dev/zero) is refused at once; decoding
// the bytes says why.
kit::Result read_file(const char* path, std::vector<uint8_t>& bytes);

}  // namespace photo
