/*
 * Settles which adapter file to read and copies its visible pixels and DAC into a Picture. load
 * checks the open file's size, then the bytes it read, and copies only after both pass, so a
 * failure leaves the caller's Picture untouched.
 */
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

kit::Result load(const char* path, Picture& picture) {
    // O_NONBLOCK keeps a FIFO given by mistake from hanging the open; it
    // does not change how a regular file reads.
    const files::Fd fd(open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return kit::Result::failure(kit::Code::System, "%s", strerror(errno));
    if (kit::Result sized = adapter::is_adapter_sized_file(fd.get()); !sized) return sized;
    // Static, so calls share this buffer: two threads must not load at once.
    static uint8_t image[adapter::kFileSize];
    size_t have = 0;
    if (!files::read_all(fd.get(), image, sizeof image, have))
        return kit::Result::failure(kit::Code::System, "cannot read: %s", strerror(errno));
    // Past `have` the buffer may still hold an earlier load's bytes, so the count goes along.
    if (kit::Result checked = adapter::check_image(image, have); !checked) return checked;
    memcpy(picture.pixels, image + adapter::kWindowOffset, kPixels);
    memcpy(picture.dac, image + adapter::kDacOffset, adapter::kDacSize);
    return {};
}

kit::Result adapter_path(const char* chosen, char* path, size_t size) {
    if (!chosen) return adapter::resolve_path(path, size, false);
    if (!*chosen) return kit::Result::failure(kit::Code::Refused, "the adapter's name is empty");
    // snprintf returns the full length without the terminating zero, so equality is already too
    // long: 8 characters into 8 bytes would lose the last.
    if (snprintf(path, size, "%s", chosen) >= static_cast<int>(size))
        return kit::Result::failure(kit::Code::Refused, "adapter path too long");
    return {};
}

}  // namespace picture
