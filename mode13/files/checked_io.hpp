// Reading and writing whole files on the host, every rule of it once:
// calls again after a signal and after a short transfer, reads bounded,
// and files replaced whole or not at all.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "mode13/files/owned.hpp"

namespace files {

// Writes all `size` bytes. False with errno set; past a file-size limit
// (ulimit -f) that is EFBIG, as SIGXFSZ is ignored from the first write on
// rather than ending the program.
bool write_all(int fd, const void* bytes, size_t size);

// Reads until `size` bytes are in or the file ends; `got` says how many
// came. False with errno set.
bool read_all(int fd, void* buffer, size_t size, size_t& got);

// Reads the rest of the file into `bytes`. False with errno set, EFBIG
// when it holds more than `most` bytes.
bool read_all(int fd, std::vector<uint8_t>& bytes, size_t most);
bool read_all(int fd, std::string& bytes, size_t most);

// The permission bits a new file gets: 0666 less the umask.
mode_t new_file_mode();

// Why a file was left alone.
struct Refusal {
    enum Step {
        Refused,  // the file may not be replaced: `error`, or no one may write it (`error` 0, its `mode`)
        Link,     // a symbolic link of another user (`owner`) in a sticky folder that everyone may write
        Create,   // the temporary file could not be made
        Write,    // it could not be written whole and onto the disk
        Rename,   // it could not take the file's place
    } step;
    int error;    // errno
    mode_t mode;  // the permission bits of a read-only file
    uid_t owner;  // the owner of a link not followed
};

// Where a path leads when it is written: the folder that holds the file,
// opened, and the file's name in it, walked as the adapter's path is
// (platform::host::walk_to_file): links followed only as the kernel's
// protected_symlinks rule allows. A link that dangles leads to the name it
// holds, which is made there.
struct Target {
    Fd folder;
    std::string name;
    bool exists = false;
    struct stat st {};  // the file's, when it exists (never a link)
};
bool find_target(const char* path, Target& target, Refusal& refusal);

// Puts `size` bytes into `path` whole, so that the name never holds a part
// of them: they go into a temporary file beside it, onto the disk, and that
// is renamed into its place; a signal that ends the program meanwhile
// removes the temporary file, and the old file stays. The path is followed
// as find_target says. The replaced file's permission bits are kept, and
// its owner and group where the caller may give them (root); where the
// group cannot be kept its bits are dropped, so that no other group gains
// what it could not do before. A new file gets 0666 less the umask. Only a
// regular file is replaced, and only when the caller may write it and
// someone may: root too leaves a read-only file as it is.
bool replace_file(const char* path, const void* bytes, size_t size, Refusal& refusal);
bool replace_file(const Target& target, const void* bytes, size_t size, Refusal& refusal);

// The same for the file `name` in the open folder `folder`, where `name`
// is no symbolic link (a caller that follows links has done so), and the
// temporary file goes into that folder.
bool replace_file_at(int folder, const char* name, const void* bytes, size_t size, Refusal& refusal);

// Writes `size` bytes into a new file `path` (0666 less the umask), which
// is removed again when it cannot be written whole. False with `error` set,
// EEXIST when the file already exists, which is never touched.
bool write_new_file(const char* path, const void* bytes, size_t size, int& error);

}  // namespace files
