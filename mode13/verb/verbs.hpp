// The verbs of MODE13 besides init. Each takes its arguments as a program
// takes argc and argv, its own name first, and returns the exit status.
#pragma once

#include "mode13/picture/picture.hpp"

namespace mode13 {

int png_verb(int count, char** arguments);
int load_verb(int count, char** arguments);
int palette_verb(int count, char** arguments);
int pixel_verb(int count, char** arguments);
int run_verb(int count, char** arguments);
int show_verb(int count, char** arguments);
int view_verb(int count, char** arguments);
int playground_verb(int count, char** arguments);

// What png and palette check before they write a PNG of the adapter into
// FILE: a name, no terminal, an adapter that reads (`chosen` by --adapter,
// or the tools' one) into `picture`, and FILE not that adapter. kDone, or
// the status to exit with after one reported line.
int read_for_png(const char* verb, const char* file, const char* chosen, picture::Picture& picture);

}  // namespace mode13
