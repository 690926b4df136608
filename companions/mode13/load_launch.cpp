// MODE13 load runs in a program of its own, beside MODE13 in the library
// directory: it links the colour reduction library, which MODE13 itself
// does not load, so that its other verbs start as fast as before.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "options.hpp"
#include "verbs.hpp"

namespace mode13 {

int load_verb(int count, char** arguments) {
    // The program is found from where this one is, never through the
    // environment.
    char self[kPathSize];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof self) {
        report("load", "cannot find the load program: %s", length < 0 ? strerror(errno) : "path too long");
        return kFailed;
    }
    std::string program(self, static_cast<size_t>(length));
    program.erase(program.rfind('/') + 1);
    program += MODE13_LOAD_PROGRAM;

    // The verb's name (arguments[0]) gives way to the program's path.
    std::vector<char*> argv{program.data()};
    argv.insert(argv.end(), arguments + 1, arguments + count);
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    report("load", "cannot start %s: %s", program.c_str(), strerror(errno));
    return kFailed;
}

}  // namespace mode13
