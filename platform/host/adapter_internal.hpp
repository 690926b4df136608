// What the parts of the host adapter share among themselves.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include "platform/host/adapter.hpp"

namespace adapter {

// The default adapter's directory: $XDG_STATE_HOME/mode13, or
// $HOME/.local/state/mode13.
kit::Result default_directory(char* dir, size_t size);

// Opens the directory `dir` (created with mode 0700 when missing) when it is
// a real directory, no symbolic link, of the caller's own that no one else
// can write to, into `fd`; -1 there otherwise.
kit::Result open_private_directory(char* dir, int& fd);

}  // namespace adapter
