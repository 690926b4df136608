/*
 * Replaces the running process with a helper whose path is built from the directory of the running
 * executable. png_in_helper prepares the argument list and goes through exec_helper, so both
 * return only on failure.
 */
#include "libexec.hpp"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "options.hpp"

namespace mode13 {

int exec_helper(const char* verb, const char* name, char* const arguments[]) {
    char self[kPathSize];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink cuts a long path without saying so, so a completely filled buffer counts as too
    // long.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof self - 1) {
        report(verb, "cannot find the kit's helper %s: /proc/self/exe: %s", name,
               length <= 0 ? strerror(errno) : "path too long");
        return kFailed;
    }
    self[length] = '\0';
    std::string helper(self, static_cast<size_t>(strrchr(self, '/') - self));
    helper += "/" MODE13_LIBEXEC_FROM_BIN "/";
    helper += name;
    execv(helper.c_str(), arguments);
    report(verb, "cannot start the kit's helper %s: %s", helper.c_str(), strerror(errno));
    return kFailed;
}

int png_in_helper(int count, char** arguments) {
    // The verb stays in the list behind the helper's name, so the helper finds it in argv[1].
    std::vector<char*> helper{const_cast<char*>("mode13-png")};
    helper.insert(helper.end(), arguments, arguments + count);
    helper.push_back(nullptr);
    return exec_helper(arguments[0], "mode13-png", helper.data());
}

}  // namespace mode13
