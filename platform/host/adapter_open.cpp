// Opening, creating and mapping the adapter for drawing, and the bus error
// of a file cut short under the mapping.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include "adapter/reasons.hpp"
#include "encoding/visible.hpp"
#include "platform/host/adapter_internal.hpp"
#include "platform/host/follow_links.hpp"
#include "platform_ops.hpp"

namespace adapter {

namespace {

// What a bus error in the mapping reports. The mapped file stays open so
// that the handler can tell a file cut short from a full disk.
const Drawing* watched = nullptr;

bool is_cut_short(int fd) {
    struct stat st;
    return fstat(fd, &st) != 0 || static_cast<size_t>(st.st_size) < kFileSize;
}

// Writes "<who>: <path><ending>" to standard error and ends the process with
// status 9. A signal handler can format nothing, so the line is written in
// its pieces; as patient with standard error as the tools' texts are: two
// seconds.
[[noreturn]] void end_drawing(const Drawing& drawing, bool cut_short) {
    char separator[] = ": ";
    char cut[] = " was cut short while drawing\n";
    char full[] = ": no room left on its file system while drawing\n";
    char* ending = cut_short ? cut : full;
    // The path with its controls shown; show_text only computes, so a
    // signal handler may call it.
    char shown[kPathSize * visible::kShownByte];
    const size_t shown_length = visible::show_text(drawing.path, strlen(drawing.path), shown, sizeof shown);
    iovec line[] = {{const_cast<char*>(drawing.who), strlen(drawing.who)},
                    {separator, sizeof separator - 1},
                    {shown, shown_length},
                    {ending, strlen(ending)}};
    pollfd output = {STDERR_FILENO, POLLOUT, 0};
    if (poll(&output, 1, 2000) > 0 && !(output.revents & POLLNVAL)) (void)!writev(STDERR_FILENO, line, 4);
    _exit(9);
}

// A store into a page that the file no longer has (another program cut it
// short), or whose block the file system cannot find room for (a hole in
// the file on a full disk), raises SIGBUS. That one ends the call with the
// adapter's status; any other bus error is a fault of the program, which
// SA_RESETHAND hands back to the default action when the store is repeated
// on return.
void on_bus_error(int, siginfo_t* info, void*) {
    const uint8_t* at = static_cast<const uint8_t*>(info->si_addr);
    if (!watched || at < watched->bytes || at >= watched->bytes + kFileSize) return;
    end_drawing(*watched, is_cut_short(watched->fd));
}

// The drawing (its `who` too) must stay as long as the mapping; only the
// latest mapping is watched.
void catch_bus_errors(const Drawing& drawing) {
    watched = &drawing;
    struct sigaction action = {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
}

// A regular file of exactly kFileSize bytes.
kit::Result is_adapter_sized(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return kit::Result::failure(kit::Code::Refused, "not a regular file");
    return describe(check_size(static_cast<size_t>(st.st_size)), nullptr, static_cast<size_t>(st.st_size));
}

// Reserves the blocks of the whole file, so that no store through the
// mapping meets a full disk. It costs nothing where they exist. Not
// posix_fallocate: where the file system has no fallocate, that emulates it
// by rewriting bytes, racing with the calls that draw into the same adapter.
// There a file with holes (made by truncate, or copied sparse) is refused
// instead, before anything is drawn: a store into a hole on a full disk
// would end the drawing half-way.
kit::Result reserve_blocks(int fd, const char* doing) {
    while (fallocate(fd, 0, 0, kFileSize) != 0) {
        if (errno == EINTR) continue;
        if (errno != EOPNOTSUPP && errno != ENOSYS)
            return kit::Result::failure(kit::Code::System, "%s: %s", doing, strerror(errno));
        // Without SEEK_HOLE the whole file counts as data.
        const off_t hole = lseek(fd, 0, SEEK_HOLE);
        if (hole >= 0 && static_cast<size_t>(hole) < kFileSize)
            return kit::Result::failure(kit::Code::Refused,
                                        "has holes (a sparse file) that its file system cannot reserve; "
                                        "copy it with cp --sparse=never or make a new one with MODE13 init");
        return {};
    }
    return {};
}

// Reserves the blocks of a new file and writes the initial state into it.
kit::Result write_initial_state(int fd) {
    static uint8_t image[kFileSize];
    fill_initial_state(image);
    if (kit::Result reserved = reserve_blocks(fd, "cannot create"); !reserved) return reserved;
    const ssize_t written = pwrite(fd, image, kFileSize, 0);
    if (written == static_cast<ssize_t>(kFileSize)) return {};
    return kit::Result::failure(kit::Code::System, "cannot create: %s", strerror(written < 0 ? errno : ENOSPC));
}

// Links the unnamed file `file` into `dir` as `name`. Without the privilege
// to link a descriptor, older kernels still link its /proc name.
bool link_unnamed(int file, int dir, const char* name) {
    if (linkat(file, "", dir, name, AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;
    char proc_name[40];
    snprintf(proc_name, sizeof proc_name, "/proc/self/fd/%d", file);
    return linkat(AT_FDCWD, proc_name, dir, name, AT_SYMLINK_FOLLOW) == 0;
}

// Where no unnamed file can be made or linked: a temporary name beside the
// adapter, linked into place and removed again. As create.
kit::Result create_named(int dir, const char* name, int& fd) {
    char temporary[kPathSize];
    int file = -1;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long bits = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(getpid()) << 20);
    for (unsigned attempt = 0; file < 0 && attempt < 64; ++attempt) {
        bits = bits * 6364136223846793005UL + 1442695040888963407UL;
        if (snprintf(temporary, sizeof temporary, "%s.%06lx", name, (bits >> 40) & 0xFFFFFF) >=
            static_cast<int>(sizeof temporary))
            return kit::Result::failure(kit::Code::Refused, "path too long");
        file = openat(dir, temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (file < 0 && errno != EEXIST) break;
    }
    if (file < 0) return kit::Result::failure(kit::Code::System, "cannot create: %s", strerror(errno));
    kit::Result made = write_initial_state(file);
    bool linked = false;
    if (made) {
        if (linkat(dir, temporary, dir, name, 0) == 0)
            linked = true;
        else if (errno != EEXIST)
            made = kit::Result::failure(kit::Code::System, "cannot create: %s", strerror(errno));
    }
    unlinkat(dir, temporary, 0);
    if (linked)
        fd = file;
    else
        close(file);
    return made;
}

// Builds a fresh adapter in `dir` and links it in as `name`, so that calls
// racing to create it all end up with one complete file, and one stopped
// half-way leaves nothing behind. Fine with `fd` the new file, open for
// reading and writing, or still -1 when something else got the name first.
kit::Result create(int dir, const char* name, int& fd) {
    const int file = openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (file < 0) {
        // EISDIR or EOPNOTSUPP: no unnamed files here.
        if (errno == EISDIR || errno == EOPNOTSUPP || errno == EINVAL) return create_named(dir, name, fd);
        return kit::Result::failure(kit::Code::System, "cannot create: %s", strerror(errno));
    }
    if (kit::Result written = write_initial_state(file); !written) {
        close(file);
        return written;
    }
    if (link_unnamed(file, dir, name)) {
        fd = file;
        return {};
    }
    const int error = errno;
    close(file);
    if (error == EEXIST) return {};
    if (error == ENOENT || error == EPERM) return create_named(dir, name, fd);
    return kit::Result::failure(kit::Code::System, "cannot create: %s", strerror(error));
}

// Opens `name` in `dir` for reading and writing into `fd`, once a look at it
// (which opens nothing) has shown a regular file of the adapter's size that
// the caller owns; the file opened must be the one looked at. Fine with `fd`
// still -1 when there is no such file. `name` is no symbolic link: the walk
// to `dir` followed those.
kit::Result open_existing(int dir, const char* name, int& fd) {
    struct stat seen;
    if (fstatat(dir, name, &seen, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return {};
        return kit::Result::failure(kit::Code::System, "%s", strerror(errno));
    }
    if (S_ISREG(seen.st_mode) && seen.st_uid != geteuid()) {
        char owner[128];
        describe_owner(seen.st_uid, owner, sizeof owner);
        return kit::Result::failure(kit::Code::Refused, "belongs to %s; only its owner may draw into it", owner);
    }
    if (kit::Result sized = is_adapter_sized(seen); !sized) return sized;
    // Read-only means read-only, for root too, as MODE13 png leaves such a
    // file alone.
    if (!(seen.st_mode & S_IWUSR))
        return kit::Result::failure(kit::Code::Refused,
                                    "is read-only (mode %04o); only a writable adapter is drawn into",
                                    static_cast<unsigned>(seen.st_mode & 07777));
    const int opened_fd = openat(dir, name, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (opened_fd < 0) return kit::Result::failure(kit::Code::System, "%s", strerror(errno));
    struct stat opened;
    if (fstat(opened_fd, &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) {
        close(opened_fd);
        return kit::Result::failure(kit::Code::Refused, "replaced while it was being opened");
    }
    fd = opened_fd;
    return {};
}

// Opens the adapter `name` in `dir`, no symbolic link, into `fd`, creating
// it when it is missing; `fresh` tells whether it was.
kit::Result open_or_create(int dir, const char* name, int& fd, bool& fresh) {
    fd = -1;
    if (kit::Result opened = open_existing(dir, name, fd); !opened || fd >= 0) return opened;
    if (kit::Result made = create(dir, name, fd); !made || fd >= 0) {
        fresh = made.ok();
        return made;
    }
    // Another call was first: use its adapter.
    kit::Result opened = open_existing(dir, name, fd);
    if (opened && fd < 0) return kit::Result::failure(kit::Code::System, "%s", strerror(ENOENT));
    return opened;
}

// Opens the folder that holds the adapter `path` names, walked as every
// output's path is, into `folder`, and puts the adapter's name in it into
// `name`. A link at the path's end that dangles is refused: an adapter is
// made only under the name given.
kit::Result open_folder_of(const char* path, int& folder, char (&name)[NAME_MAX + 1]) {
    platform::host::Walked walked;
    if (!platform::host::walk_to_file(path, walked)) {
        if (walked.step == platform::host::Walked::Link) {
            char owner[128];
            describe_owner(walked.owner, owner, sizeof owner);
            return kit::Result::failure(
                kit::Code::Refused, "not following a symbolic link of %s in a sticky folder that everyone may write",
                owner);
        }
        if (walked.step == platform::host::Walked::MissingFolder)
            return kit::Result::failure(kit::Code::System, "cannot create: %s", strerror(walked.error));
        if (walked.error == EISDIR) return kit::Result::failure(kit::Code::Refused, "not a regular file");
        return kit::Result::failure(kit::Code::System, "%s", strerror(walked.error));
    }
    if (walked.named_by_link && !walked.exists) {
        close(walked.folder);
        return kit::Result::failure(kit::Code::Refused, "%s", strerror(ENOENT));
    }
    memcpy(name, walked.name, sizeof name);
    folder = walked.folder;
    return {};
}

}  // namespace

void reset_picture(uint8_t* window, uint8_t* dac) {
    memset(window, 0, kWindowSize);
    platform::host::after_store();
    fill_default_dac(dac);
    platform::host::after_store();
}

kit::Result open_for_drawing(const char* who, const char* chosen, Drawing& drawing) {
    drawing.bytes = nullptr;
    drawing.path[0] = '\0';
    const char* named = chosen ? chosen : getenv("MODE13_ADAPTER");
    int dir = -1;
    char name[NAME_MAX + 1] = "adapter";
    if (chosen && !*chosen) return kit::Result::failure(kit::Code::Refused, "the adapter's name is empty");
    if (named && *named) {
        if (snprintf(drawing.path, sizeof drawing.path, "%s", named) >= static_cast<int>(sizeof drawing.path))
            return kit::Result::failure(kit::Code::Refused, "adapter path too long");
        if (kit::Result opened = open_folder_of(drawing.path, dir, name); !opened) return opened;
    } else {
        // The default: everything from here on inside the private directory.
        char dir_path[kPathSize - 8];
        if (kit::Result found = default_directory(dir_path, sizeof dir_path); !found) return found;
        kit::Result opened = open_private_directory(dir_path, dir);
        snprintf(drawing.path, sizeof drawing.path, "%s/adapter", dir_path);
        if (!opened) return opened;
    }
    int fd = -1;
    bool fresh = false;
    const kit::Result opened = open_or_create(dir, name, fd, fresh);
    close(dir);
    if (!opened) return opened;
    // The header is read, not looked at through the mapping: a read there
    // would map every page read-only, and each page the drawing then writes
    // would cost a fault of its own instead of one for them all. It is
    // checked before the blocks are reserved, which may set the time of
    // the last change of a file that turns out to be no adapter.
    kit::Result usable;
    if (!fresh) {
        uint8_t header[kHeaderSize];
        const ssize_t got = pread(fd, header, sizeof header, 0);
        if (got < 0)
            usable = kit::Result::failure(kit::Code::System, "%s", strerror(errno));
        else if (got != static_cast<ssize_t>(sizeof header))
            usable = kit::Result::failure(kit::Code::Refused, "not an adapter file (too short)");
        else
            usable = check_header_of(header);
        if (usable) usable = reserve_blocks(fd, "cannot reserve its blocks");
    }
    struct stat st;  // which file it is, so that a batch file cannot replace or cut it
    if (usable && fstat(fd, &st) != 0) usable = kit::Result::failure(kit::Code::System, "%s", strerror(errno));
    void* bytes = MAP_FAILED;
    if (usable) {
        bytes = mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (bytes == MAP_FAILED) usable = kit::Result::failure(kit::Code::System, "cannot map: %s", strerror(errno));
    }
    if (!usable) {
        close(fd);
        return usable;
    }
    drawing.bytes = static_cast<uint8_t*>(bytes);
    drawing.who = who;
    drawing.fd = fd;
    drawing.device = st.st_dev;
    drawing.inode = st.st_ino;
    catch_bus_errors(drawing);
    return {};
}

void end_if_cut_short(const Drawing& drawing) {
    if (drawing.bytes && is_cut_short(drawing.fd)) end_drawing(drawing, true);
}

kit::Result is_adapter_sized_file(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return kit::Result::failure(kit::Code::System, "%s", strerror(errno));
    return is_adapter_sized(st);
}

}  // namespace adapter
