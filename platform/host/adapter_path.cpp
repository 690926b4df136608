// Where the adapter is: MODE13_ADAPTER, or the default adapter in its
// private directory.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/adapter_internal.hpp"

namespace adapter {

void say(char* reason, size_t size, const char* text) { snprintf(reason, size, "%s", text); }

bool default_directory(char* dir, size_t size, char* reason, size_t reason_size) {
    const char* state = getenv("XDG_STATE_HOME");
    const char* home = getenv("HOME");
    int length;
    if (state && state[0] == '/')
        length = snprintf(dir, size, "%s/mode13", state);
    else if (home && home[0] == '/')
        length = snprintf(dir, size, "%s/.local/state/mode13", home);
    else {
        say(reason, reason_size, "neither HOME nor MODE13_ADAPTER is set");
        return false;
    }
    if (length >= static_cast<int>(size)) {
        say(reason, reason_size, "adapter path too long");
        return false;
    }
    return true;
}

namespace {

// Creates every missing directory of `path` up to, not including, its last
// component, each with mode 0700. They are made by name and not checked:
// only the last one, which holds the adapter, has to be private.
bool make_parents(char* path, char* reason, size_t size) {
    for (char* slash = strchr(path + 1, '/'); slash; slash = strchr(slash + 1, '/')) {
        *slash = '\0';
        bool made = mkdir(path, 0700) == 0 || errno == EEXIST;
        if (!made) snprintf(reason, size, "cannot create directory %s: %s", path, strerror(errno));
        *slash = '/';
        if (!made) return false;
    }
    return true;
}

}  // namespace

// Opens the directory `dir` (created with mode 0700 when missing) when it is
// a real directory, no symbolic link, of the caller's own that no one else
// can write to. The checks look at the open directory itself, so a swap of
// the name after the open changes nothing. Returns -1 with a reason
// otherwise.
int open_private_directory(char* dir, char* reason, size_t size) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = open(dir, kFlags);
    if (fd < 0 && errno == ENOENT) {
        if (!make_parents(dir, reason, size)) return -1;
        if (mkdir(dir, 0700) != 0 && errno != EEXIST) {
            snprintf(reason, size, "cannot create directory %s: %s", dir, strerror(errno));
            return -1;
        }
        fd = open(dir, kFlags);
    }
    if (fd < 0) {
        if (errno == ELOOP)
            snprintf(reason, size, "%s is a symbolic link; refusing to use it", dir);
        else
            snprintf(reason, size, "%s: %s", dir, strerror(errno));
        return -1;
    }
    struct stat st;
    const char* problem = nullptr;
    if (fstat(fd, &st) != 0)
        problem = strerror(errno);
    else if (st.st_uid != geteuid())
        problem = "belongs to another user; refusing to use it";
    else if (st.st_mode & (S_IWGRP | S_IWOTH))
        problem = "is writable by others; refusing to use it";
    if (problem) {
        snprintf(reason, size, "%s %s", dir, problem);
        close(fd);
        return -1;
    }
    return fd;
}

bool resolve_path(char* path, size_t size, bool make_directory, char* reason, size_t reason_size) {
    const char* chosen = getenv("MODE13_ADAPTER");
    if (chosen && *chosen) {
        if (snprintf(path, size, "%s", chosen) >= static_cast<int>(size)) {
            say(reason, reason_size, "MODE13_ADAPTER is too long");
            return false;
        }
        return true;
    }
    char dir[kPathSize - 8];
    if (!default_directory(dir, sizeof dir, reason, reason_size)) return false;
    if (snprintf(path, size, "%s/adapter", dir) >= static_cast<int>(size)) {
        say(reason, reason_size, "adapter path too long");
        return false;
    }
    if (make_directory) {
        const int fd = open_private_directory(dir, reason, reason_size);
        if (fd < 0) return false;
        close(fd);
    }
    return true;
}

}  // namespace adapter
