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

#include "encoding/visible.hpp"
#include "platform/host/adapter_internal.hpp"
#include "platform_ops.hpp"

namespace adapter {

namespace {

// What a bus error in the mapping reports: a signal handler can format
// nothing, so the line is written in its pieces. The mapped file stays open
// so that the handler can tell a file cut short from a full disk.
const char* fault_who = "";
const char* fault_path = "";
const uint8_t* mapped = nullptr;
int mapped_fd = -1;

// A store into a page that the file no longer has (another program cut it
// short), or whose block the file system cannot find room for (a hole in
// the file on a full disk), raises SIGBUS. That one ends the call with the
// adapter's status; any other bus error is a fault of the program, which
// SA_RESETHAND hands back to the default action when the store is repeated
// on return.
void on_bus_error(int, siginfo_t* info, void*) {
    const uint8_t* at = static_cast<const uint8_t*>(info->si_addr);
    if (!mapped || at < mapped || at >= mapped + kFileSize) return;
    struct stat st;
    const bool cut_short = fstat(mapped_fd, &st) != 0 || static_cast<size_t>(st.st_size) < kFileSize;
    char separator[] = ": ";
    char cut[] = " was cut short while drawing\n";
    char full[] = ": no room left on its file system while drawing\n";
    char* ending = cut_short ? cut : full;
    iovec line[] = {{const_cast<char*>(fault_who), strlen(fault_who)},
                    {separator, sizeof separator - 1},
                    {const_cast<char*>(fault_path), strlen(fault_path)},
                    {ending, strlen(ending)}};
    // As patient with standard error as the tools' texts are: two seconds.
    pollfd output = {STDERR_FILENO, POLLOUT, 0};
    if (poll(&output, 1, 2000) > 0 && !(output.revents & POLLNVAL)) (void)!writev(STDERR_FILENO, line, 4);
    _exit(9);
}

// `who` and the drawing's path must stay as long as the mapping.
void catch_bus_errors(const char* who, const Drawing& drawing, int fd) {
    if (mapped_fd >= 0) close(mapped_fd);  // only the latest mapping is watched
    fault_who = who;
    static char shown_path[kPathSize * visible::kShownByte];  // for the handler's line
    visible::show_text(drawing.path, strlen(drawing.path), shown_path, sizeof shown_path);
    fault_path = shown_path;
    mapped = drawing.bytes;
    mapped_fd = fd;
    struct sigaction action = {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
}

// A regular file of exactly kFileSize bytes.
bool is_adapter_sized(const struct stat& st, char* reason, size_t reason_size) {
    if (!S_ISREG(st.st_mode)) {
        say(reason, reason_size, "not a regular file");
        return false;
    }
    const Fault fault = check_size(static_cast<size_t>(st.st_size));
    describe(fault, nullptr, static_cast<size_t>(st.st_size), reason, reason_size);
    return fault == Fault::None;
}

// Reserves the blocks of the whole file, so that no store through the
// mapping meets a full disk. It costs nothing where they exist. Not
// posix_fallocate: where the file system has no fallocate, that emulates it
// by rewriting bytes, racing with the calls that draw into the same adapter.
// There a file with holes (made by truncate, or copied sparse) is refused
// instead, before anything is drawn: a store into a hole on a full disk
// would end the drawing half-way.
bool reserve_blocks(int fd, const char* doing, char* reason, size_t size) {
    while (fallocate(fd, 0, 0, kFileSize) != 0) {
        if (errno == EINTR) continue;
        if (errno != EOPNOTSUPP && errno != ENOSYS) {
            snprintf(reason, size, "%s: %s", doing, strerror(errno));
            return false;
        }
        // Without SEEK_HOLE the whole file counts as data.
        const off_t hole = lseek(fd, 0, SEEK_HOLE);
        if (hole >= 0 && static_cast<size_t>(hole) < kFileSize) {
            snprintf(reason, size, "has holes (a sparse file) that its file system cannot reserve; "
                                   "copy it with cp --sparse=never or make a new one with MODE13 init");
            return false;
        }
        return true;
    }
    return true;
}

// Reserves the blocks of a new file and writes the initial state into it.
bool write_initial_state(int fd, char* reason, size_t size) {
    static uint8_t image[kFileSize];
    fill_initial_state(image);
    if (!reserve_blocks(fd, "cannot create", reason, size)) return false;
    const ssize_t written = pwrite(fd, image, kFileSize, 0);
    if (written == static_cast<ssize_t>(kFileSize)) return true;
    snprintf(reason, size, "cannot create: %s", strerror(written < 0 ? errno : ENOSPC));
    return false;
}

enum class Made { Linked, Taken, Failed };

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
// adapter, linked into place and removed again.
Made create_named(int dir, const char* name, int& fd, char* reason, size_t size) {
    char temporary[kPathSize];
    int file = -1;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long bits = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(getpid()) << 20);
    for (unsigned attempt = 0; file < 0 && attempt < 64; ++attempt) {
        bits = bits * 6364136223846793005UL + 1442695040888963407UL;
        if (snprintf(temporary, sizeof temporary, "%s.%06lx", name, (bits >> 40) & 0xFFFFFF) >= static_cast<int>(sizeof temporary)) {
            say(reason, size, "path too long");
            return Made::Failed;
        }
        file = openat(dir, temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (file < 0 && errno != EEXIST) break;
    }
    if (file < 0) {
        snprintf(reason, size, "cannot create: %s", strerror(errno));
        return Made::Failed;
    }
    Made made = Made::Failed;
    if (write_initial_state(file, reason, size)) {
        if (linkat(dir, temporary, dir, name, 0) == 0)
            made = Made::Linked;
        else if (errno == EEXIST)
            made = Made::Taken;
        else
            snprintf(reason, size, "cannot create: %s", strerror(errno));
    }
    unlinkat(dir, temporary, 0);
    if (made == Made::Linked)
        fd = file;
    else
        close(file);
    return made;
}

// Builds a fresh adapter in `dir` and links it in as `name`, so that calls
// racing to create it all end up with one complete file, and one stopped
// half-way leaves nothing behind. Linked: `fd` is the new file, open for
// reading and writing. Taken: something else got the name first.
Made create(int dir, const char* name, int& fd, char* reason, size_t size) {
    const int file = openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (file < 0) {
        // EISDIR or EOPNOTSUPP: no unnamed files here.
        if (errno == EISDIR || errno == EOPNOTSUPP || errno == EINVAL) return create_named(dir, name, fd, reason, size);
        snprintf(reason, size, "cannot create: %s", strerror(errno));
        return Made::Failed;
    }
    if (!write_initial_state(file, reason, size)) {
        close(file);
        return Made::Failed;
    }
    if (link_unnamed(file, dir, name)) {
        fd = file;
        return Made::Linked;
    }
    const int error = errno;
    close(file);
    if (error == EEXIST) return Made::Taken;
    if (error == ENOENT || error == EPERM) return create_named(dir, name, fd, reason, size);
    snprintf(reason, size, "cannot create: %s", strerror(error));
    return Made::Failed;
}

enum class Found { Opened, Missing, Refused };

// Opens `name` in `dir` for reading and writing, once a look at it (which
// opens nothing) has shown a regular file of the adapter's size that the
// caller owns; the file opened must be the one looked at. `follow` is 0 or
// O_NOFOLLOW.
Found open_existing(int dir, const char* name, int follow, int& fd, char* reason, size_t size) {
    struct stat seen;
    if (fstatat(dir, name, &seen, follow ? AT_SYMLINK_NOFOLLOW : 0) != 0) {
        if (errno == ENOENT) return Found::Missing;
        say(reason, size, strerror(errno));
        return Found::Refused;
    }
    if (S_ISREG(seen.st_mode) && seen.st_uid != geteuid()) {
        char owner[128];
        describe_owner(seen.st_uid, owner, sizeof owner);
        snprintf(reason, size, "belongs to %s; only its owner may draw into it", owner);
        return Found::Refused;
    }
    if (!is_adapter_sized(seen, reason, size)) return Found::Refused;
    // Read-only means read-only, for root too, as MODE13 png leaves such a
    // file alone.
    if (!(seen.st_mode & S_IWUSR)) {
        snprintf(reason, size, "is read-only (mode %04o); only a writable adapter is drawn into",
                 static_cast<unsigned>(seen.st_mode & 07777));
        return Found::Refused;
    }
    fd = openat(dir, name, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | follow);
    if (fd < 0) {
        say(reason, size, strerror(errno));
        return Found::Refused;
    }
    struct stat opened;
    if (fstat(fd, &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) {
        say(reason, size, "replaced while it was being opened");
        close(fd);
        fd = -1;
        return Found::Refused;
    }
    return Found::Opened;
}

// Opens the adapter `name` in `dir`, creating it when it is missing. A
// missing adapter named by path (`dir` is AT_FDCWD) is made in the directory
// that the path names.
int open_or_create(int dir, const char* name, int follow, bool& fresh, char* reason, size_t size) {
    int fd = -1;
    Found found = open_existing(dir, name, follow, fd, reason, size);
    if (found != Found::Missing) return fd;
    int parent = dir;
    const char* leaf = name;
    if (dir == AT_FDCWD) {
        const char* slash = strrchr(name, '/');
        leaf = slash ? slash + 1 : name;
        char parent_path[kPathSize] = ".";
        if (slash) snprintf(parent_path, sizeof parent_path, "%.*s", static_cast<int>(slash == name ? 1 : slash - name), name);
        parent = *leaf ? open(parent_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        if (parent < 0) {
            snprintf(reason, size, "cannot create: %s", strerror(*leaf ? errno : ENOENT));
            return -1;
        }
    }
    const Made made = create(parent, leaf, fd, reason, size);
    if (parent != dir) close(parent);
    if (made == Made::Linked) {
        fresh = true;
        return fd;
    }
    if (made == Made::Failed) return -1;
    // Another call was first: use its adapter. Still missing, the name is a
    // dangling symbolic link.
    if (open_existing(dir, name, follow, fd, reason, size) == Found::Missing) say(reason, size, strerror(ENOENT));
    return fd;
}

}  // namespace

void reset_picture(uint8_t* window, uint8_t* dac) {
    memset(window, 0, kWindowSize);
    platform::host::after_store();
    fill_default_dac(dac);
    platform::host::after_store();
}

bool open_for_drawing(const char* who, const char* chosen, Drawing& drawing) {
    drawing.bytes = nullptr;
    drawing.path[0] = drawing.reason[0] = '\0';
    char* const reason = drawing.reason;
    const size_t reason_size = sizeof drawing.reason;
    const char* named = chosen ? chosen : getenv("MODE13_ADAPTER");
    int dir = AT_FDCWD;
    int follow = 0;
    const char* name = drawing.path;
    if (chosen && !*chosen) {
        say(reason, reason_size, "the adapter's name is empty");
        return false;
    }
    if (named && *named) {
        if (snprintf(drawing.path, sizeof drawing.path, "%s", named) >= static_cast<int>(sizeof drawing.path)) {
            say(reason, reason_size, "adapter path too long");
            return false;
        }
    } else {
        // The default: everything from here on inside the private directory.
        char dir_path[kPathSize - 8];
        if (!default_directory(dir_path, sizeof dir_path, reason, reason_size)) return false;
        dir = open_private_directory(dir_path, reason, reason_size);
        if (dir < 0) return false;
        snprintf(drawing.path, sizeof drawing.path, "%s/adapter", dir_path);
        name = "adapter";
        follow = O_NOFOLLOW;
    }
    bool fresh = false;
    const int fd = open_or_create(dir, name, follow, fresh, reason, reason_size);
    if (dir != AT_FDCWD) close(dir);
    if (fd < 0) return false;
    bool usable = true;
    // The header is read, not looked at through the mapping: a read there
    // would map every page read-only, and each page the drawing then writes
    // would cost a fault of its own instead of one for them all. It is
    // checked before the blocks are reserved, which may set the time of
    // the last change of a file that turns out to be no adapter.
    if (!fresh) {
        uint8_t header[kHeaderSize];
        const ssize_t got = pread(fd, header, sizeof header, 0);
        if (got != static_cast<ssize_t>(sizeof header)) {
            say(reason, reason_size, got < 0 ? strerror(errno) : "not an adapter file (too short)");
            usable = false;
        } else {
            usable = is_valid_header(header, reason, reason_size) &&
                     reserve_blocks(fd, "cannot reserve its blocks", reason, reason_size);
        }
    }
    struct stat st;  // which file it is, so that a batch file cannot replace or cut it
    if (usable && fstat(fd, &st) != 0) {
        say(reason, reason_size, strerror(errno));
        usable = false;
    }
    void* bytes = usable ? mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (usable && bytes == MAP_FAILED) snprintf(reason, reason_size, "cannot map: %s", strerror(errno));
    if (bytes == MAP_FAILED) {
        close(fd);
        return false;
    }
    drawing.bytes = static_cast<uint8_t*>(bytes);
    drawing.device = st.st_dev;
    drawing.inode = st.st_ino;
    catch_bus_errors(who, drawing, fd);
    return true;
}

bool is_adapter_sized_file(int fd, char* reason, size_t reason_size) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        say(reason, reason_size, strerror(errno));
        return false;
    }
    return is_adapter_sized(st, reason, reason_size);
}

}  // namespace adapter
