/*
 * Builds, finds, checks and maps the file that stands in for a VGA adapter. A caller gets a path
 * from resolve_path() and hands it to open(), which can have create() make a missing file from
 * fill_initial_state(), then checks size and header and returns a shared writable mapping. The
 * drawing tools thus work on the file's own bytes, and a picture outlives the process that drew
 * it. Functions that can fail return false, or a null mapping, and leave one line of text in the
 * caller's `reason` buffer.
 */
#include "adapter.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace adapter {

namespace {

// The text goes through "%s", so a percent sign in it is not taken as a format. Text longer than
// the buffer is cut and still ends in a zero byte.
void say(char* reason, size_t size, const char* text) { snprintf(reason, size, "%s", text); }

void set_entry(uint8_t* dac, unsigned index, uint8_t red, uint8_t green, uint8_t blue) {
    dac[index * 3 + 0] = red;
    dac[index * 3 + 1] = green;
    dac[index * 3 + 2] = blue;
}

// 24 hues at one intensity `high` and one saturation floor `low`: five
// levels per edge of the colour wheel, round blue, magenta, red, yellow,
// green, cyan and back towards blue.
void fill_hue_group(uint8_t* dac, unsigned first, uint8_t high, uint8_t low) {
    // The + 1 shifts the rounding of the quarter steps: high 63 and low 0 give 0, 16, 31, 47, 63,
    // and high 63 and low 31 give 31, 39, 47, 55, 63.
    uint8_t level[5];
    for (unsigned k = 0; k < 5; ++k) level[k] = static_cast<uint8_t>(low + ((high - low) * k + 1) / 4);
    unsigned entry = first;
    for (unsigned k = 0; k <= 4; ++k) set_entry(dac, entry++, level[k], low, high);      // red rises
    // Starts at 1, as do the loops below, because the corner colour was already written by the
    // loop before.
    for (unsigned k = 1; k <= 4; ++k) set_entry(dac, entry++, high, low, level[4 - k]);  // blue falls
    for (unsigned k = 1; k <= 4; ++k) set_entry(dac, entry++, high, level[k], low);      // green rises
    for (unsigned k = 1; k <= 4; ++k) set_entry(dac, entry++, level[4 - k], high, low);  // red falls
    for (unsigned k = 1; k <= 4; ++k) set_entry(dac, entry++, low, high, level[k]);      // blue rises
    // Stops at 3: a fourth step would give (low, low, high) again, the group's first entry. The
    // count is 5 + 4 + 4 + 4 + 4 + 3 = 24.
    for (unsigned k = 1; k <= 3; ++k) set_entry(dac, entry++, low, level[4 - k], high);  // green falls
}

bool make_private_directory(const char* dir, char* reason, size_t size) {
    // A directory that already exists is accepted here and has to pass the checks below like a new
    // one.
    if (mkdir(dir, 0700) != 0 && errno != EEXIST) {
        snprintf(reason, size, "cannot create directory %s: %s", dir, strerror(errno));
        return false;
    }
    // lstat() does not follow a symbolic link, so a link in the directory's place fails the next
    // test even when it leads to a directory.
    struct stat st;
    if (lstat(dir, &st) != 0) {
        snprintf(reason, size, "%s: %s", dir, strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        snprintf(reason, size, "%s is not a directory", dir);
        return false;
    }
    if (st.st_uid != geteuid()) {
        snprintf(reason, size, "%s belongs to another user; refusing to use it", dir);
        return false;
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        snprintf(reason, size, "%s is writable by others; refusing to use it", dir);
        return false;
    }
    return true;
}

// Creates every missing directory of `path` up to, not including, its last
// component, each with mode 0700.
bool make_parents(char* path, char* reason, size_t size) {
    // Cuts the string at each slash in turn and puts the slash back, also on failure, so `path`
    // must be writable but ends unchanged. The search starts at path + 1 to skip the root. For
    // /home/u/.local/state/mode13 the last directory made is /home/u/.local/state.
    for (char* slash = strchr(path + 1, '/'); slash; slash = strchr(slash + 1, '/')) {
        *slash = '\0';
        bool made = mkdir(path, 0700) == 0 || errno == EEXIST;
        if (!made) snprintf(reason, size, "cannot create directory %s: %s", path, strerror(errno));
        *slash = '/';
        if (!made) return false;
    }
    return true;
}

// Builds a fresh adapter under a temporary name beside `path` and links it
// into place, so that calls racing to create it all end up with one
// complete file. Returns false only when the file could not be made.
bool create(const char* path, char* reason, size_t size) {
    char temporary[4096];
    if (snprintf(temporary, sizeof temporary, "%s.XXXXXX", path) >= static_cast<int>(sizeof temporary)) {
        say(reason, size, "path too long");
        return false;
    }
    // The temporary file lies in the same directory as `path`, hence on the same file system,
    // which link() requires.
    int fd = mkstemp(temporary);
    if (fd < 0) {
        snprintf(reason, size, "cannot create: %s", strerror(errno));
        return false;
    }
    static uint8_t image[kFileSize];
    fill_initial_state(image);
    // posix_fallocate() returns its error number instead of setting errno. Reserving the blocks
    // first makes a full disk show up here, before the file has its final name.
    int error = posix_fallocate(fd, 0, kFileSize);
    if (error == 0) {
        ssize_t written = pwrite(fd, image, kFileSize, 0);
        // A short write sets no errno, so it is reported as a lack of space.
        if (written != static_cast<ssize_t>(kFileSize)) error = written < 0 ? errno : ENOSPC;
    }
    // mkstemp() makes the file with mode 0600; the mode is widened before link() gives the file
    // its final name.
    if (error == 0 && fchmod(fd, 0644) != 0) error = errno;
    close(fd);
    // link() does not replace an existing file, as rename() would. EEXIST means another call was
    // first: its file stays, this one is dropped, and the result still counts as success.
    if (error == 0 && link(temporary, path) != 0 && errno != EEXIST) error = errno;
    unlink(temporary);
    if (error != 0) {
        snprintf(reason, size, "cannot create: %s", strerror(error));
        return false;
    }
    return true;
}

// The magic and the format version at the start of a file.
bool is_valid_header(const uint8_t* bytes, char* reason, size_t reason_size) {
    if (memcmp(bytes, kMagic, sizeof kMagic) != 0) {
        say(reason, reason_size, "not an adapter file (wrong magic)");
        return false;
    }
    uint32_t version = 0;
    // Four bytes from offset 8, lowest first, put together by shifts so that the host's byte order
    // does not matter. fill_initial_state() writes them the same way.
    for (unsigned i = 0; i < 4; ++i) version |= static_cast<uint32_t>(bytes[8 + i]) << (8 * i);
    if (version != kVersion) {
        snprintf(reason, reason_size, "adapter format version %u, expected %u", version, kVersion);
        return false;
    }
    return true;
}

}  // namespace

void fill_default_dac(uint8_t dac[kDacSize]) {
    // The 16 EGA colours: bits 2, 1, 0 give red, green and blue at 42, bit 3
    // adds 21 to all three; entry 6 is brown, not dark yellow.
    for (unsigned i = 0; i < 16; ++i) {
        uint8_t bright = (i & 8) ? 21 : 0;
        // Entry 12 (binary 1100), for example, becomes (63, 21, 21), a light red.
        set_entry(dac, i, static_cast<uint8_t>(((i & 4) ? 42 : 0) + bright),
                  static_cast<uint8_t>(((i & 2) ? 42 : 0) + bright), static_cast<uint8_t>(((i & 1) ? 42 : 0) + bright));
    }
    // The loop left entry 6 at (42, 42, 0); halving green gives (42, 21, 0).
    dac[6 * 3 + 1] = 21;

    constexpr uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (unsigned i = 0; i < 16; ++i) set_entry(dac, 16 + i, greys[i], greys[i], greys[i]);

    struct Intensity {
        uint8_t high;
        uint8_t lows[3];
    };
    constexpr Intensity intensities[3] = {{63, {0, 31, 45}}, {28, {0, 14, 20}}, {16, {0, 8, 11}}};
    // Nine groups of 24 follow the 16 colours and 16 greys: 32 + 9 * 24 = 248, where the black
    // entries begin.
    unsigned first = 32;
    for (const Intensity& intensity : intensities)
        for (uint8_t low : intensity.lows) {
            fill_hue_group(dac, first, intensity.high, low);
            first += 24;
        }

    for (unsigned i = 248; i < 256; ++i) set_entry(dac, i, 0, 0, 0);
}

// The clearing must come first, as it covers the whole file; the magic, the version and the DAC
// are then laid over the zeros.
void fill_initial_state(uint8_t file[kFileSize]) {
    memset(file, 0, kFileSize);
    memcpy(file, kMagic, sizeof kMagic);
    for (unsigned i = 0; i < 4; ++i) file[8 + i] = static_cast<uint8_t>(kVersion >> (8 * i));
    fill_default_dac(file + kDacOffset);
}

bool resolve_path(char* path, size_t size, bool make_directory, char* reason, size_t reason_size) {
    const char* chosen = getenv("MODE13_ADAPTER");
    // An empty value counts as unset. A path given this way is used as it stands, and no directory
    // is made or checked for it.
    if (chosen && *chosen) {
        if (snprintf(path, size, "%s", chosen) >= static_cast<int>(size)) {
            say(reason, reason_size, "MODE13_ADAPTER is too long");
            return false;
        }
        return true;
    }
    char dir[4000];
    const char* state = getenv("XDG_STATE_HOME");
    const char* home = getenv("HOME");
    int length;
    // A relative XDG_STATE_HOME is passed over in favour of HOME, so the default does not depend
    // on the current directory.
    if (state && state[0] == '/')
        length = snprintf(dir, sizeof dir, "%s/mode13", state);
    else if (home && home[0] == '/')
        length = snprintf(dir, sizeof dir, "%s/.local/state/mode13", home);
    else {
        say(reason, reason_size, "neither HOME nor MODE13_ADAPTER is set");
        return false;
    }
    // The length of `dir` is tested first, so a truncated directory name is never used to build
    // the path.
    if (length >= static_cast<int>(sizeof dir) || snprintf(path, size, "%s/adapter", dir) >= static_cast<int>(size)) {
        say(reason, reason_size, "adapter path too long");
        return false;
    }
    if (make_directory) {
        // The parents come first because mkdir() makes one level only; the last directory is left
        // to the stricter checks of make_private_directory().
        if (!make_parents(dir, reason, reason_size)) return false;
        if (!make_private_directory(dir, reason, reason_size)) return false;
    }
    return true;
}

bool is_valid_image(const uint8_t* bytes, size_t size, char* reason, size_t reason_size) {
    // The size is settled first, so that the header check cannot read past the end of a short
    // buffer.
    if (size != kFileSize) {
        snprintf(reason, reason_size, "not an adapter file (%zu bytes, an adapter has %zu)", size, kFileSize);
        return false;
    }
    return is_valid_header(bytes, reason, reason_size);
}

// Asks the descriptor, not the name, so the answer holds for the very file that open() goes on to
// map.
bool is_adapter_sized_file(int fd, char* reason, size_t reason_size) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        say(reason, reason_size, "not a regular file");
        return false;
    }
    if (static_cast<size_t>(st.st_size) != kFileSize) {
        snprintf(reason, reason_size, "not an adapter file (%lld bytes, an adapter has %zu)",
                 static_cast<long long>(st.st_size), kFileSize);
        return false;
    }
    return true;
}

// On failure `bytes` is nullptr, `reason` is filled in and no descriptor stays open. On success
// the mapping belongs to the caller.
Mapping open(const char* path, Missing missing, char* reason, size_t reason_size) {
    Mapping mapping{nullptr};
    int fd = ::open(path, O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT && missing == Missing::Create) {
        if (!create(path, reason, reason_size)) return mapping;
        // Opened again by name, because the file now there may be the one a racing call linked
        // first.
        fd = ::open(path, O_RDWR | O_CLOEXEC | O_NOCTTY);
    }
    if (fd < 0) {
        say(reason, reason_size, strerror(errno));
        return mapping;
    }
    // Must precede mmap(): touching a mapped page that lies wholly beyond the end of a file raises
    // a bus error.
    if (!is_adapter_sized_file(fd, reason, reason_size)) {
        close(fd);
        return mapping;
    }
    // The header is read, not looked at through the mapping: a read there
    // would map every page read-only, and each page the drawing then writes
    // would cost a fault of its own instead of one for them all.
    uint8_t header[kHeaderSize];
    const ssize_t got = pread(fd, header, sizeof header, 0);
    if (got != static_cast<ssize_t>(sizeof header)) {
        say(reason, reason_size, got < 0 ? strerror(errno) : "not an adapter file (too short)");
        close(fd);
        return mapping;
    }
    if (!is_valid_header(header, reason, reason_size)) {
        close(fd);
        return mapping;
    }
    void* bytes = mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping stays valid without the descriptor.
    close(fd);
    if (bytes == MAP_FAILED) {
        snprintf(reason, reason_size, "cannot map: %s", strerror(errno));
        return mapping;
    }
    mapping.bytes = static_cast<uint8_t*>(bytes);
    return mapping;
}

}  // namespace adapter
