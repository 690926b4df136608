// Whole-process test support: run a built program against a private adapter
// file and look at what it did.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace test_support {

// The directory holding the built host programs.
std::string bin_dir();

struct RunResult {
    int status;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

// Runs `program` (in bin_dir(), or a path with a "/" such as /bin/bash) with
// the arguments, MODE13_ADAPTER set to `adapter` (unset when empty) and its
// output captured (so not a terminal), and waits for its end. `extra_env`
// entries are "NAME=value". Child does the work; this is the common case.
RunResult run(const std::string& program, const std::vector<std::string>& args, const std::string& adapter,
              const std::vector<std::string>& extra_env = {});

// Whether MODE13 was built with its window (SDL2), so that view can show;
// why not, as MODE13 view --help says it, or empty where it was.
bool has_window();
std::string why_no_window();

// MODE13 run with `arguments` (options, the batch file and its arguments)
// in `directory`, as DOS names are relative to the current one; `extra_env`
// as for run().
RunResult run_batch(const std::string& directory, const std::vector<std::string>& arguments, const std::string& adapter,
                    const std::vector<std::string>& extra_env = {});

// The path of the executable `name` on PATH; empty when there is none.
std::string find_in_path(const std::string& name);

// A file's bytes and modification time, taken before a call, so that a
// test can show afterwards that the call did not touch the file at all.
struct FileState {
    std::vector<uint8_t> bytes;
    long long modified_ns = -1;  // -1: the file did not exist
};
FileState state_of(const std::string& path);
inline bool operator==(const FileState& a, const FileState& b) {
    return a.bytes == b.bytes && a.modified_ns == b.modified_ns;
}

// A fresh directory, removed with its contents at the end of the scope.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// A character device node in `dir`, made like the machine's (1, 3 for a
// null device, 1, 7 for a full one), so that a test never aims a tool at
// the machine's own /dev/null or /dev/full, which a faulty build could
// replace for everyone. Empty where no usable node can be made (only root
// may make one, and not on a file system mounted nodev).
std::string device_node(const std::string& dir, const std::string& name, unsigned major, unsigned minor);

std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);

// Bytes as a string and back, and a file's bytes as a string.
std::string text_of(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> bytes_of(const std::string& text);
std::string read_text(const std::string& path);
// The names in the folder `dir`, sorted.
std::vector<std::string> entries_of(const std::string& dir);

// `text` with every "@" replaced by `dir`: the tables of cases name the
// files of a test's own directory so.
std::string in_dir(std::string text, const std::string& dir);

// The UTF-8 form of a "$"-terminated code page 437 text, as the host writes it.
std::string utf8_of(const char* cp437_text);

// An adapter file in the state that MODE13 init leaves.
std::vector<uint8_t> initial_adapter();

// The offsets (into the whole adapter file) at which two images differ.
std::vector<size_t> changed_offsets(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after);

}  // namespace test_support
