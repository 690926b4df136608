// libFuzzer target for a whole run of MODE13 run: the check, then every
// line, the programs' calls, the console drawn into the picture, the files
// a batch file reads and writes.
//
// Input: the bytes of FUZZ.BAT, written into a private folder that is the
// current one, drive C:, beside a private adapter; both in a folder of
// their own on a memory file system where there is one (/dev/shm), so that
// a save costs no disk. Standard input is /dev/null (PAUSE does not wait);
// standard output and, during the run, standard error are files that are
// read back (a sanitizer's report of a fault in the run goes there too, in
// the folder named at the start). A run is bounded in lines
// (a GOTO back loops for ever, as in DOSBox), each line in work. A rule
// broken aborts the run:
//   - the run ends, whatever the bytes (no crash, no endless line);
//   - standard output and standard error hold no control but tab, CR, LF
//     and the bell that the programs' messages end with, and no C1 control;
//   - the adapter stays whole: its size and its header;
//   - nothing appears beside drive C:, which is emptied after each input;
//   - a refusal or a failed run says why in one line.
#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "adapter/format.hpp"
#include "mode13/batch/interpreter.hpp"
#include "platform/calls.hpp"
#include "platform/host/adapter.hpp"

namespace {

constexpr const char* kBatch = "FUZZ.BAT";
constexpr uint64_t kMostLines = 1000;

[[noreturn]] void broken(const char* rule, const std::string& detail) {
    fprintf(stderr, "rule broken: %s (%s)\n", rule, detail.c_str());
    abort();
}

char private_dir[] = "/dev/shm/mode13-run-fuzz.XXXXXX";
char private_dir_on_disk[] = "/tmp/mode13-run-fuzz.XXXXXX";
const char* top = nullptr;
std::string drive;
int output_fd = -1, errors_fd = -1, real_errors_fd = -1;
adapter::Drawing drawing;

// Removes every entry of a folder (the batch file makes no folders).
void empty_folder(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = readdir(dir))
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) unlinkat(dirfd(dir), entry->d_name, 0);
    closedir(dir);
}

void remove_private_dir() {
    empty_folder(drive);
    rmdir(drive.c_str());
    unlink((std::string(top) + "/adapter").c_str());
    unlink((std::string(top) + "/out").c_str());
    unlink((std::string(top) + "/err").c_str());
    rmdir(top);
}

// The first character of `text` that a terminal acts on, or npos.
size_t first_control(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != '\a') || c == 0x7F) return i;
        // C1 in UTF-8 is C2 80 to C2 9F; a C2 before anything else is no control.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return i;
    }
    return std::string::npos;
}

std::string written_to(int fd) {
    std::string text;
    char chunk[65536];
    ssize_t got;
    for (off_t at = 0; (got = pread(fd, chunk, sizeof chunk, at)) > 0; at += got)
        text.append(chunk, static_cast<size_t>(got));
    return text;
}

void empty_file(int fd) {
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    top = mkdtemp(private_dir);
    if (!top) top = mkdtemp(private_dir_on_disk);
    if (!top) abort();
    drive = std::string(top) + "/c";
    if (mkdir(drive.c_str(), 0700) != 0 || chdir(drive.c_str()) != 0) abort();
    atexit(remove_private_dir);
    const int nothing = open("/dev/null", O_RDONLY);
    output_fd = open((std::string(top) + "/out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    errors_fd = open((std::string(top) + "/err").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    real_errors_fd = dup(STDERR_FILENO);
    if (nothing < 0 || output_fd < 0 || errors_fd < 0 || real_errors_fd < 0 || dup2(nothing, STDIN_FILENO) < 0 ||
        dup2(output_fd, STDOUT_FILENO) < 0)
        abort();
    fprintf(stderr, "batch_run_fuzzer: working in %s\n", top);
    if (!adapter::open_for_drawing("batch_run_fuzzer", (std::string(top) + "/adapter").c_str(), drawing).ok()) abort();
    platform::use_adapter(drawing);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = fopen(kBatch, "wb");
    if (!file || fwrite(data, 1, size, file) != size || fclose(file) != 0) abort();
    adapter::reset_picture(drawing.window(), drawing.dac());
    empty_file(STDOUT_FILENO);
    empty_file(errors_fd);
    dup2(errors_fd, STDERR_FILENO);
    {
        batch::Interpreter interpreter;
        interpreter.bound_lines(kMostLines);
        const bool ran = interpreter.check(kBatch, {"ONE", "TWO"}) && interpreter.run(drawing);
        if (!ran && (interpreter.problem().empty() || interpreter.problem().find('\n') != std::string::npos))
            broken("a failed run says why in one line", interpreter.problem());
    }
    dup2(real_errors_fd, STDERR_FILENO);

    if (const size_t at = first_control(written_to(output_fd)); at != std::string::npos)
        broken("standard output holds no control", "at byte " + std::to_string(at));
    if (const size_t at = first_control(written_to(errors_fd)); at != std::string::npos)
        broken("standard error holds no control", "at byte " + std::to_string(at));
    struct stat st;
    if (stat((std::string(top) + "/adapter").c_str(), &st) != 0 ||
        static_cast<size_t>(st.st_size) != adapter::kFileSize ||
        adapter::check_file(drawing.bytes, adapter::kFileSize) != adapter::Fault::None)
        broken("the adapter stays whole", "its size or header");
    if (DIR* dir = opendir(top)) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && name != "c" && name != "adapter" && name != "out" && name != "err")
                broken("nothing appears beside drive C:", name);
        }
        closedir(dir);
    }
    empty_folder(drive);
    return 0;
}
