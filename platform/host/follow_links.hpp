// Where a path leads when a file is written or drawn into: the one walk
// that every output of the kit and the adapter take, so that a symbolic
// link planted by another user leads them nowhere.
#pragma once

#include <limits.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform::host {

// The end of a walk. Reached: `folder` (opened O_PATH, the caller's to
// close) holds `name`, which `exists` as `st` (never a link) or not.
// Otherwise `folder` is -1 and the step says why.
struct Walked {
    enum Step {
        Reached,
        Refused,        // `error` (errno) on the way
        Link,           // a link of `owner` in a sticky folder that everyone may write, not followed
        MissingFolder,  // a folder on the way does not exist
    } step = Refused;
    int error = 0;
    uid_t owner = 0;
    int folder = -1;
    char name[NAME_MAX + 1] = "";
    bool exists = false;
    bool named_by_link = false;  // `name` is what a link at the path's end holds
    struct stat st {};
};

// Walks `path` from the current folder (or the root, for an absolute one)
// part by part. Symbolic links are followed, every one of the path, through
// the opened link itself, and only as the kernel's protected_symlinks rule
// allows, whatever the system's setting: never a link in a sticky folder
// that everyone may write (/tmp) unless it is the caller's or the folder
// owner's. A link that dangles leads to the name it holds. A path that is
// empty, ends in "/", "." or "..", or passes 40 links is refused. True when
// the walk reached the file's folder.
bool walk_to_file(const char* path, Walked& walked);

}  // namespace platform::host
