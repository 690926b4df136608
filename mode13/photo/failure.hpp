// How reading a picture fails, for MODE13 load to report: a fault and its
// words, which the verb puts after the file's name. Every function of load
// that can fail returns one; an empty one (Fault::None) is success.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace load {

enum class Fault : uint8_t {
    None,
    Unreadable,   // the file cannot be read
    NotAPicture,  // in no format that load knows
    OtherFormat,  // in a format, or a kind of one, that load does not read
    Damaged,      // broken or cut short
    TooLarge,     // beyond the sizes load takes
    NoMemory,     // beyond the memory there is
    Library,      // a library's failure that no input explains
};

struct Failure {
    Fault fault = Fault::None;
    char text[512] = "";

    explicit operator bool() const { return fault != Fault::None; }
};

// A failure of `fault` whose words `format` gives, as printf makes them.
Failure fail(Fault fault, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Running out of memory, in the one set of words: "not enough memory for
// `what`".
Failure no_memory_for(const char* what);

}  // namespace load
