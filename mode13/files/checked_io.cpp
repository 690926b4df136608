#include "mode13/files/checked_io.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mode13/files/owned.hpp"

namespace files {

bool write_all(int fd, const void* bytes, size_t size) {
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

// The name that a chain of symbolic links from `path` ends at: the file to
// replace, or to create when the last link dangles.
bool final_name(const char* path, std::string& name) {
    name = path;
    for (int links = 0; links < 40; ++links) {
        char target[4096];
        const ssize_t length = readlink(name.c_str(), target, sizeof target - 1);
        if (length < 0) return true;  // no link: the name itself
        target[length] = '\0';
        const size_t slash = name.rfind('/');
        name = target[0] == '/' || slash == std::string::npos ? std::string(target) : name.substr(0, slash + 1) + target;
    }
    errno = ELOOP;
    return false;
}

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
    refusal = {step, error, mode};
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

bool replace_file(const char* path, const void* bytes, size_t size, Refusal& refusal) {
    std::string name;
    if (!final_name(path, name)) return refused(refusal, Refusal::Refused, errno);
    struct stat st;
    const bool exists = stat(name.c_str(), &st) == 0;
    if (exists) {
        if (!S_ISREG(st.st_mode)) return refused(refusal, Refusal::Refused, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        if (faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0) return refused(refusal, Refusal::Refused, errno);
        if ((st.st_mode & 0222) == 0) return refused(refusal, Refusal::Refused, 0, st.st_mode & 07777);
    }

    std::string temporary = name + ".XXXXXX";
    Fd fd(mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) return refused(refusal, Refusal::Create, errno);
    bool done = take_over_mode(fd.get(), exists ? &st : nullptr) && write_all(fd.get(), bytes, size) &&
                fsync(fd.get()) == 0;
    int error = errno;
    if (!fd.close() && done) {
        done = false;
        error = errno;
    }
    Refusal::Step step = Refusal::Write;
    if (done && rename(temporary.c_str(), name.c_str()) != 0) {
        done = false;
        error = errno;
        step = Refusal::Rename;
    }
    if (done) return true;
    unlink(temporary.c_str());
    return refused(refusal, step, error);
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
