// DOS file names on the host: relative to the current directory as on
// DOS, "\" as the separator, the case of the letters not mattering for a
// file that is there, and NUL the device that takes everything and holds
// nothing.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

namespace batch {

// NUL, also with an extension or a directory in front (NUL.TXT, X\NUL).
bool is_null_device(const std::string& dos_name);

// The host path for a DOS name: the file that is there when one matches it
// without regard to case, otherwise the name as written ("\" made "/").
std::string host_path(const std::string& dos_name);

// The batch file that `name` names as DOS finds it: the file itself, one
// matching it without regard to case, or that with .BAT added; `name` when
// there is none.
std::string batch_file_named(const std::string& name);

// The most bytes a batch file may have: far more than any batch file
// holds, and a bound for a name that turns out to be an endless device.
constexpr size_t kLargestBatchFile = size_t{16} << 20;

// Reads the whole batch file at `path` into `bytes`; false with a reason.
bool read_batch_file(const std::string& path, std::string& bytes, std::string& reason);

// IF EXIST: a file or directory of that name, one matching the wildcards *
// and ? in its last part, or the directory in front of a NUL.
bool exists(const std::string& dos_name);

// FOR's wildcard items: the files that match, in name order; the item
// itself when it has no wildcard.
std::vector<std::string> matching_files(const std::string& item);

}  // namespace batch
