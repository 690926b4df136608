// The batch file named on MODE13 run's command line: a host name, found as
// DOS finds a batch file.
#pragma once

#include <string>

namespace batch {

// The file itself, one whose last part matches it without regard to case,
// or that with .BAT added; `name` when there is none.
std::string batch_file_named(const std::string& name);

}  // namespace batch
