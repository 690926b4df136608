#include "mode13/files/checked_io.hpp"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mode13/files/owned.hpp"
#include "platform/host/ending_signals.hpp"
#include "platform/host/follow_links.hpp"

namespace files {

namespace {

// A write past the file size limit fails with EFBIG rather than ending the
// program; said once, before the first write and before a temporary file's
// handlers look at what SIGXFSZ does.
void limits_fail_writes() {
    static const bool said = signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
    (void)said;
}

}  // namespace

bool write_all(int fd, const void* bytes, size_t size) {
    limits_fail_writes();
    const uint8_t* at = static_cast<const uint8_t*>(bytes);
    while (size > 0) {
        const ssize_t put = write(fd, at, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = EIO;  // nothing taken and no reason: it will not take more
            return false;
        }
        at += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

bool read_all(int fd, void* buffer, size_t size, size_t& got) {
    uint8_t* at = static_cast<uint8_t*>(buffer);
    got = 0;
    while (got < size) {
        const ssize_t came = read(fd, at + got, size - got);
        if (came < 0 && errno == EINTR) continue;
        if (came < 0) return false;
        if (came == 0) break;
        got += static_cast<size_t>(came);
    }
    return true;
}

namespace {

template <typename Bytes>
bool read_rest(int fd, Bytes& bytes, size_t most) {
    bytes.clear();
    uint8_t chunk[65536];
    for (;;) {
        size_t got = 0;
        if (!read_all(fd, chunk, sizeof chunk, got)) return false;
        if (got > most - bytes.size()) {
            errno = EFBIG;
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (got < sizeof chunk) return true;
    }
}

// A temporary file "NAME.XXXXXX" beside `name` in `folder`, made only if
// that name is free; `temporary` says which.
Fd make_temporary(const Fd& folder, const std::string& name, std::string& temporary) {
    constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint8_t random[6];
        if (getrandom(random, sizeof random, 0) != sizeof random) return Fd();
        temporary = name + ".";
        for (uint8_t r : random) temporary += kLetters[r % (sizeof kLetters - 1)];
        Fd fd(openat(folder.get(), temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return Fd();
}

// The temporary file being written, which a signal that ends the program
// meanwhile removes, whichever it is: the handlers are in place, and the
// signals let in, only from the moment the file is made until it is
// renamed or removed.
volatile sig_atomic_t pending_folder = -1;
char pending_name[NAME_MAX + 1];

sigset_t ending_signals() {
    sigset_t ending;
    sigemptyset(&ending);
    platform::host::for_each_ending_signal([&](int signal_number) { sigaddset(&ending, signal_number); });
    return ending;
}

void remove_pending(int signal_number) {
    if (pending_folder >= 0) unlinkat(pending_folder, pending_name, 0);
    raise(signal_number);  // its default action, once this handler returns
}

class PendingTemporary {
  public:
    PendingTemporary() {
        limits_fail_writes();
        const sigset_t ending = ending_signals();
        sigprocmask(SIG_BLOCK, &ending, &mask_before_);
        struct sigaction removing = {};
        removing.sa_handler = remove_pending;
        removing.sa_flags = SA_RESETHAND;
        sigfillset(&removing.sa_mask);
        platform::host::for_each_ending_signal([&](int signal_number) {
            // A signal ignored or handled by the program is left to it.
            struct sigaction& before = before_[signal_number];
            replaced_[signal_number] = sigaction(signal_number, nullptr, &before) == 0 &&
                                       !(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_DFL;
            if (replaced_[signal_number]) sigaction(signal_number, &removing, nullptr);
        });
    }
    ~PendingTemporary() {
        hold();
        pending_folder = -1;
        for (int signal_number = 1; signal_number < NSIG; ++signal_number)
            if (replaced_[signal_number]) sigaction(signal_number, &before_[signal_number], nullptr);
        sigprocmask(SIG_SETMASK, &mask_before_, nullptr);
    }
    PendingTemporary(const PendingTemporary&) = delete;
    PendingTemporary& operator=(const PendingTemporary&) = delete;

    // Lets the signals in while `name` in `folder` is written.
    void admit(int folder, const std::string& name) {
        snprintf(pending_name, sizeof pending_name, "%s", name.c_str());
        pending_folder = folder;
        sigprocmask(SIG_SETMASK, &mask_before_, nullptr);
    }
    // Holds them again, for the rename or the removal.
    void hold() {
        const sigset_t ending = ending_signals();
        sigprocmask(SIG_BLOCK, &ending, nullptr);
    }

  private:
    sigset_t mask_before_;
    struct sigaction before_[NSIG];  // by signal number
    bool replaced_[NSIG] = {};
};

// The owner, group and permission bits of the file replaced, or of a new
// file.
bool take_over_mode(int fd, const struct stat* replaced) {
    if (!replaced) return fchmod(fd, new_file_mode()) == 0;
    mode_t mode = replaced->st_mode & 0777;
    struct stat own;
    if (fstat(fd, &own) != 0) return false;
    if ((own.st_uid != replaced->st_uid || own.st_gid != replaced->st_gid) &&
        fchown(fd, replaced->st_uid, replaced->st_gid) != 0 && fchown(fd, own.st_uid, replaced->st_gid) != 0)
        mode &= ~static_cast<mode_t>(S_IRWXG);
    return fchmod(fd, mode) == 0;
}

bool refused(Refusal& refusal, Refusal::Step step, int error, mode_t mode = 0) {
    refusal = {step, error, mode, 0};
    return false;
}

}  // namespace

bool read_all(int fd, std::vector<uint8_t>& bytes, size_t most) { return read_rest(fd, bytes, most); }
bool read_all(int fd, std::string& bytes, size_t most) { return read_rest(fd, bytes, most); }

mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool find_target(const char* path, Target& target, Refusal& refusal) {
    platform::host::Walked walked;
    if (!platform::host::walk_to_file(path, walked)) {
        switch (walked.step) {
            case platform::host::Walked::Link: refusal = {Refusal::Link, 0, 0, walked.owner}; break;
            case platform::host::Walked::MissingFolder: refusal = {Refusal::Create, walked.error, 0, 0}; break;
            default: refusal = {Refusal::Refused, walked.error, 0, 0}; break;
        }
        return false;
    }
    target.folder = Fd(walked.folder);
    target.name = walked.name;
    target.exists = walked.exists;
    target.st = walked.st;
    return true;
}

bool replace_file(const char* path, const void* bytes, size_t size, Refusal& refusal) {
    Target target;
    return find_target(path, target, refusal) && replace_file(target, bytes, size, refusal);
}

bool replace_file(const Target& target, const void* bytes, size_t size, Refusal& refusal) {
    const int folder = target.folder.get();
    const char* name = target.name.c_str();
    if (target.exists) {
        const struct stat& st = target.st;
        if (!S_ISREG(st.st_mode)) return refused(refusal, Refusal::Refused, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        // A file no one may write is named so for every caller, root too.
        if ((st.st_mode & 0222) == 0) return refused(refusal, Refusal::Refused, 0, st.st_mode & 07777);
        if (faccessat(folder, name, W_OK, AT_EACCESS) != 0) return refused(refusal, Refusal::Refused, errno);
    }

    PendingTemporary pending;
    std::string temporary;
    Fd fd = make_temporary(target.folder, target.name, temporary);
    if (!fd) return refused(refusal, Refusal::Create, errno);
    pending.admit(folder, temporary);
    bool done = take_over_mode(fd.get(), target.exists ? &target.st : nullptr) && write_all(fd.get(), bytes, size) &&
                fsync(fd.get()) == 0;
    int error = errno;
    if (!fd.close() && done) {
        done = false;
        error = errno;
    }
    pending.hold();
    Refusal::Step step = Refusal::Write;
    if (done && renameat(folder, temporary.c_str(), folder, name) != 0) {
        done = false;
        error = errno;
        step = Refusal::Rename;
    }
    if (done) return true;
    unlinkat(folder, temporary.c_str(), 0);
    return refused(refusal, step, error);
}

bool replace_file_at(int folder, const char* name, const void* bytes, size_t size, Refusal& refusal) {
    Target target;
    target.folder = Fd(fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!target.folder) return refused(refusal, Refusal::Create, errno);
    target.name = name;
    target.exists = fstatat(folder, name, &target.st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!target.exists && errno != ENOENT) return refused(refusal, Refusal::Refused, errno);
    return replace_file(target, bytes, size, refusal);
}

bool write_new_file(const char* path, const void* bytes, size_t size, int& error) {
    Fd fd(open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd) {
        error = errno;
        return false;
    }
    bool done = write_all(fd.get(), bytes, size);
    error = errno;
    if (!fd.close() && done) {
        done = false;
        error = errno;
    }
    if (!done) unlink(path);
    return done;
}

}  // namespace files
