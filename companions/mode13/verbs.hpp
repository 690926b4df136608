// The verbs of MODE13 besides init. Each takes its arguments as a program
// takes argc and argv, its own name first, and returns the exit status.
#pragma once

namespace mode13 {

int png_verb(int count, char** arguments);
int load_verb(int count, char** arguments);
int palette_verb(int count, char** arguments);
int show_verb(int count, char** arguments);
int view_verb(int count, char** arguments);

}  // namespace mode13
