/*
 * Hands a verb over to a separate helper program by replacing the running process. Each verb's
 * entry point first sees whether the build has its helper, and if not reports the remedy;
 * otherwise it puts the helper's name before the verb's arguments and executes it. A return to the
 * caller therefore means failure.
 */
#include "mode13/verb/libexec.hpp"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "mode13/verb/options.hpp"

namespace mode13 {

int exec_helper(const char* verb, const char* name, char* const arguments[]) {
    char self[kPathSize];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink cuts a long path without saying so and adds no terminator, so a result that fills
    // the room counts as too long.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof self - 1) {
        report(verb, "cannot find the kit's helper %s: /proc/self/exe: %s", name,
               length <= 0 ? strerror(errno) : "path too long");
        return kFailed;
    }
    self[length] = '\0';
    // The link's text is an absolute path, so a slash is found: /opt/kit/bin/MODE13 leaves
    // /opt/kit/bin.
    std::string helper(self, static_cast<size_t>(strrchr(self, '/') - self));
    helper += "/" MODE13_LIBEXEC_FROM_BIN "/";
    helper += name;
    execv(helper.c_str(), arguments);
    // Reached only when execv failed, with errno still its own.
    report(verb, "cannot start the kit's helper %s: %s", helper.c_str(), strerror(errno));
    return kFailed;
}

int verb_in_helper(const char* name, int count, char** arguments) {
    // For "png a.png" the list becomes mode13-png, png, a.png, nullptr; execv needs that null at
    // the end. The cast only suits execv's argument type.
    std::vector<char*> helper{const_cast<char*>(name)};
    helper.insert(helper.end(), arguments, arguments + count);
    helper.push_back(nullptr);
    return exec_helper(arguments[0], name, helper.data());
}

int report_left_out(const char* verb, const char* remedy, const char* instead) {
    report(verb, "left out of this build; %s and build again%s", remedy, instead);
    return kFailed;
}

namespace {

// What to do to have each helper the build left out (the phrase that
// cmake/OptionalLibraries.cmake makes); nullptr for a helper it built.
#ifdef MODE13_PNG_MISSING
constexpr const char* kPngMissing = MODE13_PNG_MISSING;
#else
constexpr const char* kPngMissing = nullptr;
#endif
#ifdef MODE13_RECORD_MISSING
constexpr const char* kRecordMissing = MODE13_RECORD_MISSING;
#else
constexpr const char* kRecordMissing = nullptr;
#endif
#ifdef MODE13_LOAD_MISSING
constexpr const char* kLoadMissing = MODE13_LOAD_MISSING;
#else
constexpr const char* kLoadMissing = nullptr;
#endif

// A null `missing` means the helper was built; otherwise it is the remedy to print.
int verb_in_helper_if_built(const char* name, const char* missing, int count, char** arguments) {
    if (missing) return report_left_out(arguments[0], missing, "");
    return verb_in_helper(name, count, arguments);
}

}  // namespace

int png_in_helper(int count, char** arguments) {
    return verb_in_helper_if_built("mode13-png", kPngMissing, count, arguments);
}
// Shares its helper with png; the verb's name, passed on behind the helper's, tells the two apart.
int palette_in_helper(int count, char** arguments) {
    return verb_in_helper_if_built("mode13-png", kPngMissing, count, arguments);
}
int load_in_helper(int count, char** arguments) {
    return verb_in_helper_if_built("mode13-load", kLoadMissing, count, arguments);
}
int record_in_helper(int count, char** arguments) {
    // Tested here and not by verb_in_helper_if_built, which would name the verb by arguments[0],
    // without --record.
    if (kRecordMissing) return report_left_out("run --record", kRecordMissing, "");
    return verb_in_helper("mode13-record", count, arguments);
}

}  // namespace mode13
