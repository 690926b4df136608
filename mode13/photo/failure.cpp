/*
 * Prints a fault's words into the fixed text of a Failure returned by value; vsnprintf cuts them
 * at 511 characters and null-terminates them.
 */
#include "mode13/photo/failure.hpp"

#include <stdarg.h>
#include <stdio.h>

namespace load {

Failure fail(Fault fault, const char* format, ...) {
    Failure failure;
    failure.fault = fault;
    va_list list;
    va_start(list, format);
    vsnprintf(failure.text, sizeof failure.text, format, list);
    va_end(list);
    return failure;
}

Failure no_memory_for(const char* what) { return fail(Fault::NoMemory, "not enough memory for %s", what); }

}  // namespace load
