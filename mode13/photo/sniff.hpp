// Which format a picture file is in, told by its first bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace load {

// The name of the image format whose signature `bytes` begin with, when it
// is one that load does not read (JPEG, GIF, ...); nullptr otherwise.
const char* other_image_format(const std::vector<uint8_t>& bytes);

// Whether `size` bytes that a file begins with may begin a picture that
// load reads, so that reading goes on: any fewer than a signature may.
bool may_begin_a_picture(const uint8_t* bytes, size_t size);

// Whether `bytes` begin with the PNG signature.
bool is_png(const uint8_t* bytes, size_t size);

}  // namespace load
