// The host adapter under hostile conditions, as whole processes: every case
// ends with status 9 and one line on standard error, or works; nothing that
// is not an adapter is changed, and nothing is left behind.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/adapter.hpp"
#include "tests/support/child.hpp"
#include "tests/support/process.hpp"

using namespace test_support;

namespace {

// Index of display offset 0 in a whole adapter file. The pixel at column x, row y is the byte at
// kFirstPixel + 320 * y + x, so column 1, row 1 is kFirstPixel + 321.
constexpr size_t kFirstPixel = adapter::kWindowOffset;

// What stays of a child once it is gone: the texts are strings of their own, so run_writer can
// return them after its Child has left the scope.
struct Outcome {
    int status;
    std::string out, err;
};

// The bounded wait comes first, and the two texts are asked for after it has returned.
Outcome finish(Child& child) {
    const int status = child.wait_at_most(60);  // a FIFO must not hold a call
    return {status, child.out(), child.err()};
}

// Status 9, nothing on standard output and exactly one line on standard
// error that starts with the program (`who`) and names `subject`.
void expect_refused(const Outcome& r, const std::string& subject, const std::string& who = "DOT_PLOT") {
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.out, "");
    // rfind from position 0 can match at the very start alone, which makes it a test for a prefix.
    EXPECT_EQ(r.err.rfind(who + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(subject), std::string::npos) << r.err;
    // One newline in all, and below it the last character: together they mean one complete line
    // with nothing behind it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // back() on an empty string is undefined, so an empty text is compared as '\0' and fails in
    // the ordinary way.
    EXPECT_EQ(r.err.empty() ? '\0' : r.err.back(), '\n');
}

// The user that the permission cases run as: "nobody" when the tests run as
// root (for whom no mode bit stops a write), else the tester.
struct Unprivileged {
    uid_t uid = 0;  // 0: run as the tester
    gid_t gid = 0;
    // Says whether files have to be given away. The uid cannot tell by itself, as its 0 means "no
    // change of user" rather than root.
    bool is_other = false;
};

// For a tester who is not root it returns the defaults, so that uid 0 leaves the child's user as
// it is. Root gets the account "nobody", or the bare number 65534 on a system without such an
// entry.
Unprivileged unprivileged_user() {
    if (geteuid() != 0) return {};
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) return {65534, 65534, true};
    return {nobody->pw_uid, nobody->pw_gid, true};
}

// Gives `path` to the unprivileged user with `mode`.
void hand_over(const std::string& path, mode_t mode, const Unprivileged& user) {
    // An ASSERT ends this helper alone, not the case that called it, which goes on with the files
    // as they are.
    if (user.is_other) {
        ASSERT_EQ(chown(path.c_str(), user.uid, user.gid), 0) << path;
    }
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// The folder of an adapter named by the caller is never made for it, unlike the folders of the
// default adapter. The empty listing shows that "missing" did not appear.
TEST(AdapterFaults, MissingDirectoryOfANamedAdapterIsAnErrorAndIsNotMade) {
    TempDir dir;
    const std::string path = dir.file("missing/adapter");
    Child child(ChildSetup{"DOT_PLOT", {"1,1,1"}, path});
    expect_refused(finish(child), path);
    EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{});
}

// Both variables are set but empty, so an empty value has to count as no place for a default
// adapter.
TEST(AdapterFaults, NoPathAtAllIsAnError) {
    ChildSetup setup{"DOT_PLOT", {"1,1,1"}, ""};
    setup.env = {"HOME=", "XDG_STATE_HOME="};
    Child child(setup);
    expect_refused(finish(child), "HOME");
}

// A mode of 0 in adapter_mode means that no file is made, so this table cannot hold an adapter
// without any permission bits.
struct PermissionCase {
    const char* name;
    mode_t directory_mode;
    mode_t adapter_mode;  // 0: no adapter file
    bool works;
};

// The last case shows that drawing needs write permission on the adapter and none on its folder:
// the file is changed in place. The write-only case fails because mapping a file takes a
// descriptor that may also read it.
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
        // The folder comes last: once it is 0555, a tester who is not root could no longer create
        // the adapter in it.
        hand_over(dir, c.directory_mode, user);
        ChildSetup setup{"DOT_PLOT", {"0,0,9"}, path};
        setup.uid = user.uid;
        setup.gid = user.gid;
        Child child(setup);
        const Outcome r = finish(child);
        // The modes are opened up again before the checks, as a tester who is not root could
        // neither read a 0200 adapter nor remove anything from a 0555 folder.
        chmod(dir.c_str(), 0755);
        if (c.adapter_mode) chmod(path.c_str(), 0644);
        if (c.works) {
            EXPECT_EQ(r.status, 0) << r.err;
            std::vector<uint8_t> expected = initial_adapter();
            // The call "0,0,9" is column 0, row 0, colour 9, which is the first byte of the
            // window; every other byte must be as before.
            expected[kFirstPixel] = 9;
            EXPECT_EQ(read_file(path), expected);
        } else {
            expect_refused(r, path);
            if (c.adapter_mode) {
                EXPECT_EQ(read_file(path), initial_adapter());
                // The listing also shows that a refused call left no helper file beside the
                // adapter.
                EXPECT_EQ(entries_of(dir), std::vector<std::string>{"adapter"});
            } else {
                EXPECT_EQ(entries_of(dir), std::vector<std::string>{});
            }
        }
    }
}

// A writer that a call of the tools or MODE13 init makes: the program, its
// arguments ("@" stands for the adapter) and the name its lines start with.
struct Writer {
    const char* program;
    std::vector<std::string> args;
    const char* who;
    bool adapter_by_option;  // named by --adapter instead of MODE13_ADAPTER
};

// Four ways to open an adapter for writing: a store into display memory, a store into the DAC, and
// init with the adapter named by the environment and by the option. HUEMIXER's "1,2,3,4" sets DAC
// entry 1 to red 2, green 3, blue 4, which are the bytes 3 to 5 of the DAC.
const Writer kWriters[] = {
    {"DOT_PLOT", {"1,1,1"}, "DOT_PLOT", false},
    {"HUEMIXER", {"1,2,3,4"}, "HUEMIXER", false},
    {"MODE13", {"init"}, "MODE13 init", false},
    {"MODE13", {"init", "--adapter", "@"}, "MODE13 init", true},
};

// The child that `writer` is with `adapter_path` as its adapter.
ChildSetup writer_setup(const Writer& writer, const std::string& adapter_path) {
    std::vector<std::string> args;
    // "@" is replaced where it is the whole argument, not inside a longer one.
    for (const std::string& a : writer.args) args.push_back(a == "@" ? adapter_path : a);
    // With the option in use the environment names no adapter, so a writer that overlooked the
    // option could not pass by chance.
    return ChildSetup{writer.program, args, writer.adapter_by_option ? "" : adapter_path};
}

// The default uid and gid of 0 keep the tester's own user, as in Unprivileged. Runs the writer to
// its end and returns what it said.
Outcome run_writer(const Writer& writer, const std::string& adapter_path, uid_t uid = 0, gid_t gid = 0) {
    ChildSetup setup = writer_setup(writer, adapter_path);
    setup.uid = uid;
    setup.gid = gid;
    Child child(setup);
    return finish(child);
}

// Refusal by owner works in both directions, for root on another user's file and for that user on
// root's file. The adapter is valid and its mode is 0666, so neither its content nor its
// permission bits can be the reason.
TEST(AdapterFaults, AnAdapterOfAnotherUserIsNotDrawnIntoRootIncludedButCanBeRead) {
    const Unprivileged user = unprivileged_user();
    if (!user.is_other) GTEST_SKIP() << "needs root to give an adapter to another user";
    struct OwnerCase {
        const char* name;
        bool given_away;  // the adapter is the other user's and root calls; else the reverse
        bool through_link;
    };
    const OwnerCase cases[] = {
        {"root calls on the other user's adapter", true, false},
        {"root calls through a link to the other user's adapter", true, true},
        {"the other user calls on root's adapter", false, false},
    };
    std::vector<uint8_t> picture = initial_adapter();
    // The 77 sits at column 1, row 1, exactly where "DOT_PLOT 1,1,1" would store a 1, so a store
    // that got through shows.
    picture[kFirstPixel + 321] = 77;
    for (const OwnerCase& c : cases)
        for (const Writer& writer : kWriters) {
            SCOPED_TRACE(std::string(c.name) + ": " + writer.who);
            TempDir dir;
            ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
            const std::string path = dir.file("adapter");
            write_file(path, picture);
            // Writable by everyone: only the owner rule refuses.
            ASSERT_EQ(chmod(path.c_str(), 0666), 0);
            if (c.given_away) {
                ASSERT_EQ(chown(path.c_str(), user.uid, user.gid), 0);
            }
            // The line has to quote the path as the caller gave it, so with a link it is the
            // link's name that is looked for and not the target's.
            std::string named = path;
            if (c.through_link) {
                named = dir.file("link");
                ASSERT_EQ(symlink(path.c_str(), named.c_str()), 0);
            }
            const Outcome r = c.given_away ? run_writer(writer, named) : run_writer(writer, named, user.uid, user.gid);
            expect_refused(r, named, writer.who);
            // The owner by name where the system has one, as "nobody (uid 65534)".
            const uid_t owner_uid = c.given_away ? user.uid : 0;
            // getpwuid returns a record that a later call may overwrite; the name is copied into
            // `owner` before anything else asks for one.
            const passwd* entry = getpwuid(owner_uid);
            const std::string uid_text = "uid " + std::to_string(owner_uid);
            const std::string owner = entry ? std::string(entry->pw_name) + " (" + uid_text + ")" : uid_text;
            // The ";" closes the expected owner, so that a longer number or name with the same
            // beginning does not match.
            EXPECT_NE(r.err.find("belongs to " + owner + ";"), std::string::npos) << r.err;
            EXPECT_EQ(read_file(path), picture);
        }
    // The picture of another user's adapter can still be looked at.
    TempDir dir;
    const std::string path = dir.file("adapter");
    write_file(path, picture);
    ASSERT_EQ(chown(path.c_str(), user.uid, user.gid), 0);
    // Root reads an adapter that it was refused as a writer: the owner rule guards drawing, not
    // looking.
    const RunResult png = run("MODE13", {"png", dir.file("picture.png"), "--adapter", path}, "");
    EXPECT_EQ(png.status, 0) << png.err;
    EXPECT_EQ(read_file(path), picture);
}

// A named adapter may be a link: the store lands in its target and the link remains. A writer that
// put a new file in the link's place would fail the check of the file type below.
TEST(AdapterFaults, ALinkNamedInTheEnvironmentIsFollowedAndStays) {
    TempDir dir;
    const std::string path = dir.file("sunset.adapter"), link = dir.file("current");
    write_file(path, initial_adapter());
    // The target is relative, so it must be looked up from the link's folder and not from the
    // folder the child runs in.
    ASSERT_EQ(symlink("sunset.adapter", link.c_str()), 0);
    ASSERT_EQ(run("DOT_PLOT", {"1,0,9"}, link).status, 0);
    std::vector<uint8_t> expected = initial_adapter();
    expected[kFirstPixel + 1] = 9;
    EXPECT_EQ(read_file(path), expected);
    // lstat describes the link itself, where stat would report the regular file behind it.
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(entries_of(dir.path()), (std::vector<std::string>{"current", "sunset.adapter"}));
}

// A symbolic link that a writer meets on its way to the adapter, followed
// only where the kernel's protected_symlinks rule would follow it, as the
// outputs of MODE13 png and palette follow theirs.
struct AdapterLinkCase {
    const char* name;
    bool folder_sticky;    // the link's folder: sticky and writable by everyone, else 0777
    bool folder_of_other;  // the folder belongs to the other user, else to root
    bool link_of_other;    // the link belongs to the other user, else to the caller
    const char* link_to;   // from the test's folder: "victim" (root's adapter), "missing" or "victims" (a folder)
    const char* adapter;   // what the writer is given, from the link's folder
    bool followed;
};

// The rule compares three owners. In the first case root calls in root's sticky folder and the
// link is the other user's: the link's owner is neither the caller nor the folder's owner, so it
// is not followed. In the fifth case folder and link belong to the same user, so it is. The
// adapter at the end is root's in every case, which keeps the rule about the adapter's owner out
// of it.
TEST(AdapterFaults, FollowsOnlyTheLinksThatTheKernelWouldFollow) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
    const Unprivileged other = unprivileged_user();
    const AdapterLinkCase cases[] = {
        {"another user's link in a sticky folder", true, false, true, "victim", "adapter", false},
        {"another user's dangling link", true, false, true, "missing", "adapter", false},
        {"another user's link to a folder on the way", true, false, true, "victims", "adapter/adapter", false},
        {"the caller's own link in a sticky folder", true, false, false, "victim", "adapter", true},
        {"the folder owner's link in its sticky folder", true, true, true, "victim", "adapter", true},
        {"another user's link in a folder that is not sticky", false, false, true, "victim", "adapter", true},
    };
    // The batch file has a folder of its own, so that the exact listings of each case's folder
    // further down stay true.
    TempDir batch_dir;
    const std::string batch = batch_dir.file("RUN.BAT");
    write_file(batch, bytes_of("DOT_PLOT 1,1,1\r\n"));
    std::vector<Writer> writers(std::begin(kWriters), std::end(kWriters));
    // MODE13 run opens the adapter once for its batch and so has to obey the same rule; it is
    // added here because kWriters also serves cases that have no batch file.
    writers.push_back({"MODE13", {"run", "--adapter", "@", batch}, "MODE13 run", true});
    std::vector<uint8_t> picture = initial_adapter();
    // The 77 lets every writer leave a mark on a followed link. On a fresh picture MODE13 init
    // would write the bytes that are there already, and the check for a changed file would fail.
    picture[kFirstPixel + 321] = 77;
    for (const AdapterLinkCase& c : cases)
        for (const Writer& writer : writers) {
            SCOPED_TRACE(std::string(c.name) + ": " + writer.who);
            TempDir dir;
            ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
            write_file(dir.file("victim"), picture);
            ASSERT_EQ(mkdir(dir.file("victims").c_str(), 0755), 0);
            write_file(dir.file("victims/adapter"), picture);
            const std::string folder = dir.file("shared");
            ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
            // The mode given to mkdir passes through the umask, so chmod states it again exactly;
            // the leading 1 in 01777 is the sticky bit.
            ASSERT_EQ(chmod(folder.c_str(), c.folder_sticky ? 01777 : 0777), 0);
            if (c.folder_of_other) {
                ASSERT_EQ(chown(folder.c_str(), other.uid, other.gid), 0);
            }
            const std::string link = folder + "/adapter";
            // "missing" is never made, which leaves that link dangling.
            ASSERT_EQ(symlink(dir.file(c.link_to).c_str(), link.c_str()), 0);
            if (c.link_of_other) {
                // lchown changes the link. chown would follow it and give away the victim instead,
                // or fail where the link dangles.
                ASSERT_EQ(lchown(link.c_str(), other.uid, other.gid), 0);
            }
            // With "adapter/adapter" the link stands for a folder in the middle of the path, so
            // the rule has to hold for each part and not just for the last.
            const std::string adapter_path = folder + "/" + c.adapter;
            const Outcome r = run_writer(writer, adapter_path);
            if (c.followed) {
                EXPECT_EQ(r.status, 0) << r.err;
                // The writers change different bytes, so a difference is all that is asked of the
                // file.
                EXPECT_NE(read_file(dir.file("victim")), picture);
                continue;
            }
            expect_refused(r, adapter_path + ": not following a symbolic link of ", writer.who);
            // The number is compared without a name, since the system may have no name for that
            // user.
            EXPECT_NE(r.err.find("uid " + std::to_string(other.uid)), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(" in a sticky folder that everyone may write\n"), std::string::npos) << r.err;
            EXPECT_EQ(read_file(dir.file("victim")), picture);
            EXPECT_EQ(read_file(dir.file("victims/adapter")), picture);
            // "missing" is not in the list: a dangling link must not get its target created
            // either. The checks of "victim" and "victims/adapter" cover the other two targets.
            EXPECT_EQ(entries_of(dir.path()), (std::vector<std::string>{"shared", "victim", "victims"}));
            EXPECT_EQ(entries_of(folder), std::vector<std::string>{"adapter"});
            EXPECT_EQ(entries_of(dir.file("victims")), std::vector<std::string>{"adapter"});
        }
}

// A new adapter asks for 0666 and the umask takes its bits away: 0666 without 022 is 0644, without
// 077 it is 0600. The check would catch a helper file's tighter mode that stayed on the finished
// adapter.
TEST(AdapterFaults, ANewAdapterHasTheModeThatTheUmaskLeaves) {
    const std::pair<const char*, mode_t> masks[] = {{"022", 0644}, {"077", 0600}, {"002", 0664}, {"0", 0666}};
    for (const auto& [mask, mode] : masks)
        for (const Writer& writer : kWriters) {
            SCOPED_TRACE(std::string("umask ") + mask + ": " + writer.who);
            TempDir dir;
            const std::string path = dir.file("adapter");
            // The shell sets the mask and then becomes the writer through exec, so the status is
            // the writer's own. The first argument after the script is $0, here the program, and
            // the rest are "$@", which keeps each argument whole.
            std::vector<std::string> args = {"-c", std::string("umask ") + mask + " && exec \"$0\" \"$@\"",
                                             bin_dir() + "/" + writer.program};
            for (const std::string& a : writer.args) args.push_back(a == "@" ? path : a);
            const RunResult r = run("/bin/sh", args, writer.adapter_by_option ? "" : path);
            ASSERT_EQ(r.status, 0) << r.err;
            struct stat st;
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            // 07777 drops the file type and keeps the permission bits with set-user-ID,
            // set-group-ID and sticky, which must all be clear.
            EXPECT_EQ(st.st_mode & 07777, mode);
            EXPECT_EQ(read_file(path).size(), adapter::kFileSize);
        }
}

// What stands in the place of the private folder "mode13", where the default adapter would go.
enum class Intruder { OtherOwner, WritableByOthers, WritableByGroup, SymbolicLink, RegularFile };

struct DirectoryCase {
    const char* name;
    Intruder intruder;
};

// The default adapter lies in "mode13" below XDG_STATE_HOME. Anything there but a real folder,
// owned by the caller and closed to the writes of others, ends the call, which must neither repair
// nor fill what it found.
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
            // GTEST_SKIP would end the whole test; this passes over one case, as the others need
            // no root.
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
                // chmod sets the write bit, which the umask could take from mkdir's mode. In 0703
                // the group has nothing, so the bits of the others are the sole reason to refuse;
                // in 0770 it is the other way round.
                ASSERT_EQ(chmod(dir.c_str(), 0703), 0);
                break;
            case Intruder::WritableByGroup:
                ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
                ASSERT_EQ(chmod(dir.c_str(), 0770), 0);
                break;
            case Intruder::SymbolicLink:
                ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
                // The link leads to a private folder of the caller's own, so that being a link is
                // all that speaks against it.
                ASSERT_EQ(symlink(elsewhere.c_str(), dir.c_str()), 0);
                break;
            case Intruder::RegularFile: write_file(dir, {'n', 'o', 't', 'e', 's'}); break;
        }
        struct stat before;
        // lstat here and after the call compares the thing at this name, so a link that was
        // replaced or changed is noticed too.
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
            // For a link it is the target folder that a file could have slipped into.
            EXPECT_EQ(entries_of(c.intruder == Intruder::SymbolicLink ? elsewhere : dir), std::vector<std::string>{});
        }
    }
}

// The target is a valid adapter of the caller's, so the link alone is the reason to refuse. An
// adapter named by the caller may be a link, the default one may not.
TEST(AdapterFaults, DefaultAdapterThatIsALinkIsNotFollowedOutOfItsDirectory) {
    TempDir state;
    const std::string dir = state.file("mode13"), outside = state.file("outside.adapter");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    write_file(outside, initial_adapter());
    ASSERT_EQ(symlink(outside.c_str(), (dir + "/adapter").c_str()), 0);
    ChildSetup setup{"DOT_PLOT", {"1,1,1"}, ""};
    setup.env = {"XDG_STATE_HOME=" + state.path()};
    Child child(setup);
    expect_refused(finish(child), dir + "/adapter");
    EXPECT_EQ(read_file(outside), initial_adapter());
}

// A tmpfs too small for an adapter, mounted for the scope of one case.
class SmallFileSystem {
  public:
    // 32 KiB cannot hold the 64 KiB display window alone. A mount that fails is no error here;
    // mounted() tells, and the case decides what to do.
    explicit SmallFileSystem(const std::string& at) : at_(at) {
        mounted_ =
            mkdir(at.c_str(), 0700) == 0 && mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=32k") == 0;
    }
    // MNT_DETACH takes the mount out of the tree at once even if something still holds a file in
    // it. An object of this class is declared after its TempDir, so it is destroyed first and the
    // folder is no longer a mount point when the TempDir goes.
    ~SmallFileSystem() {
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

  private:
    std::string at_;
    bool mounted_ = false;
};

// Two ways to run out of room while a new adapter is made. In both the half-made file must be gone
// afterwards.
TEST(AdapterFaults, FullFileSystemFailsAtCreationAndLeavesNothing) {
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(std::string("file size limit: ") + writer.who);
        TempDir dir;
        const std::string path = dir.file("adapter");
        ChildSetup setup = writer_setup(writer, path);
        // Growing a file past the limit raises SIGXFSZ, which ends a process by default. The host
        // ignores that signal when it holds signals, so the write fails with an error that can be
        // reported.
        setup.file_size_limit = 4096;
        Child child(setup);
        expect_refused(finish(child), path, writer.who);
        EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{});
    }
    {
        SCOPED_TRACE("small file system");
        TempDir dir;
        SmallFileSystem small(dir.file("small"));
        if (!small.mounted()) {
            std::cout << "skipped the small file system: cannot mount a tmpfs here (needs root)\n";
            // A plain return, because the first half of the test has already run and a skip would
            // hide its result.
            return;
        }
        const std::string path = dir.file("small/adapter");
        Child child(ChildSetup{"DOT_PLOT", {"1,1,1"}, path});
        expect_refused(finish(child), path);
        EXPECT_EQ(entries_of(dir.file("small")), std::vector<std::string>{});
    }
}

// Puts a valid adapter with blocks for its header and its DAC only, as a
// copy made with cp --sparse=always has, into `folder`, fills the file
// system up, and expects every writer to refuse it with `says` in the line
// before anything is drawn.
void expect_sparse_adapter_on_a_full_disk_refused(const std::string& folder, const std::string& says) {
    const std::string path = folder + "/adapter";
    const std::vector<uint8_t> image = initial_adapter();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate sets the length without giving the file blocks. The holes read as zeros, just as
    // the empty picture of a new adapter does, so the file still equals `image` byte for byte.
    ASSERT_EQ(ftruncate(fd, adapter::kFileSize), 0);
    ASSERT_EQ(pwrite(fd, image.data(), adapter::kHeaderSize, 0), static_cast<ssize_t>(adapter::kHeaderSize));
    ASSERT_EQ(pwrite(fd, image.data() + adapter::kDacOffset, adapter::kDacSize, adapter::kDacOffset),
              static_cast<ssize_t>(adapter::kDacSize));
    close(fd);
    const int filler = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(filler, 0);
    const std::vector<char> block(4096, 'f');
    // Writes until one fails; a last short write is followed by one that finds no room. The
    // adapter had to be made first, as its header and DAC need blocks too.
    while (write(filler, block.data(), block.size()) > 0) {
    }
    close(filler);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    // st_blocks counts units of 512 bytes. A file system that had given the holes blocks anyway
    // would leave nothing to test.
    ASSERT_LT(before.st_blocks * 512, static_cast<blkcnt_t>(adapter::kFileSize)) << "not sparse";
    // A store through a shared mapping into a hole needs a new block, and with none left the
    // process gets SIGBUS in the middle of the picture. The writers therefore have to find out
    // beforehand. One file serves all of them, as each must leave it unchanged.
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.who);
        const Outcome r = run_writer(writer, path);
        expect_refused(r, path, writer.who);
        EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
        EXPECT_EQ(read_file(path), image);
    }
}

// A tmpfs can reserve blocks, so here the attempt itself fails and the line carries the system's
// text for a full disk.
TEST(AdapterFaults, SparseAdapterOnAFullFileSystemIsRefusedBeforeAnythingIsDrawn) {
    TempDir dir;
    SmallFileSystem small(dir.file("small"));
    if (!small.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    expect_sparse_adapter_on_a_full_disk_refused(dir.file("small"), strerror(ENOSPC));
}

// Root's writes are not stopped by mode bits, so the refusal has to come from looking at the mode.
// In 0466 the group and the others may write but the owner may not, and that is read-only as well.
TEST(AdapterFaults, AReadOnlyAdapterIsNotDrawnIntoRootIncluded) {
    std::vector<uint8_t> picture = initial_adapter();
    picture[kFirstPixel + 5] = 42;
    for (const mode_t mode : {0444, 0400, 0466}) {
        for (const Writer& writer : kWriters) {
            // The mode is shown in decimal: 0444 appears as 292.
            SCOPED_TRACE(std::to_string(mode) + ": " + writer.who);
            TempDir dir;
            const std::string path = dir.file("adapter");
            write_file(path, picture);
            ASSERT_EQ(chmod(path.c_str(), mode), 0);
            const Outcome r = run_writer(writer, path);
            expect_refused(r, path, writer.who);
            EXPECT_NE(r.err.find("read-only"), std::string::npos) << r.err;
            EXPECT_EQ(read_file(path), picture);
        }
    }
}

// An ext2 file system in an image of the test's own, mounted through a loop
// device for the scope of one case: ext2 has no fallocate.
class Ext2FileSystem {
  public:
    // Each early return leaves its reason in why_not_; an empty one means that the file system is
    // mounted.
    explicit Ext2FileSystem(const std::string& image, const std::string& at) : at_(at) {
        if (geteuid() != 0) {
            why_not_ = "needs root to mount a loop device";
            return;
        }
        // -F lets mkfs work on a plain file instead of a device, and -m 0 keeps no blocks back for
        // root, so that a full disk is full for every user. The quotes hold for paths without a
        // single quote in them.
        const std::string make =
            "truncate -s 1M '" + image + "' && mkfs.ext2 -q -F -m 0 '" + image + "' >/dev/null 2>&1";
        if (mkdir(at.c_str(), 0700) != 0 || system(make.c_str()) != 0) {
            why_not_ = "cannot make an ext2 image here (mkfs.ext2 from e2fsprogs)";
            return;
        }
        mounted_ = system(("mount -o loop '" + image + "' '" + at + "' 2>/dev/null").c_str()) == 0;
        if (!mounted_) why_not_ = "cannot mount an ext2 image through a loop device here";
    }
    ~Ext2FileSystem() {
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    const std::string& why_not() const { return why_not_; }

  private:
    std::string at_;
    bool mounted_ = false;
    std::string why_not_;
};

TEST(AdapterFaults, SparseAdapterWhereBlocksCannotBeReservedIsRefusedBeforeAnythingIsDrawn) {
    TempDir dir;
    Ext2FileSystem ext2(dir.file("ext2.img"), dir.file("ext2"));
    if (!ext2.why_not().empty()) GTEST_SKIP() << ext2.why_not();
    // A whole adapter there is drawn into as anywhere.
    const std::string whole = dir.file("ext2/whole");
    // First the counterpart: an adapter with all its blocks works on ext2, so the refusal below
    // comes from the holes and not from the file system. The call "3,0,8" puts colour 8 at column
    // 3 of row 0.
    write_file(whole, initial_adapter());
    ASSERT_EQ(run("DOT_PLOT", {"3,0,8"}, whole).status, 0);
    EXPECT_EQ(read_file(whole)[kFirstPixel + 3], 8);
    // One with holes, on a full disk: a store into a hole would fail half-way.
    expect_sparse_adapter_on_a_full_disk_refused(dir.file("ext2"), "holes");
}

// Where the system refuses unnamed files, the new adapter has to be built under a temporary name.
// That name must be gone after success and after failure, and the adapter's own name must never
// show a part of a file.
TEST(AdapterFaults, WithoutUnnamedFilesANewAdapterIsStillMadeWholeUnderANameThatGoesAgain) {
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.who);
        {
            TempDir dir;
            const std::string path = dir.file("adapter");
            ChildSetup setup = writer_setup(writer, path);
            setup.refuse_unnamed_files = true;
            Child child(setup);
            const Outcome r = finish(child);
            ASSERT_EQ(r.status, 0) << r.err;
            std::vector<uint8_t> expected = initial_adapter();
            // Column 1, row 1 in colour 1: 1 + 320 * 1 bytes into the window.
            if (std::string(writer.program) == "DOT_PLOT") expected[kFirstPixel + 1 + 320] = 1;
            if (std::string(writer.program) == "HUEMIXER") {
                // Entry 1 of the DAC starts at byte 3 * 1, with red, green and blue in a row.
                // MODE13 init changes nothing further, so its file equals a fresh adapter.
                expected[adapter::kDacOffset + 3] = 2;
                expected[adapter::kDacOffset + 4] = 3;
                expected[adapter::kDacOffset + 5] = 4;
            }
            EXPECT_EQ(read_file(path), expected);
            EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"adapter"});
        }
        {
            SCOPED_TRACE("and a file size limit");
            TempDir dir;
            const std::string path = dir.file("adapter");
            ChildSetup setup = writer_setup(writer, path);
            // Both hindrances at once: the temporary file exists by name when it fails to grow, so
            // the writer has to remove it itself.
            setup.refuse_unnamed_files = true;
            setup.file_size_limit = 4096;
            Child child(setup);
            expect_refused(finish(child), path, writer.who);
            EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{});
        }
    }
}

// An empty name is a mistake and must not be taken for "no name given", which would lead to the
// default adapter. One is therefore set up with a 99 in its first pixel, where a call that fell
// back to it would find it.
TEST(AdapterFaults, AnEmptyAdapterNameFailsAndLeavesTheDefaultAdapterAlone) {
    TempDir state;
    std::vector<uint8_t> picture = initial_adapter();
    picture[kFirstPixel] = 99;
    ASSERT_EQ(mkdir(state.file("mode13").c_str(), 0700), 0);
    write_file(state.file("mode13/adapter"), picture);
    struct VerbCase {
        std::vector<std::string> args;  // "" stands for the empty adapter name
        const char* says;
    };
    const std::string out = state.file("out.png");
    const VerbCase cases[] = {
        {{"init", "--adapter", ""}, "the adapter's name is empty"},
        {{"png", out, "--adapter", ""}, "the adapter's name is empty"},
        {{"palette", out, "--adapter", ""}, "the adapter's name is empty"},
        {{"show", "--adapter", ""}, "the adapter's name is empty"},
        {{"run", state.file("in.bat"), "--adapter", ""}, "--adapter needs a file name"},
    };
    // The batch file exists, so run is left with the empty adapter name to complain about.
    write_file(state.file("in.bat"), std::vector<uint8_t>{'M', 'O', 'D', 'E', '1', '3', '\r', '\n'});
    for (const VerbCase& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ChildSetup setup{"MODE13", c.args, ""};
        setup.env = {"XDG_STATE_HOME=" + state.path()};
        Child child(setup);
        const Outcome r = finish(child);
        // Any failing status will do here, as the verbs need not agree on one; the text is what
        // tells the mistake.
        EXPECT_NE(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(read_file(state.file("mode13/adapter")), picture);
        // png and palette must stop before they create their output.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// "a", "a/b" and "a/b/mode13" are all missing at the start, and each one must be made with mode
// 0700.
TEST(AdapterFaults, TheDefaultAdaptersMissingFoldersAreMadePrivate) {
    TempDir top;
    const std::string state = top.file("a/b");
    // With a umask of 0 nothing is taken from the mode that the program asks for, so 0700 can come
    // from the program alone.
    ChildSetup setup{"/bin/sh", {"-c", "umask 0 && exec \"$0\" \"$@\"", bin_dir() + "/DOT_PLOT", "1,1,1"}, ""};
    setup.env = {"XDG_STATE_HOME=" + state};
    Child child(setup);
    const Outcome r = finish(child);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& made : {top.file("a"), state, state + "/mode13"}) {
        struct stat st;
        ASSERT_EQ(stat(made.c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
    }
}

// Two names in one directory, exchanged for each other again and again by a
// thread of the test until the scope ends.
class Exchanger {
  public:
    // RENAME_EXCHANGE swaps two names in one step, so both exist at every moment. Two swaps test
    // for support and put the names back; the thread starts after that, and only if both
    // succeeded.
    Exchanger(std::string a, std::string b) : a_(std::move(a)), b_(std::move(b)) {
        works_ = renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0 &&
                 renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0;
        if (works_)
            thread_ = std::thread([this] {
                while (!stop_) renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE);
            });
    }
    // The thread must have ended before the members it uses go, and destroying a running
    // std::thread ends the process. Which of the two names holds what afterwards depends on when
    // the loop stopped.
    ~Exchanger() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool works() const { return works_; }

  private:
    std::string a_, b_;
    bool works_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(AdapterFaults, DefaultDirectorySwappedForALinkDuringCallsNeverPutsAFileElsewhere) {
    // Another user who can write to the state directory swaps the private
    // directory for a link to one of their choice while calls run. A call may
    // then be refused, but may never create, fill or leave a file there.
    TempDir state;
    const std::string dir = state.file("mode13"), decoy = state.file("decoy"), elsewhere = state.file("elsewhere");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), decoy.c_str()), 0);
    // A descriptor stays with its folder through every renaming, so the real folder can be reached
    // while its name keeps changing.
    const int real = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // wherever its name is
    ASSERT_GE(real, 0);
    int drew = 0, refused = 0;
    {
        // The inner scope stops the swapping before the descriptor is closed and the folders are
        // removed.
        Exchanger exchanger(dir, decoy);
        if (!exchanger.works()) {
            close(real);
            GTEST_SKIP() << "the file system cannot exchange two names (renameat2 RENAME_EXCHANGE)";
        }
        for (int call = 0; call < 200; ++call) {
            // Fails without harm when the call before was refused and left no adapter. The removal
            // goes through the descriptor, as the path could lead through the link at this moment.
            unlinkat(real, "adapter", 0);  // every call creates the adapter anew
            ChildSetup setup{"DOT_PLOT", {"1,1,1"}, ""};
            setup.env = {"XDG_STATE_HOME=" + state.path()};
            Child child(setup);
            const int status = child.wait();
            ASSERT_TRUE(status == 0 || status == 9) << status << " " << child.err();
            ++(status == 0 ? drew : refused);
            // Looked at after each call, so that a failure names the call that caused it.
            ASSERT_EQ(entries_of(elsewhere), std::vector<std::string>{}) << "call " << call << " wrote elsewhere";
        }
    }
    close(real);
    // Printed and not checked: how many calls draw depends on how they fall between the swaps.
    std::cout << "drew: " << drew << ", refused: " << refused << "\n";
}

enum class Stranger { Fifo, CharacterDevice, DanglingLink, LinkToNotes, LinkLoop };

struct StrangerCase {
    const char* name;
    Stranger stranger;
};

// Each case puts something other than an adapter at the path. The equal listings before and after
// show that nothing was created, removed or renamed, and for the dangling link that its target
// "gone" was not made.
TEST(AdapterFaults, OtherKindsOfFileAreRefusedAndLeftAlone) {
    const StrangerCase cases[] = {
        {"a FIFO", Stranger::Fifo},
        {"a character device", Stranger::CharacterDevice},
        {"a dangling symbolic link", Stranger::DanglingLink},
        {"a symbolic link to a file that is no adapter", Stranger::LinkToNotes},
        {"a loop of symbolic links", Stranger::LinkLoop},
    };
    const std::vector<uint8_t> notes = {'k', 'e', 'e', 'p', '\n'};
    for (const StrangerCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = dir.file("adapter");
        switch (c.stranger) {
            case Stranger::Fifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
            case Stranger::CharacterDevice:
                // A null device of the test's own, never the machine's.
                path = device_node(dir.path(), "adapter", 1, 3);
                // `continue` inside the switch belongs to the loop, so it goes on to the next
                // case.
                if (path.empty()) continue;  // only root may make one
                break;
            case Stranger::DanglingLink: ASSERT_EQ(symlink(dir.file("gone").c_str(), path.c_str()), 0); break;
            case Stranger::LinkToNotes:
                write_file(dir.file("notes"), notes);
                ASSERT_EQ(symlink(dir.file("notes").c_str(), path.c_str()), 0);
                break;
            case Stranger::LinkLoop:
                // "adapter" leads to "loop" and "loop" back to "adapter", so following them never
                // arrives at a file.
                ASSERT_EQ(symlink("loop", path.c_str()), 0);
                ASSERT_EQ(symlink("adapter", dir.file("loop").c_str()), 0);
                break;
        }
        const std::vector<std::string> before = entries_of(dir.path());
        Child child(ChildSetup{"DOT_PLOT", {"1,1,1"}, path});
        expect_refused(finish(child), path);
        EXPECT_EQ(entries_of(dir.path()), before);
        if (c.stranger == Stranger::CharacterDevice) {
            struct stat st;
            // A device replaced by a regular file of the same name would pass the comparison of
            // the listings, so its type is checked as well.
            EXPECT_TRUE(lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) << "the device was replaced";
        }
        if (c.stranger == Stranger::LinkToNotes) {
            EXPECT_EQ(read_file(dir.file("notes")), notes);
        }
    }
}

// The number of the system call that thread `tid` of this process is in:
// -1 while it runs, -2 when the kernel does not tell.
long system_call_of(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    if (!in) return -2;
    long number = -1;
    // The file starts with the call's number, or with a word while the thread runs, which fails to
    // parse. A failed extraction sets `number` to 0, which may itself be a call's number, hence
    // the explicit -1.
    return in >> number ? number : -1;
}

TEST(AdapterFaults, FifoWithAWaitingWriterIsNeitherOpenedNorReleased) {
    // A writer waits in its open for a reader, as `echo data > fifo` does.
    // The calls must not be that reader: the writer would go on, find its
    // reader gone and lose its data.
    TempDir dir;
    const std::string fifo = dir.file("adapter");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<pid_t> writer_tid{0};
    std::atomic<bool> released{false};
    std::thread writer([&] {
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        // The mask belongs to this thread; the rest of the test keeps its own.
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);  // a lost reader gives EPIPE, not the test's end
        // Published just before the open, so that the main thread knows whom to watch.
        writer_tid = gettid();
        // Opening a FIFO for writing alone blocks until someone opens it for reading. `released`
        // turns true once that has happened, or the open has failed.
        const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        released = true;
        if (fd >= 0) {
            (void)!write(fd, "data\n", 5);
            close(fd);
        }
    });
    // The calls may start only when the writer sits in its open, or they would meet a FIFO that
    // nobody waits on and prove nothing. The C library's open is the system call openat.
    while (writer_tid == 0 || system_call_of(writer_tid) != SYS_openat) {
        if (writer_tid != 0 && system_call_of(writer_tid) == -2) {
            // Lets the writer out of its open, as the join below would otherwise wait for ever.
            // The reader is closed after the join, so the writer's line still has a reader.
            const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            writer.join();
            close(reader);
            GTEST_SKIP() << "cannot see the system call a thread is in (/proc/self/task/*/syscall)";
        }
        sched_yield();
    }
    // Even an open with O_NONBLOCK would make a call the reader that the writer waits for, so the
    // calls have to recognise the FIFO without opening it for reading.
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.who);
        expect_refused(run_writer(w, fifo), fifo, w.who);
        EXPECT_FALSE(released) << "the writer was let go";
    }
    // The first real reader gets the writer's line whole.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // O_NONBLOCK kept the open from hanging if no writer was left. It is cleared for the reads,
    // which would otherwise fail with EAGAIN if they came before the writer's bytes.
    fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    std::string received;
    char buffer[64];
    // Ends when read returns 0, after the writer has closed its end, so the text is complete
    // however the pieces arrive.
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<size_t>(n));
    close(reader);
    writer.join();
    EXPECT_EQ(received, "data\n");
}

}  // namespace
