// The host adapter under hostile conditions, as whole processes: every case
// ends with status 9 and one line on standard error, or works; nothing that
// is not an adapter is changed, and nothing is left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "adapter.hpp"
#include "support/child.hpp"
#include "support/process.hpp"

using namespace test_support;

namespace {

constexpr size_t kFirstPixel = adapter::kWindowOffset;

struct Outcome {
    int status;
    std::string out, err;
};

Outcome finish(Child& child) {
    const int status = child.wait();
    return {status, child.out(), child.err()};
}

// Status 9, nothing on standard output and exactly one line on standard
// error that starts with the program and names `subject`.
void expect_refused(const Outcome& r, const std::string& subject) {
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("DOT_PLOT: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(subject), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
}

std::vector<std::string> entries_of(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The user that the permission cases run as: "nobody" when the tests run as
// root (for whom no mode bit stops a write), else the tester.
struct Unprivileged {
    uid_t uid = 0;  // 0: run as the tester
    gid_t gid = 0;
    bool is_other = false;
};

Unprivileged unprivileged_user() {
    if (geteuid() != 0) return {};
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) return {65534, 65534, true};
    return {nobody->pw_uid, nobody->pw_gid, true};
}

// Gives `path` to the unprivileged user with `mode`.
void hand_over(const std::string& path, mode_t mode, const Unprivileged& user) {
    if (user.is_other) {
        ASSERT_EQ(chown(path.c_str(), user.uid, user.gid), 0) << path;
    }
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

TEST(AdapterFaults, MissingDirectoryOfANamedAdapterIsAnErrorAndIsNotMade) {
    TempDir dir;
    const std::string path = dir.file("missing/adapter");
    Child child(ChildSetup{"DOT_PLOT", {"1,1,1"}, path});
    expect_refused(finish(child), path);
    EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{});
}

TEST(AdapterFaults, NoPathAtAllIsAnError) {
    ChildSetup setup{"DOT_PLOT", {"1,1,1"}, ""};
    setup.env = {"HOME=", "XDG_STATE_HOME="};
    Child child(setup);
    expect_refused(finish(child), "HOME");
}

struct PermissionCase {
    const char* name;
    mode_t directory_mode;
    mode_t adapter_mode;  // 0: no adapter file
    bool works;
};

TEST(AdapterFaults, PermissionsOfAnUnprivilegedUserAreHonoured) {
    const PermissionCase cases[] = {
        {"read-only adapter", 0755, 0444, false},
        {"write-only adapter", 0755, 0200, false},
        {"read-only directory, adapter missing", 0555, 0, false},
        {"read-only directory, writable adapter", 0555, 0644, true},
    };
    const Unprivileged user = unprivileged_user();
    for (const PermissionCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir top;
        ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);  // the other user must reach its directory
        const std::string dir = top.file("d");
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        const std::string path = dir + "/adapter";
        if (c.adapter_mode) {
            write_file(path, initial_adapter());
            hand_over(path, c.adapter_mode, user);
        }
        hand_over(dir, c.directory_mode, user);
        ChildSetup setup{"DOT_PLOT", {"0,0,9"}, path};
        setup.uid = user.uid;
        setup.gid = user.gid;
        Child child(setup);
        const Outcome r = finish(child);
        chmod(dir.c_str(), 0755);
        if (c.adapter_mode) chmod(path.c_str(), 0644);
        if (c.works) {
            EXPECT_EQ(r.status, 0) << r.err;
            std::vector<uint8_t> expected = initial_adapter();
            expected[kFirstPixel] = 9;
            EXPECT_EQ(read_file(path), expected);
        } else {
            expect_refused(r, path);
            if (c.adapter_mode) {
                EXPECT_EQ(read_file(path), initial_adapter());
                EXPECT_EQ(entries_of(dir), std::vector<std::string>{"adapter"});
            } else {
                EXPECT_EQ(entries_of(dir), std::vector<std::string>{});
            }
        }
    }
}

TEST(AdapterFaults, AnotherUsersAdapterIsNotWritten) {
    const Unprivileged user = unprivileged_user();
    if (!user.is_other) GTEST_SKIP() << "needs root to run a call as another user";
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string path = dir.file("adapter");
    write_file(path, initial_adapter());
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);  // the tester's, readable by all
    ChildSetup setup{"DOT_PLOT", {"0,0,9"}, path};
    setup.uid = user.uid;
    setup.gid = user.gid;
    Child child(setup);
    expect_refused(finish(child), path);
    EXPECT_EQ(read_file(path), initial_adapter());
}

enum class Intruder { OtherOwner, WritableByOthers, WritableByGroup, SymbolicLink, RegularFile };

struct DirectoryCase {
    const char* name;
    Intruder intruder;
};

TEST(AdapterFaults, DefaultDirectoryThatIsNotPrivateIsRefused) {
    const DirectoryCase cases[] = {
        {"owned by someone else", Intruder::OtherOwner},
        {"writable by others", Intruder::WritableByOthers},
        {"writable by its group", Intruder::WritableByGroup},
        {"a symbolic link to a private directory", Intruder::SymbolicLink},
        {"a regular file", Intruder::RegularFile},
    };
    for (const DirectoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.intruder == Intruder::OtherOwner && geteuid() != 0) {
            std::cout << "skipped \"" << c.name << "\": needs root to give a directory away\n";
            continue;
        }
        TempDir state;
        const std::string dir = state.file("mode13");
        const std::string elsewhere = state.file("elsewhere");
        switch (c.intruder) {
            case Intruder::OtherOwner:
                ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
                ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
                break;
            case Intruder::WritableByOthers:
                ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
                ASSERT_EQ(chmod(dir.c_str(), 0703), 0);
                break;
            case Intruder::WritableByGroup:
                ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
                ASSERT_EQ(chmod(dir.c_str(), 0770), 0);
                break;
            case Intruder::SymbolicLink:
                ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
                ASSERT_EQ(symlink(elsewhere.c_str(), dir.c_str()), 0);
                break;
            case Intruder::RegularFile:
                write_file(dir, {'n', 'o', 't', 'e', 's'});
                break;
        }
        struct stat before;
        ASSERT_EQ(lstat(dir.c_str(), &before), 0);
        ChildSetup setup{"DOT_PLOT", {"1,1,1"}, ""};
        setup.env = {"XDG_STATE_HOME=" + state.path()};
        Child child(setup);
        expect_refused(finish(child), dir);
        struct stat after;
        ASSERT_EQ(lstat(dir.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        if (c.intruder == Intruder::RegularFile) {
            EXPECT_EQ(read_file(dir), (std::vector<uint8_t>{'n', 'o', 't', 'e', 's'}));
        } else {
            EXPECT_EQ(entries_of(c.intruder == Intruder::SymbolicLink ? elsewhere : dir), std::vector<std::string>{});
        }
    }
}

// A tmpfs too small for an adapter, mounted for the scope of one case.
class SmallFileSystem {
  public:
    explicit SmallFileSystem(const std::string& at) : at_(at) {
        mounted_ = mkdir(at.c_str(), 0700) == 0 && mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=32k") == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

  private:
    std::string at_;
    bool mounted_ = false;
};

TEST(AdapterFaults, FullFileSystemFailsAtCreationAndLeavesNothing) {
    {
        SCOPED_TRACE("file size limit");
        TempDir dir;
        const std::string path = dir.file("adapter");
        ChildSetup setup{"DOT_PLOT", {"1,1,1"}, path};
        setup.file_size_limit = 4096;
        Child child(setup);
        expect_refused(finish(child), path);
        EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{});
    }
    {
        SCOPED_TRACE("small file system");
        TempDir dir;
        SmallFileSystem small(dir.file("small"));
        if (!small.mounted()) {
            std::cout << "skipped the small file system: cannot mount a tmpfs here\n";
            return;
        }
        const std::string path = dir.file("small/adapter");
        Child child(ChildSetup{"DOT_PLOT", {"1,1,1"}, path});
        expect_refused(finish(child), path);
        EXPECT_EQ(entries_of(dir.file("small")), std::vector<std::string>{});
    }
}

enum class Stranger { Fifo, CharacterDevice, DanglingLink, LinkToNotes };

struct StrangerCase {
    const char* name;
    Stranger stranger;
};

TEST(AdapterFaults, OtherKindsOfFileAreRefusedAndLeftAlone) {
    const StrangerCase cases[] = {
        {"a FIFO", Stranger::Fifo},
        {"a character device", Stranger::CharacterDevice},
        {"a dangling symbolic link", Stranger::DanglingLink},
        {"a symbolic link to a file that is no adapter", Stranger::LinkToNotes},
    };
    const std::vector<uint8_t> notes = {'k', 'e', 'e', 'p', '\n'};
    for (const StrangerCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = dir.file("adapter");
        switch (c.stranger) {
            case Stranger::Fifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
            case Stranger::CharacterDevice: path = "/dev/null"; break;
            case Stranger::DanglingLink: ASSERT_EQ(symlink(dir.file("gone").c_str(), path.c_str()), 0); break;
            case Stranger::LinkToNotes:
                write_file(dir.file("notes"), notes);
                ASSERT_EQ(symlink(dir.file("notes").c_str(), path.c_str()), 0);
                break;
        }
        const std::vector<std::string> before = c.stranger == Stranger::CharacterDevice ? std::vector<std::string>{}
                                                                                        : entries_of(dir.path());
        Child child(ChildSetup{"DOT_PLOT", {"1,1,1"}, path});
        expect_refused(finish(child), path);
        if (c.stranger != Stranger::CharacterDevice) {
            EXPECT_EQ(entries_of(dir.path()), before);
        }
        if (c.stranger == Stranger::LinkToNotes) {
            EXPECT_EQ(read_file(dir.file("notes")), notes);
        }
    }
}

}  // namespace
