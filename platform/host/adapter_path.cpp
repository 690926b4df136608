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

kit::Result default_directory(char* dir, size_t size) {
    const char* state = getenv("XDG_STATE_HOME");
    const char* home = getenv("HOME");
    int length;
    if (state && state[0] == '/')
        length = snprintf(dir, size, "%s/mode13", state);
    else if (home && home[0] == '/')
        length = snprintf(dir, size, "%s/.local/state/mode13", home);
    else
        return kit::Result::failure(kit::Code::Refused, "neither HOME nor MODE13_ADAPTER is set");
    if (length >= static_cast<int>(size)) return kit::Result::failure(kit::Code::Refused, "adapter path too long");
    return {};
}

namespace {

// Creates every missing directory of `path` up to, not including, its last
// component, each with mode 0700. They are made by name and not checked:
// only the last one, which holds the adapter, has to be private.
kit::Result make_parents(char* path) {
    for (char* slash = strchr(path + 1, '/'); slash; slash = strchr(slash + 1, '/')) {
        *slash = '\0';
        kit::Result made;
        if (mkdir(path, 0700) != 0 && errno != EEXIST)
            made = kit::Result::failure(kit::Code::System, "cannot create directory %s: %s", path, strerror(errno));
        *slash = '/';
        if (!made) return made;
    }
    return {};
}

}  // namespace

// Opens the directory `dir` (created with mode 0700 when missing) when it is
// a real directory, no symbolic link, of the caller's own that no one else
// can write to. The checks look at the open directory itself, so a swap of
// the name after the open changes nothing. `fd` is the open directory,
// or -1 when it fails.
kit::Result open_private_directory(char* dir, int& fd) {
    using kit::Code, kit::Result;
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    fd = open(dir, kFlags);
    if (fd < 0 && errno == ENOENT) {
        if (const Result made = make_parents(dir); !made) return made;
        if (mkdir(dir, 0700) != 0 && errno != EEXIST)
            return Result::failure(Code::System, "cannot create directory %s: %s", dir, strerror(errno));
        fd = open(dir, kFlags);
    }
    if (fd < 0) {
        if (errno == ELOOP) return Result::failure(Code::Refused, "%s is a symbolic link; refusing to use it", dir);
        return Result::failure(Code::System, "%s: %s", dir, strerror(errno));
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
        close(fd);
        fd = -1;
        return Result::failure(Code::Refused, "%s %s", dir, problem);
    }
    return {};
}

kit::Result resolve_path(char* path, size_t size, bool make_directory) {
    using kit::Code, kit::Result;
    const char* chosen = getenv("MODE13_ADAPTER");
    if (chosen && *chosen) {
        if (snprintf(path, size, "%s", chosen) >= static_cast<int>(size))
            return Result::failure(Code::Refused, "MODE13_ADAPTER is too long");
        return {};
    }
    char dir[kPathSize - 8];
    if (const Result found = default_directory(dir, sizeof dir); !found) return found;
    if (snprintf(path, size, "%s/adapter", dir) >= static_cast<int>(size))
        return Result::failure(Code::Refused, "adapter path too long");
    if (make_directory) {
        int fd;
        if (const Result opened = open_private_directory(dir, fd); !opened) return opened;
        close(fd);
    }
    return {};
}

}  // namespace adapter
