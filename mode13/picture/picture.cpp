#include "mode13/picture/picture.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace picture {

bool load(const char* path, Picture& picture, char* reason, size_t reason_size) {
    // O_NONBLOCK keeps a FIFO given by mistake from hanging the open; it
    // does not change how a regular file reads.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        snprintf(reason, reason_size, "%s", strerror(errno));
        return false;
    }
    if (!adapter::is_adapter_sized_file(fd, reason, reason_size)) {
        close(fd);
        return false;
    }
    static uint8_t image[adapter::kFileSize];
    size_t have = 0;
    while (have < sizeof image) {
        const ssize_t got = read(fd, image + have, sizeof image - have);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            snprintf(reason, reason_size, "cannot read: %s", strerror(errno));
            close(fd);
            return false;
        }
        if (got == 0) break;
        have += static_cast<size_t>(got);
    }
    close(fd);
    if (!adapter::is_valid_image(image, have, reason, reason_size)) return false;
    memcpy(picture.pixels, image + adapter::kWindowOffset, kPixels);
    memcpy(picture.dac, image + adapter::kDacOffset, adapter::kDacSize);
    return true;
}

bool adapter_path(const char* chosen, char* path, size_t size, char* reason, size_t reason_size) {
    if (!chosen) return adapter::resolve_path(path, size, false, reason, reason_size);
    if (!*chosen) {
        snprintf(reason, reason_size, "the adapter's name is empty");
        return false;
    }
    if (snprintf(path, size, "%s", chosen) >= static_cast<int>(size)) {
        snprintf(reason, reason_size, "adapter path too long");
        return false;
    }
    return true;
}

}  // namespace picture
