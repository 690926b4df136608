// The host's reason texts for an adapter file that the checks in
// format.hpp refuse; the only place they are written.
#include "adapter/format.hpp"

#include <stdio.h>

namespace adapter {

void describe(Fault fault, const uint8_t* header, size_t size, char* reason, size_t reason_size) {
    switch (fault) {
        case Fault::None: snprintf(reason, reason_size, "%s", ""); return;
        case Fault::WrongSize:
            snprintf(reason, reason_size, "not an adapter file (%zu %s, an adapter has %zu)", size,
                     size == 1 ? "byte" : "bytes", kFileSize);
            return;
        case Fault::WrongMagic: snprintf(reason, reason_size, "%s", "not an adapter file (wrong magic)"); return;
        case Fault::WrongVersion:
            snprintf(reason, reason_size, "adapter format version %u, expected %u", version_of(header), kVersion);
            return;
        case Fault::ReservedNotZero:
            for (size_t i = kReservedOffset; i < kHeaderSize; ++i)
                if (header[i] != 0) {
                    snprintf(reason, reason_size, "not an adapter file (header byte %zu is %u, must be 0)", i,
                             header[i]);
                    return;
                }
    }
}

bool is_valid_header(const uint8_t* header, char* reason, size_t reason_size) {
    const Fault fault = check_header(header);
    describe(fault, header, kFileSize, reason, reason_size);
    return fault == Fault::None;
}

bool is_valid_image(const uint8_t* bytes, size_t size, char* reason, size_t reason_size) {
    const Fault fault = check_file(bytes, size);
    describe(fault, bytes, size, reason, reason_size);
    return fault == Fault::None;
}

}  // namespace adapter
