#include "mode13/picture/png_file.hpp"

#include <errno.h>
#include <fcntl.h>
#include <spng.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mode13/files/checked_io.hpp"
#include "mode13/files/owned.hpp"

namespace picture {

namespace {

// The encoder's `error` (0 when none) in `what` as a failure.
kit::Result encoder_result(int error, const char* what) {
    if (error == 0) return {};
    return kit::Result::failure(error == SPNG_EMEM ? kit::Code::NoMemory : kit::Code::System,
                                "cannot encode the PNG (%s: %s)", what, spng_strerror(error));
}

// The settings for colour numbers, chosen by measurement (bench/png_speed.sh):
// a picture enlarged at least kUpFromRows rows down is written with its
// repeated rows filtered Up, which makes them all zero, and from
// kQuickFromRows down at zlib level 7; anything else unfiltered at level 9.
// At level 9 zlib spends most of its time finding the repeated rows, the
// more so on a sparse picture's long runs of one colour, and zero rows
// need no search. Fewer rows down, the same would cost size or time.
constexpr unsigned kUpFromRows = 3;
constexpr unsigned kQuickFromRows = 4;
constexpr int kLevel = 9;
constexpr int kQuickLevel = 7;

// Encodes an 8-bit PNG of `colour_type` (with `palette` when indexed) row
// by row, `row(y)` giving the bytes of row y, each of `repeats` rows one
// row of the picture (so that all but the first repeat the one before).
// Every encoder setting is fixed here rather than taken from the library's
// defaults, so that the same image always gives the same bytes. Filtering
// does not help colour numbers but for repeated rows; it does help colours.
template <typename Rows>
kit::Result encode_rows(unsigned width, unsigned height, uint8_t colour_type, spng_plte* palette, unsigned repeats,
                        Rows row, std::vector<uint8_t>& png, RowProgress* progress) {
    const files::Owned<spng_ctx, spng_ctx_free> owned(spng_ctx_new(SPNG_CTX_ENCODER));
    spng_ctx* ctx = owned.get();
    if (!ctx) return kit::Result::failure(kit::Code::NoMemory, "cannot encode the PNG (out of memory)");
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = colour_type;
    const bool indexed = colour_type == SPNG_COLOR_TYPE_INDEXED, up_on_repeats = indexed && repeats >= kUpFromRows;
    // With Up on repeats each row's filter is chosen below; the encoder
    // must start with both filters allowed to switch between them.
    const int filters = up_on_repeats ? SPNG_FILTER_CHOICE_NONE | SPNG_FILTER_CHOICE_UP
                        : indexed     ? SPNG_DISABLE_FILTERING
                                      : SPNG_FILTER_CHOICE_ALL;
    const int level = indexed && repeats >= kQuickFromRows ? kQuickLevel : kLevel;
    const struct {
        spng_option option;
        int value;
        const char* what;
    } settings[] = {
        {SPNG_ENCODE_TO_BUFFER, 1, "buffer"},         {SPNG_FILTER_CHOICE, filters, "filter"},
        {SPNG_IMG_COMPRESSION_LEVEL, level, "level"}, {SPNG_IMG_WINDOW_BITS, 15, "window"},
        {SPNG_IMG_MEM_LEVEL, 8, "memory level"},      {SPNG_IMG_COMPRESSION_STRATEGY, 0, "strategy"},
    };
    for (const auto& setting : settings)
        if (kit::Result set = encoder_result(spng_set_option(ctx, setting.option, setting.value), setting.what); !set)
            return set;
    if (kit::Result set = encoder_result(spng_set_ihdr(ctx, &ihdr), "header"); !set) return set;
    if (palette)
        if (kit::Result set = encoder_result(spng_set_plte(ctx, palette), "palette"); !set) return set;
    const int start = spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    if (kit::Result started = encoder_result(start, "start"); !started) return started;
    const size_t row_size = size_t{width} * (colour_type == SPNG_COLOR_TYPE_INDEXED ? 1 : 3);
    for (unsigned y = 0; y < height; ++y) {
        if (up_on_repeats && y % repeats < 2) {
            const int filter = y % repeats ? SPNG_FILTER_CHOICE_UP : SPNG_FILTER_CHOICE_NONE;
            if (kit::Result set = encoder_result(spng_set_option(ctx, SPNG_FILTER_CHOICE, filter), "filter"); !set)
                return set;
        }
        const int error = spng_encode_row(ctx, row(y), row_size);
        const kit::Result encoded = encoder_result(error == SPNG_EOI ? 0 : error, "row");
        if (progress) progress->rows_done(y + 1, height);
        if (!encoded) return encoded;
    }
    size_t length = 0;
    int error = 0;
    const files::Owned<void, free> bytes(spng_get_png_buffer(ctx, &length, &error));
    if (!bytes) return encoder_result(error ? error : SPNG_EINTERNAL, "finish");
    const uint8_t* first = static_cast<const uint8_t*>(bytes.get());
    png.assign(first, first + length);
    return {};
}

}  // namespace

kit::Result encode_png(const Picture& picture, Enlargement enlargement, std::vector<uint8_t>& png,
                       RowProgress* progress) {
    spng_plte plte{};
    plte.n_entries = adapter::kDacEntries;
    for (unsigned i = 0; i < adapter::kDacEntries; ++i) {
        const Rgb colour = colour_of(picture, static_cast<uint8_t>(i));
        plte.entries[i].red = colour.red;
        plte.entries[i].green = colour.green;
        plte.entries[i].blue = colour.blue;
    }
    const unsigned width = kWidth * enlargement.across;
    std::vector<uint8_t> row(width);
    auto enlarged_row = [&](unsigned y) {
        const uint8_t* source = picture.pixels + size_t{y / enlargement.down} * kWidth;
        enlarge_row<1>(source, kWidth, enlargement.across, row.data());
        return row.data();
    };
    return encode_rows(width, kHeight * enlargement.down, SPNG_COLOR_TYPE_INDEXED, &plte, enlargement.down,
                       enlarged_row, png, progress);
}

kit::Result encode_rgb_png(const std::vector<uint8_t>& rgb, unsigned width, unsigned height,
                           std::vector<uint8_t>& png) {
    auto image_row = [&](unsigned y) { return rgb.data() + size_t{y} * width * 3; };
    return encode_rows(width, height, SPNG_COLOR_TYPE_TRUECOLOR, nullptr, 1, image_row, png, nullptr);
}

namespace {

kit::Result cannot_write(int error) {
    return kit::Result::failure(kit::Code::System, "cannot write: %s", strerror(error));
}

// A FIFO or a device: written where it is. A FIFO that no program reads
// is a failure at once rather than a wait.
kit::Result write_straight(const files::Target& target, const std::vector<uint8_t>& bytes) {
    const struct stat& st = target.st;
    if (S_ISDIR(st.st_mode)) return cannot_write(EISDIR);
    if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode))
        return kit::Result::failure(kit::Code::Refused, "cannot write: not a regular file, FIFO or character device");
    files::Fd fd(
        openat(target.folder.get(), target.name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd && errno == ENXIO && S_ISFIFO(st.st_mode))
        return kit::Result::failure(kit::Code::Refused, "cannot write: no program reads from this FIFO");
    if (!fd) return cannot_write(errno);
    bool done = fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) == 0 &&
                files::write_all(fd.get(), bytes.data(), bytes.size());
    int error = errno;
    if (!fd.close() && done) {
        done = false;
        error = errno;
    }
    if (!done) return cannot_write(error);
    return {};
}

kit::Result refused(const files::Refusal& refusal) {
    if (refusal.step == files::Refusal::Link) {
        char owner[64];
        adapter::describe_owner(refusal.owner, owner, sizeof owner);
        return kit::Result::failure(
            kit::Code::Refused,
            "cannot write: not following a symbolic link of %s in a sticky folder that everyone may write", owner);
    }
    if (refusal.step == files::Refusal::Refused && refusal.error == 0)
        return kit::Result::failure(kit::Code::Refused, "cannot write: read-only file (mode %04o)",
                                    static_cast<unsigned>(refusal.mode));
    if (refusal.step == files::Refusal::Create)
        return kit::Result::failure(kit::Code::System, "cannot create: %s", strerror(refusal.error));
    return cannot_write(refusal.error);
}

}  // namespace

kit::Result write_replacing(const char* path, const std::vector<uint8_t>& bytes) {
    if (strcmp(path, "-") == 0) {
        if (files::write_all(STDOUT_FILENO, bytes.data(), bytes.size())) return {};
        return kit::Result::failure(kit::Code::System, "cannot write to standard output: %s", strerror(errno));
    }
    files::Target target;
    files::Refusal refusal;
    if (!files::find_target(path, target, refusal)) return refused(refusal);
    if (target.exists && !S_ISREG(target.st.st_mode)) return write_straight(target, bytes);
    if (!files::replace_file(target, bytes.data(), bytes.size(), refusal)) return refused(refusal);
    return {};
}

}  // namespace picture
