#include "mode13/photo/decode.hpp"

#include "mode13/photo/png.hpp"

namespace load {

Failure decode(const std::vector<uint8_t>& bytes, Kind& kind, picture::Picture& picture, Rgba8Image& photo) {
    return decode_png(bytes, kind, picture, photo);
}

}  // namespace load
