/*
 * Reads into one buffer in a loop that makes room, fills it and stops once a read leaves some of
 * it empty, which marks the end. Failures inside the loop are kept until the buffer has been cut
 * to the bytes read.
 */
#include "mode13/photo/input.hpp"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mode13/files/checked_io.hpp"
#include "mode13/files/owned.hpp"
#include "mode13/photo/decode.hpp"
#include "mode13/photo/memory.hpp"
#include "mode13/photo/sniff.hpp"

namespace photo {

kit::Result read_file(const char* path, std::vector<uint8_t>& bytes) {
    const bool standard_input = strcmp(path, "-") == 0;
    // Standard input leaves the owner at -1, so that descriptor 0 is not its to close.
    files::Fd opened(standard_input ? -1 : open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    const int fd = standard_input ? STDIN_FILENO : opened.get();
    if (fd < 0) return kit::Result::failure(kit::Code::System, "%s", strerror(errno));
    struct stat st;
    const bool known = fstat(fd, &st) == 0;
    if (known && S_ISDIR(st.st_mode)) return kit::Result::failure(kit::Code::System, "%s", strerror(EISDIR));
    // A regular file is read into room for all of it and one byte more, to
    // see its end; anything else into room that doubles as it fills.
    size_t room = 65536;
    if (known && S_ISREG(st.st_mode) && st.st_size >= 0)
        room =
            static_cast<size_t>(st.st_size) < kMaxFileBytes ? static_cast<size_t>(st.st_size) + 1 : kMaxFileBytes + 1;
    size_t used = 0;
    int error = 0;
    kit::Result grown;
    for (;;) {
        // After the first pass the buffer is full, so a pipe goes from 65536 to 131072 and on; the
        // last size is one byte over the limit, which tells a file too large from one that just
        // fits.
        const size_t next = used == 0 ? room : used < kMaxFileBytes / 2 ? used * 2 : kMaxFileBytes + 1;
        grown = make_room(bytes, next, "the file");
        if (!grown) break;
        size_t got = 0;
        if (!files::read_all(fd, bytes.data() + used, bytes.size() - used, got)) error = errno;
        used += got;
        if (used > kMaxFileBytes) error = EFBIG;
        if (error || used < bytes.size() || !may_begin_a_picture(bytes.data(), used)) break;
    }
    bytes.resize(used);
    if (error == EFBIG)
        return kit::Result::failure(kit::Code::Refused, "too large a file (more than %zu MiB)", kMaxFileBytes >> 20);
    if (error) return kit::Result::failure(kit::Code::System, "cannot read: %s", strerror(error));
    return grown;
}

}  // namespace photo
