// Memory for MODE13 load: the large buffers are made so that running out
// is a failure told in words, never the end of the program, so that the
// adapter stays as it was.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "result/result.hpp"

namespace photo {

// Running out of memory, in the one set of words: "not enough memory for
// `what`".
kit::Result no_memory_for(const char* what);

// Makes `buffer` hold `size` bytes; "not enough memory for `what`" when
// that cannot be had.
kit::Result make_room(std::vector<uint8_t>& buffer, size_t size, const char* what);

// The allocator that load hands to the C libraries (libspng and the zlib
// inside it, stb_image, libimagequant). A library tells a failed
// allocation deep inside it as something else (libspng as a damaged image
// stream), so these count every allocation that fails: a library's failure
// after one is told as running out of memory. The count lives here because
// the libraries' allocator hooks take no pointer of the caller's.
void* watched_malloc(size_t size);
void* watched_realloc(void* old, size_t size);
void* watched_calloc(size_t count, size_t size);
void watched_free(void* memory);

// Whether an allocation through the functions above has failed since the
// watch was made.
class AllocationWatch {
  public:
    AllocationWatch();
    bool failed() const;

  private:
    size_t failures_before_;
};

}  // namespace photo
