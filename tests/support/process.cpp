/*
 * Runs programs as child processes, collecting exit status and both output streams, and gives
 * tests temporary directories, whole-file access and text conversions. `run` is the core:
 * run_batch puts a shell around it to choose the working directory, and why_no_window reads a help
 * text through it. Reading or writing a file throws on failure, while find_in_path and device_node
 * answer with an empty string, which callers have to check.
 */
#include "tests/support/process.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "encoding/cp437.hpp"
#include "platform/host/adapter.hpp"
#include "tests/support/child.hpp"

namespace test_support {

std::string bin_dir() { return MODE13_BIN_DIR; }

RunResult run(const std::string& program, const std::vector<std::string>& args, const std::string& adapter,
              const std::vector<std::string>& extra_env) {
    ChildSetup setup{program, args, adapter};
    setup.env = extra_env;
    Child child(setup);
    // Waits first, so the output is collected from a child that has ended.
    const int status = child.wait();
    return {status, child.out(), child.err()};
}

RunResult run_batch(const std::string& directory, const std::vector<std::string>& arguments, const std::string& adapter,
                    const std::vector<std::string>& extra_env) {
    // sh takes the directory as $0 and the rest as "$@", so blanks and quotes in them need no
    // escaping. A failed cd starts nothing, and exec makes the status that of MODE13 itself.
    std::vector<std::string> args = {"-c", "cd \"$0\" && exec \"$@\"", directory, bin_dir() + "/MODE13", "run"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    return run("/bin/sh", args, adapter, extra_env);
}

std::string why_no_window() {
    const std::string help = run("MODE13", {"view", "--help"}, "").out;
    const size_t at = help.find("Not built in");
    // Keeps the text from "Not built in" to the end of its line, or to the end of the help when no
    // line break follows.
    return at == std::string::npos ? "" : "MODE13 view: " + help.substr(at, help.find('\n', at) - at);
}

bool has_window() { return why_no_window().empty(); }

std::string find_in_path(const std::string& name) {
    const char* path = getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH entry stands for the current directory.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mode13-test-XXXXXX").string();
    // mkdtemp creates the directory and replaces the X's in place, so `pattern` holds the real
    // name afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Errors are collected and dropped, since an exception leaving a destructor would end the test
    // program.
    std::error_code ignored;
    // Tests may leave read-only directories behind; open them up first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
        if (it->is_directory(ignored)) chmod(it->path().c_str(), 0700);
    std::filesystem::remove_all(path_, ignored);
}

FileState state_of(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return {};
    // The time is in nanoseconds (2 s and 5 ns give 2000000005), so a file rewritten with the same
    // bytes can still be told from an untouched one.
    return {read_file(path), st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // One check covers both steps: a stream that failed to open is still in its error state here.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string text_of(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
std::vector<uint8_t> bytes_of(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }
std::string read_text(const std::string& path) { return text_of(read_file(path)); }

std::vector<std::string> entries_of(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    // directory_iterator promises no order, so sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string in_dir(std::string text, const std::string& dir) {
    // Each search starts again at the beginning, so `dir` must not contain an "@" itself.
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir);
    return text;
}

std::string utf8_of(const char* text) {
    std::string out;
    // The text ends at "$", as DOS strings do, not at a zero byte, so it must contain one.
    for (const char* c = text; *c != '$'; ++c) {
        const uint8_t byte = static_cast<uint8_t>(*c);
        const uint32_t point = byte < 0x80 ? byte : cp437::kUpperHalf[byte - 0x80];
        if (point < 0x80) {
            out += static_cast<char>(point);
        } else if (point < 0x800) {
            // Two bytes: 82 hex in code page 437 is the point E9 hex and becomes C3 A9.
            out += static_cast<char>(0xC0 | (point >> 6));
            out += static_cast<char>(0x80 | (point & 0x3F));
        } else {
            // Three bytes: B0 hex is the point 2591 hex and becomes E2 96 91. Code page 437 needs
            // nothing longer.
            out += static_cast<char>(0xE0 | (point >> 12));
            out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (point & 0x3F));
        }
    }
    return out;
}

std::vector<uint8_t> initial_adapter() {
    std::vector<uint8_t> image(adapter::kFileSize);
    adapter::fill_initial_state(image.data());
    return image;
}

std::vector<size_t> changed_offsets(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
    std::vector<size_t> changed;
    // Only the length both have in common is compared; extra bytes at the end of either are not
    // reported.
    for (size_t i = 0; i < before.size() && i < after.size(); ++i)
        if (before[i] != after[i]) changed.push_back(i);
    return changed;
}

std::string device_node(const std::string& dir, const std::string& name, unsigned major, unsigned minor) {
    const std::string path = dir + "/" + name;
    // Making a device node usually takes root rights, so failing here is an expected outcome.
    if (mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) != 0) return "";
    // Creating the node is not enough: a file system mounted with nodev refuses to open it, and so
    // does a system without that device.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        // Removed again, so that an empty result leaves no node behind in the directory.
        unlink(path.c_str());
        return "";
    }
    close(fd);
    return path;
}

}  // namespace test_support
