#include "tests/support/child.hpp"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "tests/support/process.hpp"

extern char** environ;

namespace test_support {

namespace {

// A seccomp filter under which openat with O_TMPFILE fails with
// EOPNOTSUPP, as it does on a file system that has no unnamed files: the
// way to reach the programs' fallback on any machine.
bool refuse_unnamed_files() {
    constexpr unsigned kTmpfileBit = 020000000;  // O_TMPFILE without O_DIRECTORY
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),  // the flags' low half
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kTmpfileBit, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool named_in(const char* entry, const std::vector<std::string>& entries) {
    for (const std::string& e : entries)
        if (strncmp(entry, e.c_str(), e.find('=') + 1) == 0) return true;
    return false;
}

bool begins_with_one_of(const char* entry, const std::vector<std::string>& prefixes) {
    for (const std::string& p : prefixes)
        if (strncmp(entry, p.c_str(), p.size()) == 0) return true;
    return false;
}

// Closes the descriptors first to last; one call where the kernel has it,
// as a thousand separate closes cost about a millisecond per child.
void close_between(int first, int last) {
    if (first > last) return;
    if (close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0) == 0) return;
    for (int fd = first; fd <= last && fd < 1024; ++fd) close(fd);
}

// Only async-signal-safe calls between fork and exec, writing nothing but
// the function's own locals: after vfork the memory is the parent's. The
// descriptors are put in place before the child waits at the gate, so that
// no child holds the gate's write end open for the others.
[[noreturn]] void become(const ChildSetup& setup, int out_fd, int err_fd, const char* path, char** argv, char** envp) {
    constexpr size_t kMostExtra = 16;
    const size_t extra = setup.fds.size() < kMostExtra ? setup.fds.size() : kMostExtra;
    int moved[kMostExtra];  // above every target first, then into place
    for (size_t i = 0; i < extra; ++i) moved[i] = fcntl(setup.fds[i].second, F_DUPFD, 64);
    const int gate = setup.gate >= 0 ? fcntl(setup.gate, F_DUPFD, 64) : -1;
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    if (out_fd < 0)
        close(1);
    else
        dup2(out_fd, 1);
    if (err_fd < 0)
        close(2);
    else
        dup2(err_fd, 2);
    for (size_t i = 0; i < extra; ++i) dup2(moved[i], setup.fds[i].first);
    // Everything from 3 up goes but the extra descriptors and the gate.
    int keep[kMostExtra + 1];
    size_t kept = 0;
    for (size_t i = 0; i < extra; ++i) keep[kept++] = setup.fds[i].first;
    if (gate >= 0) keep[kept++] = gate;
    for (size_t i = 1; i < kept; ++i)
        for (size_t k = i; k > 0 && keep[k - 1] > keep[k]; --k) std::swap(keep[k - 1], keep[k]);
    int from = 3;
    for (size_t i = 0; i < kept; ++i) {
        close_between(from, keep[i] - 1);
        if (keep[i] >= from) from = keep[i] + 1;
    }
    close_between(from, INT_MAX);
    if (gate >= 0) {
        char byte;
        while (read(gate, &byte, 1) > 0) {
        }
        close(gate);
    }
    if (setup.file_size_limit >= 0) {
        struct rlimit limit = {static_cast<rlim_t>(setup.file_size_limit), static_cast<rlim_t>(setup.file_size_limit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (setup.address_space_limit >= 0) {
        struct rlimit limit = {static_cast<rlim_t>(setup.address_space_limit),
                               static_cast<rlim_t>(setup.address_space_limit)};
        setrlimit(RLIMIT_AS, &limit);
    }
    if (setup.uid != 0) {
        if (setgroups(0, nullptr) != 0 || setgid(setup.gid) != 0 || setuid(setup.uid) != 0) _exit(126);
    }
    if (setup.refuse_unnamed_files && !refuse_unnamed_files()) _exit(126);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    execve(path, argv, envp);
    _exit(127);
}

// vfork starts a child in a fraction of fork's time, the parent waiting
// until it runs the program. Not with a gate, which the child waits at
// before that, nor with a change of user, which glibc makes in every thread
// of the process whose memory a vfork child shares.
pid_t start(const ChildSetup& setup, int out_fd, int err_fd, const char* path, char** argv, char** envp) {
    const bool plain = setup.gate < 0 && setup.uid == 0;
    const pid_t pid = plain ? vfork() : fork();
    if (pid == 0) become(setup, out_fd, err_fd, path, argv, envp);
    return pid;
}

}  // namespace

// Another user may not reach the build tree (a checkout in root's home
// directory is private), so the program runs from a copy in the scratch
// directory, which is opened for passing through; what the child writes
// there is still the tester's alone.
// MODE13 finds its helper programs from its own place, so they are copied
// too, as far from the copy as they are from MODE13.
std::string Child::reachable_copy(const std::string& program) const {
    namespace fs = std::filesystem;
    const std::string copy = scratch_ + "/run/" + fs::path(program).filename().string();
    fs::create_directory(scratch_ + "/run");
    fs::copy_file(program, copy);
    std::vector<std::string> reachable{scratch_, scratch_ + "/run"};
    if (fs::path(program).parent_path() == fs::path(bin_dir()) && fs::is_directory(MODE13_HELPER_DIR)) {
        const fs::path helpers =
            (fs::path(scratch_ + "/run") / fs::relative(MODE13_HELPER_DIR, bin_dir())).lexically_normal();
        if (helpers.string().rfind(scratch_ + "/", 0) != 0)
            throw std::runtime_error("the helpers lie outside the scratch folder: " + helpers.string());
        fs::create_directories(helpers);
        for (fs::path at = helpers; at != fs::path(scratch_); at = at.parent_path()) reachable.push_back(at.string());
        for (const fs::directory_entry& helper : fs::directory_iterator(MODE13_HELPER_DIR))
            if (helper.is_regular_file()) {
                fs::copy_file(helper.path(), helpers / helper.path().filename());
                if (chmod((helpers / helper.path().filename()).c_str(), 0755) != 0)
                    throw std::runtime_error("cannot open " + helper.path().string() + " to another user");
            }
    }
    for (const std::string& folder : reachable)
        if (chmod(folder.c_str(), 0711) != 0) throw std::runtime_error("cannot open " + folder + " to another user");
    if (chmod(copy.c_str(), 0755) != 0) throw std::runtime_error("cannot open " + copy + " to another user");
    return copy;
}

Child::Child(const ChildSetup& setup)
    : stop_signal_(setup.stop_signal),
      capture_out_(setup.out.kind == Output::Captured),
      capture_err_(setup.err.kind == Output::Captured) {
    const std::string program =
        setup.program.find('/') == std::string::npos ? bin_dir() + "/" + setup.program : setup.program;
    if (access(program.c_str(), X_OK) != 0)
        throw std::runtime_error("cannot start " + program + ": " + strerror(errno));
    std::string pattern = (std::filesystem::temp_directory_path() / "mode13-child-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    scratch_ = pattern;
    const std::string path = setup.uid != 0 ? reachable_copy(program) : program;

    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, "MODE13_ADAPTER=", 15) != 0 && strncmp(*e, "MODE13_EXPLAIN=", 15) != 0 &&
            strncmp(*e, "MODE13_DEBUG=", 13) != 0 && !named_in(*e, setup.env) &&
            !begins_with_one_of(*e, setup.env_drop))
            env_strings.emplace_back(*e);
    if (!setup.adapter.empty()) env_strings.push_back("MODE13_ADAPTER=" + setup.adapter);
    for (const std::string& e : setup.env) env_strings.push_back(e);

    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : setup.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    auto open_output = [&](const Output& o, const char* name, int out_fd) {
        switch (o.kind) {
            case Output::Closed: return -1;
            case Output::Descriptor: return fcntl(o.fd, F_DUPFD_CLOEXEC, 0);
            case Output::SameAsOut: return out_fd < 0 ? -1 : fcntl(out_fd, F_DUPFD_CLOEXEC, 0);
            case Output::File: return open(o.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            case Output::Captured: break;
        }
        return open((scratch_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    };
    const int out_fd = open_output(setup.out, "out", -1);
    const int err_fd = open_output(setup.err, "err", out_fd);
    pid_ = start(setup, out_fd, err_fd, path.c_str(), argv.data(), envp.data());
    if (out_fd >= 0) close(out_fd);
    if (err_fd >= 0) close(err_fd);
    if (pid_ < 0) throw std::runtime_error("fork failed");
}

Child::~Child() {
    if (status_ < 0 && pid_ > 0) {
        kill(pid_, stop_signal_);
        wait();
    }
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
}

void Child::signal(int signal_number) const { kill(pid_, signal_number); }

void Child::collect(int wait_status) {
    status_ = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    if (capture_out_) out_ = slurp(scratch_ + "/out");
    if (capture_err_) err_ = slurp(scratch_ + "/err");
}

bool Child::ended() {
    if (status_ >= 0) return true;
    int wait_status = 0;
    if (waitpid(pid_, &wait_status, WNOHANG) != pid_) return false;
    collect(wait_status);
    return true;
}

int Child::wait() {
    if (status_ >= 0) return status_;
    int wait_status = 0;
    while (waitpid(pid_, &wait_status, 0) < 0 && errno == EINTR) {
    }
    collect(wait_status);
    return status_;
}

int Child::wait_at_most(int seconds) {
    constexpr long kPollNanoseconds = 10'000'000;
    for (long waited = 0; waited < seconds * 1'000'000'000L && !ended(); waited += kPollNanoseconds) {
        const timespec pause{0, kPollNanoseconds};
        nanosleep(&pause, nullptr);
    }
    if (!ended()) kill(pid_, stop_signal_);
    return wait();
}

Pipe::Pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    read = ends[0];
    write = ends[1];
}

Pipe::~Pipe() {
    close_read();
    close_write();
}

void Pipe::close_read() {
    if (read >= 0) ::close(read);
    read = -1;
}

void Pipe::close_write() {
    if (write >= 0) ::close(write);
    write = -1;
}

void Pipe::fill() const {
    const int flags = fcntl(write, F_GETFL);
    fcntl(write, F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, 'x');
    while (::write(write, block.data(), block.size()) > 0) {
    }
    while (::write(write, "x", 1) > 0) {
    }
    fcntl(write, F_SETFL, flags);
}

}  // namespace test_support
