#include "mode13/picture/png_file.hpp"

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

bool spng_failed(int error, const char* what, char* reason, size_t reason_size) {
    if (error == 0) return false;
    snprintf(reason, reason_size, "cannot encode the PNG (%s: %s)", what, spng_strerror(error));
    return true;
}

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

mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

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
        const uint8_t* source = picture.pixels + size_t{y / enlargement.down} * kWidth;
        for (unsigned x = 0; x < kWidth; ++x) memset(&row[size_t{x} * enlargement.across], source[x], enlargement.across);
        const int error = spng_encode_row(ctx, row.data(), row.size());
        failed = error != SPNG_EOI && spng_failed(error, "row", reason, reason_size);
        if (progress) progress->rows_done(y + 1, height);
    }

    if (!failed) {
        size_t length = 0;
        int error = 0;
        void* bytes = spng_get_png_buffer(ctx, &length, &error);
        if (!bytes) {
            failed = true;
            spng_failed(error ? error : SPNG_EINTERNAL, "finish", reason, reason_size);
        } else {
            png.assign(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + length);
            free(bytes);
        }
    }
    spng_ctx_free(ctx);
    return !failed;
}

namespace {

bool failed_with(int error, char* reason, size_t reason_size) {
    snprintf(reason, reason_size, "cannot write: %s", strerror(error));
    return false;
}

// A FIFO or a device: written where it is. A FIFO that no program reads
// is a failure at once rather than a wait.
bool write_straight(const char* path, const struct stat& st, const std::vector<uint8_t>& bytes, char* reason,
                    size_t reason_size) {
    if (S_ISDIR(st.st_mode)) return failed_with(EISDIR, reason, reason_size);
    if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode)) {
        snprintf(reason, reason_size, "cannot write: not a regular file, FIFO or character device");
        return false;
    }
    const int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENXIO && S_ISFIFO(st.st_mode)) {
        snprintf(reason, reason_size, "cannot write: no program reads from this FIFO");
        return false;
    }
    if (fd < 0) return failed_with(errno, reason, reason_size);
    bool done = fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0 && write_all(fd, bytes);
    int error = errno;
    if (close(fd) != 0 && done) {
        done = false;
        error = errno;
    }
    return done || failed_with(error, reason, reason_size);
}

// The name that a chain of symbolic links from `path` ends at: the file to
// replace, or to create when the last link dangles.
bool final_name(const char* path, std::string& name, char* reason, size_t reason_size) {
    name = path;
    for (int links = 0; links < 40; ++links) {
        char target[4096];
        const ssize_t length = readlink(name.c_str(), target, sizeof target - 1);
        if (length < 0) return true;  // no link: the name itself
        target[length] = '\0';
        const size_t slash = name.rfind('/');
        name = target[0] == '/' || slash == std::string::npos ? std::string(target) : name.substr(0, slash + 1) + target;
    }
    return failed_with(ELOOP, reason, reason_size);
}

// Whether an existing file may be replaced: only when the caller could
// write it. Root, who may write anything, still leaves a file that no one
// may write, as a read-only file is meant to stay.
bool may_replace(const char* name, const struct stat& st, char* reason, size_t reason_size) {
    if (faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0) return failed_with(errno, reason, reason_size);
    if ((st.st_mode & 0222) != 0) return true;
    snprintf(reason, reason_size, "cannot write: read-only file (mode %04o)", static_cast<unsigned>(st.st_mode & 07777));
    return false;
}

// The owner, group and permission bits of the file replaced, or of a new
// file. Where the group cannot be kept, its bits are dropped, so that no
// other group gains what it could not do before.
bool take_over_mode(int fd, const struct stat* replaced) {
    if (!replaced) return fchmod(fd, new_file_mode()) == 0;
    mode_t mode = replaced->st_mode & 0777;
    struct stat own;
    if (fstat(fd, &own) != 0) return false;
    if ((own.st_uid != replaced->st_uid || own.st_gid != replaced->st_gid) &&
        fchown(fd, replaced->st_uid, replaced->st_gid) != 0 && fchown(fd, own.st_uid, replaced->st_gid) != 0)
        mode &= ~static_cast<mode_t>(S_IRWXG);
    return fchmod(fd, mode) == 0;
}

}  // namespace

bool write_replacing(const char* path, const std::vector<uint8_t>& bytes, char* reason, size_t reason_size) {
    if (strcmp(path, "-") == 0) {
        if (write_all(STDOUT_FILENO, bytes)) return true;
        snprintf(reason, reason_size, "cannot write to standard output: %s", strerror(errno));
        return false;
    }
    struct stat st;
    const bool exists = stat(path, &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return write_straight(path, st, bytes, reason, reason_size);
    std::string name;
    if (!final_name(path, name, reason, reason_size)) return false;
    if (exists && !may_replace(name.c_str(), st, reason, reason_size)) return false;

    // A temporary file beside the one replaced, renamed over it once whole
    // and on the disk, so that the name never holds half a picture.
    std::string temporary = name + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        snprintf(reason, reason_size, "cannot create: %s", strerror(errno));
        return false;
    }
    bool done = take_over_mode(fd, exists ? &st : nullptr) && write_all(fd, bytes) && fsync(fd) == 0;
    int error = errno;
    if (close(fd) != 0 && done) {
        done = false;
        error = errno;
    }
    if (done && rename(temporary.c_str(), name.c_str()) != 0) {
        done = false;
        error = errno;
    }
    if (done) return true;
    unlink(temporary.c_str());
    return failed_with(error, reason, reason_size);
}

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
    if (!done) unlink(path);
    return done;
}

}  // namespace picture
