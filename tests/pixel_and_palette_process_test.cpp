// DOT_PLOT and HUEMIXER as whole processes against a private adapter file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/host/adapter.hpp"
#include "tests/support/process.hpp"
#include "tests/support/tools.hpp"

using namespace test_support;

namespace {

// Runs the tools as separate processes and judges them by exit status, output and the bytes left
// in the adapter file. Tests that expect success start from initial_adapter(), patch the bytes a
// call should change and compare that image with the file, so a stray write shows up as well as a
// missing one. Tests that expect a refusal check that the file kept its content or was not
// created. The MODE13 tests cover resetting an adapter, choosing it by option and leaving foreign
// files alone.
constexpr size_t kWindow = adapter::kWindowOffset;
// Palette entry n takes three bytes from kDac + 3 * n, so entry 255 ends at kDac + 767.
constexpr size_t kDac = adapter::kDacOffset;

// The lists stand here without the leading blank, which still counts in the length: "100,100,1000"
// has 12 characters, makes a tail of 13 and exits with 2. Statuses 1 to 3 come from parsing, 4 to
// 6 from the range checks.
const ErrorCase kErrors[] = {
    {"DOT_PLOT", nullptr, 1},        {"DOT_PLOT", "1,2", 1},           {"DOT_PLOT", "100,100,1000", 2},
    {"DOT_PLOT", "abcdefghijkl", 2}, {"DOT_PLOT", "1,2,3xyz", 3},      {"DOT_PLOT", "100,100", 3},
    {"DOT_PLOT", "320,0,1", 4},      {"DOT_PLOT", "0,200,1", 5},       {"DOT_PLOT", "0,0,256", 6},
    {"DOT_PLOT", "999,999,999", 4},  {"DOT_PLOT", "5,300,999", 5},     {"HUEMIXER", nullptr, 1},
    {"HUEMIXER", "1,2,3", 1},        {"HUEMIXER", "100,10,10,100", 2}, {"HUEMIXER", "1,100,2,3", 3},
    {"HUEMIXER", "1,64,0,0", 4},     {"HUEMIXER", "1,0,64,0", 5},      {"HUEMIXER", "1,0,0,64", 6},
    {"HUEMIXER", "1,99,99,99", 4},
};

TEST(PixelAndPaletteTools, ErrorsWriteUsageAndMessageAndChangeNothing) {
    expect_errors_write_usage_and_message_and_change_nothing(kErrors);
}

TEST(PixelAndPaletteTools, ErrorsNeverCreateAnAdapter) {
    TempDir dir;
    const std::string adapter_path = dir.file("adapter");
    // This list parses and fails only in the range check, so the file must not be created before
    // that check has passed.
    EXPECT_EQ(run("DOT_PLOT", {"320,0,1"}, adapter_path).status, 4);
    EXPECT_EQ(run("HUEMIXER", {}, adapter_path).status, 1);
    struct stat st;
    // stat has to fail, since the directory was new and neither call may leave a file at this
    // path.
    EXPECT_NE(stat(adapter_path.c_str(), &st), 0);
}

struct DrawCase {
    const char* program;
    std::vector<std::string> args;
    std::vector<std::pair<size_t, uint8_t>> bytes;  // offset in the file, new value
};

TEST(PixelAndPaletteTools, SuccessChangesExactlyTheAddressedBytes) {
    // A dot at x,y lands at kWindow + 320 * y + x: 319,199 gives 63680 + 319 = 63999, and 007,010
    // gives 3200 + 7 = 3207. Colour number 300 wraps to 44 and so starts at kDac + 132; 999 wraps
    // to 231 and starts at kDac + 693.
    const DrawCase cases[] = {
        {"DOT_PLOT", {"0,0,7"}, {{kWindow + 0, 7}}},
        {"DOT_PLOT", {"319,199,255"}, {{kWindow + 63999, 255}}},
        {"DOT_PLOT", {"007,010,015"}, {{kWindow + 3207, 15}}},
        {"DOT_PLOT", {"1,2,2559"}, {{kWindow + 641, 255}}},
        {"DOT_PLOT", {"1,2,3,xyz"}, {{kWindow + 641, 3}}},
        {"HUEMIXER", {"255,1,2,3"}, {{kDac + 765, 1}, {kDac + 766, 2}, {kDac + 767, 3}}},
        {"HUEMIXER", {"300,1,2,3"}, {{kDac + 132, 1}, {kDac + 133, 2}, {kDac + 134, 3}}},
        {"HUEMIXER", {"256,10,20,30"}, {{kDac + 0, 10}, {kDac + 1, 20}, {kDac + 2, 30}}},
        {"HUEMIXER", {"1,2,3,456"}, {{kDac + 3, 2}, {kDac + 4, 3}, {kDac + 5, 45}}},
        {"HUEMIXER", {"999,0,0,0"}, {{kDac + 693, 0}, {kDac + 694, 0}, {kDac + 695, 0}}},
    };
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args[0]);
        TempDir dir;
        const std::string adapter_path = dir.file("adapter");
        std::vector<uint8_t> expected = initial_adapter();
        // The file is written beforehand, so these cases test drawing alone; creating a missing
        // adapter has its own test.
        write_file(adapter_path, expected);
        const RunResult r = run(c.program, c.args, adapter_path);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        for (auto [offset, value] : c.bytes) expected[offset] = value;
        // Comparing offsets instead of whole files makes a failure list the few bytes that differ.
        EXPECT_EQ(changed_offsets(expected, read_file(adapter_path)), std::vector<size_t>{});
    }
}

TEST(PixelAndPaletteTools, ArgumentsAreJoinedByBlanks) {
    // "1, 2,3" given as two arguments is the tail " 1, 2,3": a blank after a comma.
    TempDir dir;
    // Joined without a blank, the arguments would form the valid list "1,2,3" and the call would
    // succeed, so status 3 proves the blank is there.
    EXPECT_EQ(run("DOT_PLOT", {"1,", "2,3"}, dir.file("adapter")).status, 3);
}

TEST(Adapter, MissingFileIsCreatedInTheInitialState) {
    TempDir dir;
    const std::string adapter_path = dir.file("adapter");
    ASSERT_EQ(run("DOT_PLOT", {"5,1,9"}, adapter_path).status, 0);
    std::vector<uint8_t> expected = initial_adapter();
    // Column 5 in row 1: 320 + 5 = 325.
    expected[kWindow + 325] = 9;
    EXPECT_EQ(read_file(adapter_path), expected);
}

// Each content differs from a valid adapter in its first bytes or in its length, and both tools
// must refuse it with status 9. The empty file is among them: a drawing tool refuses it, while
// MODE13 turns one into an adapter.
TEST(Adapter, FilesThatAreNoAdapterAreRefusedAndLeftAlone) {
    std::vector<uint8_t> wrong_magic = initial_adapter();
    wrong_magic[0] = 'X';
    std::vector<uint8_t> wrong_version = initial_adapter();
    wrong_version[8] = 2;
    const std::vector<uint8_t> truncated(wrong_magic.begin() + 1, wrong_magic.begin() + 1001);
    std::vector<uint8_t> longer = initial_adapter();
    // One byte too many is enough for a refusal, so the size has to match exactly.
    longer.push_back(0);
    for (const auto& content : {wrong_magic, wrong_version, truncated, longer, std::vector<uint8_t>{}}) {
        TempDir dir;
        const std::string path = dir.file("adapter");
        write_file(path, content);
        for (const char* program : {"DOT_PLOT", "HUEMIXER"}) {
            // The list must be valid for its tool, three values or four; otherwise the call would
            // end with a parse error before status 9 could arise.
            const RunResult r = run(program, {std::string(program) == "DOT_PLOT" ? "1,1,1" : "1,1,1,1"}, path);
            EXPECT_EQ(r.status, 9);
            EXPECT_EQ(r.out, "");
            // The path follows the program's name and two more characters, at index 10 for these
            // eight-letter names. With the newline count below, this holds the message to one line
            // without the usage text.
            EXPECT_EQ(r.err.find(path), std::string(program).size() + 2) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(read_file(path), content);
        }
    }
}

TEST(Adapter, DirectoryIsRefused) {
    TempDir dir;
    const RunResult r = run("DOT_PLOT", {"1,1,1"}, dir.path());
    EXPECT_EQ(r.status, 9);
    EXPECT_NE(r.err.find(dir.path()), std::string::npos);
}

TEST(Adapter, DefaultLivesInAPrivateDirectoryUnderHome) {
    TempDir home;
    // HOME points into the temporary directory, which keeps the test away from the real state
    // directory of whoever runs it.
    const RunResult r = run("DOT_PLOT", {"1,1,1"}, "", {"HOME=" + home.path(), "XDG_STATE_HOME="});
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat((home.path() + "/.local/state/mode13").c_str(), &st), 0);
    // The mask drops the file type bits; 0700 leaves access to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(read_file(home.path() + "/.local/state/mode13/adapter").size(), adapter::kFileSize);
}

TEST(Mode13, InitResetsDisplayAndPalette) {
    TempDir dir;
    const std::string path = dir.file("adapter");
    ASSERT_EQ(run("MODE13", {}, path).status, 0);
    EXPECT_EQ(read_file(path), initial_adapter());
    // Both draws make the file differ from its initial state, so the reset that follows has a
    // pixel and a palette entry to undo.
    ASSERT_EQ(run("DOT_PLOT", {"3,3,3"}, path).status, 0);
    ASSERT_EQ(run("HUEMIXER", {"3,3,3,3"}, path).status, 0);
    ASSERT_EQ(run("MODE13", {"init"}, path).status, 0);
    EXPECT_EQ(read_file(path), initial_adapter());
}

// The path given by --adapter must win over the one the tools would use. Both files start with the
// same drawn content, so a reset of the wrong one, or of both, is noticed.
TEST(Mode13, InitWithAnAdapterOptionResetsThatFileAlone) {
    for (const std::vector<std::string>& before : {std::vector<std::string>{"init"}, std::vector<std::string>{}}) {
        SCOPED_TRACE(before.empty() ? "MODE13 --adapter" : "MODE13 init --adapter");
        TempDir dir;
        const std::string tools = dir.file("tools.adapter"), other = dir.file("other.adapter");
        std::vector<uint8_t> drawn = initial_adapter();
        drawn[kWindow + 5] = 5;
        drawn[kDac] = 63;
        write_file(tools, drawn);
        write_file(other, drawn);
        std::vector<std::string> args = before;
        // The path has to stay the last argument, because args.back() is replaced further down to
        // name a missing file.
        args.insert(args.end(), {"--adapter", other});
        const RunResult r = run("MODE13", args, tools);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(other), initial_adapter());
        EXPECT_EQ(read_file(tools), drawn);
        // A missing one is made.
        args.back() = dir.file("new.adapter");
        EXPECT_EQ(run("MODE13", args, tools).status, 0);
        EXPECT_EQ(read_file(dir.file("new.adapter")), initial_adapter());
    }
}

// An empty file of the caller's own, as mktemp makes one for a script,
// becomes an adapter; another user's, or one reached through a link, stays.
TEST(Mode13, InitMakesAnAdapterOfAnEmptyFileOfItsOwn) {
    TempDir dir;
    const std::string empty = dir.file("empty.adapter");
    write_file(empty, {});
    // A fixed mode makes the later check independent of the umask: the file must still be 0600
    // after it has become an adapter.
    ASSERT_EQ(chmod(empty.c_str(), 0600), 0);
    const RunResult r = run("MODE13", {"init", "--adapter", empty}, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(empty), initial_adapter());
    struct stat st;
    ASSERT_EQ(stat(empty.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Through MODE13_ADAPTER, as the tools find it.
    write_file(empty, {});
    EXPECT_EQ(run("MODE13", {}, empty).status, 0);
    EXPECT_EQ(read_file(empty), initial_adapter());

    write_file(dir.file("target"), {});
    // The relative target is resolved from the link's own directory, so the link leads to the
    // empty file beside it.
    ASSERT_EQ(symlink("target", dir.file("link").c_str()), 0);
    EXPECT_NE(run("MODE13", {"init", "--adapter", dir.file("link")}, "").status, 0);
    EXPECT_TRUE(read_file(dir.file("target")).empty());
    // Giving a file to another user normally takes root, so this part runs only there.
    if (geteuid() == 0) {
        write_file(dir.file("theirs"), {});
        ASSERT_EQ(chown(dir.file("theirs").c_str(), 65534, 65534), 0);
        EXPECT_NE(run("MODE13", {"init", "--adapter", dir.file("theirs")}, "").status, 0);
        EXPECT_TRUE(read_file(dir.file("theirs")).empty());
    }
}

TEST(Mode13, InitLeavesFilesThatAreNoAdapterAlone) {
    TempDir dir;
    const std::string path = dir.file("notes.txt");
    const std::vector<uint8_t> notes = {'h', 'e', 'l', 'l', 'o', '\n'};
    write_file(path, notes);
    const RunResult r = run("MODE13", {"init"}, path);
    // Unlike an empty file, one with foreign content must survive init unchanged; the test asks
    // for some failure status, not a particular one.
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(path), std::string::npos);
    EXPECT_EQ(read_file(path), notes);
}

}  // namespace
