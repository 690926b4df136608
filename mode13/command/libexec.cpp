/*
 * Runs some verbs by replacing the MODE13 process with a helper program found relative to the
 * running executable. The verb functions build the helper's argument list and exec_helper() starts
 * it, so they return only when that failed.
 */
#include "mode13/command/libexec.hpp"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "mode13/command/options.hpp"

namespace mode13 {

int exec_helper(const char* verb, const char* name, char* const arguments[]) {
    char self[kPathSize];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink adds no terminator and cuts silently, so a result that fills all sizeof self - 1
    // bytes may be truncated and is refused.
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

int verb_in_helper(const char* name, int count, char** arguments) {
    // For MODE13 png x.png the helper gets mode13-png, png, x.png and the closing null that execv
    // needs.
    std::vector<char*> helper{const_cast<char*>(name)};
    helper.insert(helper.end(), arguments, arguments + count);
    helper.push_back(nullptr);
    return exec_helper(arguments[0], name, helper.data());
}

int png_in_helper(int count, char** arguments) { return verb_in_helper("mode13-png", count, arguments); }
int palette_in_helper(int count, char** arguments) { return verb_in_helper("mode13-png", count, arguments); }
int load_in_helper(int count, char** arguments) { return verb_in_helper("mode13-load", count, arguments); }

}  // namespace mode13
