// The host's reason texts for an adapter file that the checks in
// format.hpp refuse; the only place they are written.
#include "adapter/reasons.hpp"

namespace adapter {

// Turns a fault from the freestanding checks into a refusal with its text; the two wrappers below
// run a check and pass its fault on with the same bytes.
kit::Result describe(Fault fault, const uint8_t* header, size_t size) {
    using kit::Code, kit::Result;
    switch (fault) {
        case Fault::None: return Result();
        case Fault::WrongSize:
            return Result::failure(Code::Refused, "not an adapter file (%zu %s, an adapter has %zu)", size,
                                   size == 1 ? "byte" : "bytes", kFileSize);
        case Fault::WrongMagic: return Result::failure(Code::Refused, "not an adapter file (wrong magic)");
        case Fault::WrongVersion:
            return Result::failure(Code::Refused, "adapter format version %u, expected %u", version_of(header),
                                   kVersion);
        // The fault carries no position, so the bytes are searched again: 0, 0, 7, 0 at offsets 12
        // to 15 report byte 14 as 7.
        case Fault::ReservedNotZero:
            for (size_t i = kReservedOffset; i < kHeaderSize; ++i)
                if (header[i] != 0)
                    return Result::failure(Code::Refused, "not an adapter file (header byte %zu is %u, must be 0)", i,
                                           header[i]);
    }
    return Result::failure(Code::Refused, "not an adapter file");
}

// The header check never yields WrongSize, so the size given here reaches no text.
kit::Result check_header_of(const uint8_t* header) { return describe(check_header(header), header, kFileSize); }

// The size is compared first, so a buffer shorter than a header is refused unread.
kit::Result check_image(const uint8_t* bytes, size_t size) { return describe(check_file(bytes, size), bytes, size); }

}  // namespace adapter
