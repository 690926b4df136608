// The live window of MODE13 view, in the viewer program mode13-view.
#pragma once

#include <string>

#include "mode13/picture/picture.hpp"

namespace mode13 {

// Shows the adapter at `path` live until the window is closed; `shown`
// holds its picture as last read. The key s saves the picture into a new
// "`save_stem`-N.png". Returns the exit status.
int run_window(const char* path, picture::Picture& shown, unsigned scale, const std::string& save_stem);

}  // namespace mode13
