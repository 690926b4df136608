// Loaded into a program under test with LD_PRELOAD: every allocation made
// while zlib inflates fails, as where memory has run out, so that a test
// sees how the program tells a failure deep inside a library that a limit
// on memory would not reach at that moment every time.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stddef.h>

void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* old, size_t size);

static int inflating;

void* malloc(size_t size) {
    if (inflating) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    if (inflating) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_calloc(count, size);
}

void* realloc(void* old, size_t size) {
    if (inflating) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_realloc(old, size);
}

// zlib's inflate(), as its header declares it (a z_stream pointer and the
// flush mode).
int inflate(void* stream, int flush) {
    static int (*zlib_inflate)(void*, int);
    if (!zlib_inflate) zlib_inflate = (int (*)(void*, int))dlsym(RTLD_NEXT, "inflate");
    ++inflating;
    const int result = zlib_inflate(stream, flush);
    --inflating;
    return result;
}
