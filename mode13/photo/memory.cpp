/*
 * Turns failed allocations into results: make_room catches the vector's exception, while the
 * watched functions add to one process-wide count that an AllocationWatch compares with the value
 * it began with.
 */
#include "mode13/photo/memory.hpp"

#include <stdlib.h>

#include <new>

namespace photo {

namespace {

// Allocations that failed in this process, through the watched functions.
size_t failed_allocations = 0;

// A null pointer for zero bytes is a permitted answer and not a failure, so null counts only when
// something was asked for.
void* counted(void* memory, bool asked) {
    if (!memory && asked) ++failed_allocations;
    return memory;
}

}  // namespace

kit::Result no_memory_for(const char* what) {
    return kit::Result::failure(kit::Code::NoMemory, "not enough memory for %s", what);
}

kit::Result make_room(std::vector<uint8_t>& buffer, size_t size, const char* what) {
    try {
        buffer.resize(size);
    } catch (const std::bad_alloc&) {
        return no_memory_for(what);
    }
    return {};
}

void* watched_malloc(size_t size) { return counted(malloc(size), size != 0); }
void* watched_realloc(void* old, size_t size) { return counted(realloc(old, size), size != 0); }
void* watched_calloc(size_t count, size_t size) { return counted(calloc(count, size), count != 0 && size != 0); }
void watched_free(void* memory) { free(memory); }

AllocationWatch::AllocationWatch() : failures_before_(failed_allocations) {}
bool AllocationWatch::failed() const { return failed_allocations != failures_before_; }

}  // namespace photo
