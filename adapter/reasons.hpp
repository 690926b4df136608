// The host's checks of an adapter file with the reason for a refusal
// (format.cpp). Apart from format.hpp, which the DOS build takes and which
// stays freestanding.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "adapter/format.hpp"
#include "result/result.hpp"

namespace adapter {

// Fine for Fault::None; otherwise the fault, refused, with its reason text
// for a file of `size` bytes that begins with `header`.
kit::Result describe(Fault fault, const uint8_t* header, size_t size);

// The header alone (its file known to be of the adapter's size), or a whole
// image held in memory (for example one read from a file written on DOS).
kit::Result check_header_of(const uint8_t* header);
kit::Result check_image(const uint8_t* bytes, size_t size);

}  // namespace adapter
