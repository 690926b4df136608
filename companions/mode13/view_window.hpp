// The window of MODE13 view, built where SDL2 is present.
#pragma once

#include "picture.hpp"

namespace mode13 {

// Shows the adapter at `path` live until the window is closed; `shown`
// holds its picture as last read. Returns the exit status.
int run_window(const char* path, picture::Picture& shown, unsigned scale);

// Saves the picture in 4:3 into a new PNG beside the adapter and says where.
void save_picture(const picture::Picture& picture, const char* adapter_path);

}  // namespace mode13
