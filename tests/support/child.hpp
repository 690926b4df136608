// Whole-process test support: every child a test starts, from a built tool
// run against a private adapter to DOSBox or an X server beside the test,
// with its environment, standard output, standard error, user, file size
// limit, start moment and descriptors under the test's control.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace test_support {

// Where a child's standard output or standard error goes.
struct Output {
    enum Kind { Captured, Closed, Descriptor, File, SameAsOut };
    Kind kind = Captured;
    int fd = -1;       // for Descriptor: the parent's descriptor, duplicated
    std::string path;  // for File: created or emptied
    static Output captured() { return {}; }
    static Output closed() { return {Closed, -1, ""}; }
    static Output descriptor(int fd) { return {Descriptor, fd, ""}; }
    static Output file(std::string path) { return {File, -1, std::move(path)}; }
    // For standard error only: the same open file as standard output.
    static Output same_as_out() { return {SameAsOut, -1, ""}; }
};

struct ChildSetup {
    ChildSetup(std::string program_, std::vector<std::string> args_, std::string adapter_)
        : program(std::move(program_)), args(std::move(args_)), adapter(std::move(adapter_)) {}
    std::string program;  // a program in bin_dir(), or a path with a "/"
    std::vector<std::string> args;
    std::string adapter;                // MODE13_ADAPTER; unset when empty
    std::vector<std::string> env;       // extra "NAME=value" entries, overriding
    std::vector<std::string> env_drop;  // inherited entries beginning with one of these are left out
    Output out;
    Output err;
    uid_t uid = 0;  // run as this user and group when not 0 (from a copy of the program it can reach)
    gid_t gid = 0;
    long file_size_limit = -1;             // RLIMIT_FSIZE in bytes, when not -1
    long address_space_limit = -1;         // RLIMIT_AS in bytes, when not -1
    bool refuse_unnamed_files = false;     // open(O_TMPFILE) fails with EOPNOTSUPP, as on file systems without it
    int gate = -1;                         // the child waits for end of file here before it starts the program
    std::vector<std::pair<int, int>> fds;  // (descriptor in the child, the parent's descriptor)
    int stop_signal = SIGKILL;             // ends a child still running when the Child goes
};

// A started child. Its captured output is read back by wait(). Throws when
// the program cannot be started at all.
class Child {
  public:
    explicit Child(const ChildSetup& setup);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // Sends a signal; harmless once the child has ended, as it stays a zombie
    // until wait() reaps it.
    void signal(int signal_number) const;
    // True once the child has ended (reaping it).
    bool ended();
    // Waits for the end; the exit status, or 128 + the signal that ended it.
    int wait();
    // As wait(), but ends the child with its stop signal after `seconds`,
    // so that a child stuck (on a FIFO, say) fails its test at once.
    int wait_at_most(int seconds);
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

  private:
    pid_t pid_ = -1;
    int status_ = -1;
    int stop_signal_;
    std::string scratch_;
    std::string out_, err_;
    bool capture_out_, capture_err_;
    void collect(int wait_status);
    std::string reachable_copy(const std::string& program) const;
};

// A pair of connected pipe ends, closed at the end of the scope.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe();
    ~Pipe();
    void close_read();
    void close_write();
    // Writes until the pipe takes no more, leaving its write end blocking.
    void fill() const;
};

}  // namespace test_support
