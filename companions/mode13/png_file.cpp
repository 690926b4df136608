/*
 * Encodes a picture as an indexed 8-bit PNG in memory and, as a separate step, puts finished bytes
 * into a file. encode_png fills a byte vector, and a caller hands that to write_replacing, which
 * swaps a whole new file in for an old one, or to write_new, which refuses a name that exists.
 * Both writers send their bytes through write_all and depend on the errno it leaves. Failure is a
 * false return: encode_png and write_replacing explain it as text in `reason`, while write_new
 * hands back the errno value so that its caller can act on it.
 */
#include "png_file.hpp"

#include <errno.h>
#include <fcntl.h>
#include <spng.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace picture {

namespace {

// Returns true on failure, so calls chained with || stop at the first error and `reason` keeps
// that error's text.
bool spng_failed(int error, const char* what, char* reason, size_t reason_size) {
    if (error == 0) return false;
    snprintf(reason, reason_size, "cannot encode the PNG (%s: %s)", what, spng_strerror(error));
    return true;
}

// write may take fewer bytes than offered: if 1000 of 3000 go out, the next call starts at byte
// 1000 with 2000 left. On false, errno still holds the cause for the caller.
bool write_all(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

// The mask can only be read by setting it, so it is put back at once. A mask of 022 gives 0644.
mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

// `png` is assigned only on success, and `progress` may be null.
bool encode_png(const Picture& picture, Enlargement enlargement, std::vector<uint8_t>& png, RowProgress* progress,
                char* reason, size_t reason_size) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (!ctx) {
        snprintf(reason, reason_size, "cannot encode the PNG (out of memory)");
        return false;
    }
    const unsigned width = kWidth * enlargement.across, height = kHeight * enlargement.down;
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
    spng_plte plte{};
    // The whole palette goes in, used or not, so pixel bytes serve as palette indices unchanged.
    plte.n_entries = adapter::kDacEntries;
    for (unsigned i = 0; i < adapter::kDacEntries; ++i) {
        const Rgb colour = colour_of(picture, static_cast<uint8_t>(i));
        plte.entries[i].red = colour.red;
        plte.entries[i].green = colour.green;
        plte.entries[i].blue = colour.blue;
    }

    // Every encoder setting is fixed here rather than taken from the
    // library's defaults, so that the same picture always gives the same
    // bytes. Filtering does not help colour numbers.
    bool failed = spng_failed(spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1), "buffer", reason, reason_size) ||
                  spng_failed(spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING), "filter", reason,
                              reason_size) ||
                  spng_failed(spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 9), "level", reason, reason_size) ||
                  spng_failed(spng_set_option(ctx, SPNG_IMG_WINDOW_BITS, 15), "window", reason, reason_size) ||
                  spng_failed(spng_set_option(ctx, SPNG_IMG_MEM_LEVEL, 8), "memory level", reason, reason_size) ||
                  spng_failed(spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, 0), "strategy", reason,
                              reason_size) ||
                  spng_failed(spng_set_ihdr(ctx, &ihdr), "header", reason, reason_size) ||
                  spng_failed(spng_set_plte(ctx, &plte), "palette", reason, reason_size) ||
                  spng_failed(spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG,
                                                SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE),
                              "start", reason, reason_size);

    std::vector<uint8_t> row(width);
    for (unsigned y = 0; !failed && y < height; ++y) {
        // Integer division repeats source rows: with `down` at 6, output rows 0 to 5 read source
        // row 0 and row 6 reads row 1.
        const uint8_t* source = picture.pixels + size_t{y / enlargement.down} * kWidth;
        for (unsigned x = 0; x < kWidth; ++x) memset(&row[size_t{x} * enlargement.across], source[x], enlargement.across);
        const int error = spng_encode_row(ctx, row.data(), row.size());
        // libspng answers the last row with SPNG_EOI, which means the image is complete, not that
        // it failed.
        failed = error != SPNG_EOI && spng_failed(error, "row", reason, reason_size);
        if (progress) progress->rows_done(y + 1, height);
    }

    if (!failed) {
        size_t length = 0;
        int error = 0;
        void* bytes = spng_get_png_buffer(ctx, &length, &error);
        if (!bytes) {
            failed = true;
            // A zero code would count as success in spng_failed and leave `reason` unwritten,
            // hence the substitute.
            spng_failed(error ? error : SPNG_EINTERNAL, "finish", reason, reason_size);
        } else {
            png.assign(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + length);
            // The buffer passes to the caller with spng_get_png_buffer, so freeing the context
            // does not release it.
            free(bytes);
        }
    }
    spng_ctx_free(ctx);
    return !failed;
}

bool write_replacing(const char* path, const std::vector<uint8_t>& bytes, char* reason, size_t reason_size) {
    if (strcmp(path, "-") == 0) {
        if (write_all(STDOUT_FILENO, bytes)) return true;
        snprintf(reason, reason_size, "cannot write to standard output: %s", strerror(errno));
        return false;
    }
    struct stat st;
    // Devices and pipes are written in place, because a rename would put a regular file where the
    // device was. A failed stat, as for a new name, goes on to the temporary file.
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        const int fd = open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY);
        const bool written = fd >= 0 && write_all(fd, bytes);
        // Saved before close, which may change errno.
        const int error = errno;
        if (fd >= 0) close(fd);
        if (written) return true;
        snprintf(reason, reason_size, "cannot write: %s", strerror(error));
        return false;
    }
    // The suffix keeps the temporary file in the target's directory, since rename cannot cross
    // file systems.
    std::string temporary = std::string(path) + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        snprintf(reason, reason_size, "cannot create: %s", strerror(errno));
        return false;
    }
    // mkstemp creates the file with mode 0600; this gives it the permissions of an ordinarily
    // created file.
    bool done = fchmod(fd, new_file_mode()) == 0 && write_all(fd, bytes);
    int error = errno;
    // close can report a late write error; it counts only if nothing failed earlier, so the first
    // cause is kept.
    if (close(fd) != 0 && done) {
        done = false;
        error = errno;
    }
    // Until this rename succeeds the old file is untouched, and a reader sees either the old or
    // the new one whole.
    if (done && rename(temporary.c_str(), path) != 0) {
        done = false;
        error = errno;
    }
    if (done) return true;
    unlink(temporary.c_str());
    snprintf(reason, reason_size, "cannot write: %s", strerror(error));
    return false;
}

// O_EXCL makes the existence test and the creation one step, giving EEXIST for a taken name.
// `error` has meaning only when the result is false.
bool write_new(const char* path, const std::vector<uint8_t>& bytes, int& error) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = errno;
        return false;
    }
    bool done = write_all(fd, bytes);
    error = errno;
    if (close(fd) != 0 && done) {
        done = false;
        error = errno;
    }
    // Reached only after this call created the file, so it removes its own partial output and not
    // an older file.
    if (!done) unlink(path);
    return done;
}

}  // namespace picture
