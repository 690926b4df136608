#include "mode13/picture/picture.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "adapter/reasons.hpp"
#include "mode13/files/checked_io.hpp"
#include "mode13/files/owned.hpp"

namespace picture {

bool load(const char* path, Picture& picture, char* reason, size_t reason_size) {
    // O_NONBLOCK keeps a FIFO given by mistake from hanging the open; it
    // does not change how a regular file reads.
    const files::Fd fd(open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        snprintf(reason, reason_size, "%s", strerror(errno));
        return false;
    }
    if (const kit::Result sized = adapter::is_adapter_sized_file(fd.get()); !sized) {
        snprintf(reason, reason_size, "%s", sized.text());
        return false;
    }
    static uint8_t image[adapter::kFileSize];
    size_t have = 0;
    if (!files::read_all(fd.get(), image, sizeof image, have)) {
        snprintf(reason, reason_size, "cannot read: %s", strerror(errno));
        return false;
    }
    if (const kit::Result checked = adapter::check_image(image, have); !checked) {
        snprintf(reason, reason_size, "%s", checked.text());
        return false;
    }
    memcpy(picture.pixels, image + adapter::kWindowOffset, kPixels);
    memcpy(picture.dac, image + adapter::kDacOffset, adapter::kDacSize);
    return true;
}

bool adapter_path(const char* chosen, char* path, size_t size, char* reason, size_t reason_size) {
    if (!chosen) {
        const kit::Result resolved = adapter::resolve_path(path, size, false);
        snprintf(reason, reason_size, "%s", resolved.text());
        return resolved.ok();
    }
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
