// MODE13 playground: opens the playground page, installed beside the kit,
// in the user's browser; where no browser can be started, says where the
// page is and how to serve it.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "mode13/verb/options.hpp"
#include "mode13/verb/verbs.hpp"

namespace mode13 {

namespace {

constexpr OptionRow kOptions[] = {
    {"no-browser", OptionKind::Flag, nullptr, 0, 0, "only print where the page is and how to serve it"},
};

constexpr const char* kAbout =
    "Opens the playground page, the kit in a web page (the five programs and\n"
    "MODE13 run in WebAssembly, with an editor for the batch file), in the\n"
    "browser: with xdg-open, else sensible-browser, where a display is\n"
    "there (DISPLAY or WAYLAND_DISPLAY). Otherwise, and with --no-browser,\n"
    "it prints the page's path and a command that serves its folder, for a\n"
    "browser on this machine or another.\n";

std::string help() {
    return usage_line("usage: ", "playground", kOptions, "", "") + "\n" + kAbout + "\n" + option_list(kOptions);
}

constexpr const char* kPage = "mode13-playground.html";
// The browsers' openers, in the order they are tried.
constexpr const char* kOpeners[] = {"xdg-open", "sensible-browser"};

// The page's folder, found from MODE13's own path as the helpers are.
bool page_folder(std::string& folder) {
    char self[kPathSize];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof self - 1) return false;
    self[length] = '\0';
    std::string from_bin(self, static_cast<size_t>(strrchr(self, '/') - self));
    from_bin += "/" MODE13_PLAYGROUND_FROM_BIN;
    char* real = realpath(from_bin.c_str(), nullptr);
    folder = real ? real : from_bin;
    free(real);
    return true;
}

// `text` as one word of a POSIX shell's line.
std::string quoted(const std::string& text) {
    if (text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+") ==
        std::string::npos)
        return text;
    std::string word = "'";
    for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

// The opener's path in PATH, or "".
std::string in_path(const char* name) {
    const char* path = getenv("PATH");
    for (std::string rest = path ? path : ""; !rest.empty();) {
        const size_t colon = rest.find(':');
        const std::string dir = rest.substr(0, colon);
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// Starts `opener` on `page` apart from MODE13 (it may stay as long as the
// browser does), its output to /dev/null; false when no process could be
// made for it.
bool start(const std::string& opener, const std::string& page) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        setsid();
        if (fork() != 0) _exit(0);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execl(opener.c_str(), opener.c_str(), page.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int playground_verb(int count, char** arguments) {
    constexpr const char* verb = "playground";
    bool no_browser = false;
    Options options(verb, kOptions, help);
    options.bind(no_browser);
    std::vector<char*> operands;
    if (const int status = options.read(count, arguments, 0, operands); status != Options::kRead) return status;

    std::string folder;
    if (!page_folder(folder)) {
        report(verb, "cannot find the playground page: /proc/self/exe cannot be read");
        return kFailed;
    }
    const std::string page = folder + "/" + kPage;
    struct stat st;
    if (stat(page.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        report(verb, "the playground page is not installed (%s): it is built where emscripten and npm are installed",
               page.c_str());
        return kFailed;
    }
    const auto set = [](const char* name) { return getenv(name) && *getenv(name); };
    const bool display = set("DISPLAY") || set("WAYLAND_DISPLAY");
    if (!no_browser && display)
        for (const char* name : kOpeners)
            if (const std::string opener = in_path(name); !opener.empty() && start(opener, page)) {
                printf("Opening %s in the browser (%s).\n", page.c_str(), name);
                return kDone;
            }
    printf("The playground page: %s\n", page.c_str());
    if (!no_browser)
        printf("No browser could be started here; open the page in one, or serve its folder:\n");
    else
        printf("Open it in a browser, or serve its folder:\n");
    printf("  python3 -m http.server -d %s 8000\n", quoted(folder).c_str());
    printf("and open http://localhost:8000/%s\n", kPage);
    return kDone;
}

}  // namespace mode13
