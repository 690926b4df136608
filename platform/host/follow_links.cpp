#include "platform/host/follow_links.hpp"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace platform::host {

namespace {

constexpr int kMostLinks = 40;  // as the kernel follows at most

// Whether the kernel's protected_symlinks rule lets the caller follow a
// link of `owner` in `folder`: in a sticky folder that everyone may write,
// only the caller's own links and the folder owner's.
bool may_follow(const struct stat& folder, uid_t owner) {
    if ((folder.st_mode & S_ISVTX) == 0 || (folder.st_mode & S_IWOTH) == 0) return true;
    return owner == geteuid() || owner == folder.st_uid;
}

bool refuse(Walked& walked, Walked::Step step, int error, uid_t owner = 0) {
    walked.step = step;
    walked.error = error;
    walked.owner = owner;
    return false;
}

// The folder to start from: the root for a path that begins with "/".
int start_of(const char* path) { return open(*path == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC); }

// Reads the link `name` in `folder` into `text` through the opened link,
// after checking that the caller may follow it.
bool read_link(int folder, const char* name, char (&text)[PATH_MAX], Walked& walked) {
    const int link = openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat link_st, folder_st;
    if (link < 0 || fstat(link, &link_st) != 0 || fstat(folder, &folder_st) != 0) {
        const int error = errno;
        if (link >= 0) close(link);
        return refuse(walked, Walked::Refused, error);
    }
    ssize_t length = -1;
    int error = 0;
    if (!S_ISLNK(link_st.st_mode)) {
        error = EAGAIN;  // replaced since it was looked at
    } else if (!may_follow(folder_st, link_st.st_uid)) {
        close(link);
        return refuse(walked, Walked::Link, 0, link_st.st_uid);
    } else {
        length = readlinkat(link, "", text, sizeof text);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof text) error = length < 0 ? errno : ENAMETOOLONG;
    }
    close(link);
    if (error) return refuse(walked, Walked::Refused, error);
    text[length] = '\0';
    return true;
}

}  // namespace

bool walk_to_file(const char* path, Walked& walked) {
    walked = Walked{};
    // What is left to walk, parts between slashes; a link met puts what it
    // holds in front of the rest.
    char rest[2 * PATH_MAX];
    const size_t length = strlen(path);
    if (length == 0 || path[length - 1] == '/') return refuse(walked, Walked::Refused, length == 0 ? ENOENT : EISDIR);
    if (length >= sizeof rest) return refuse(walked, Walked::Refused, ENAMETOOLONG);
    memcpy(rest, path, length + 1);
    int folder = start_of(path);
    int links = 0;
    const char* at = rest;
    while (folder >= 0) {
        while (*at == '/') ++at;
        const char* end = at;
        while (*end && *end != '/') ++end;
        const char* after = end;
        while (*after == '/') ++after;
        const bool last = *after == '\0';
        char part[NAME_MAX + 1] = ".";  // a link to "/" leaves nothing: the root itself
        if (end > at) {
            if (static_cast<size_t>(end - at) > NAME_MAX) {
                close(folder);
                return refuse(walked, Walked::Refused, ENAMETOOLONG);
            }
            memcpy(part, at, static_cast<size_t>(end - at));
            part[end - at] = '\0';
        }
        struct stat st {};
        const bool exists = fstatat(folder, part, &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!exists && (!last || errno != ENOENT)) break;
        if (exists && S_ISLNK(st.st_mode)) {
            char text[PATH_MAX];
            if (++links > kMostLinks) {
                close(folder);
                return refuse(walked, Walked::Refused, ELOOP);
            }
            if (!read_link(folder, part, text, walked)) {
                close(folder);
                return false;
            }
            if (last) walked.named_by_link = true;
            char joined[sizeof rest];
            const size_t text_length = strlen(text), rest_length = strlen(after);
            if (text_length + 1 + rest_length >= sizeof joined) {
                close(folder);
                return refuse(walked, Walked::Refused, ENAMETOOLONG);
            }
            memcpy(joined, text, text_length);
            joined[text_length] = '/';
            memcpy(joined + text_length + 1, after, rest_length + 1);
            memcpy(rest, joined, text_length + 1 + rest_length + 1);
            at = rest;
            if (*text == '/') {
                close(folder);
                folder = start_of(text);
            }
            continue;
        }
        if (last) {
            if (strcmp(part, ".") == 0 || strcmp(part, "..") == 0) {
                close(folder);
                return refuse(walked, Walked::Refused, EISDIR);
            }
            walked.step = Walked::Reached;
            walked.folder = folder;
            memcpy(walked.name, part, sizeof part);
            walked.exists = exists;
            walked.st = st;
            return true;
        }
        const int next = openat(folder, part, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        close(folder);
        folder = next;
        errno = error;
        at = after;
    }
    // A folder on the way that is missing: the file cannot be made there.
    const int error = errno;
    if (folder >= 0) close(folder);
    return refuse(walked, error == ENOENT ? Walked::MissingFolder : Walked::Refused, error);
}

}  // namespace platform::host
