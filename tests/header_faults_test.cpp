// Every reader of an adapter file refuses each fault of its header and size
// alike: the five tools and every MODE13 verb that reads or draws into one
// end with status 9 and one line naming the fault, and leave the file as it
// was; VGALOAD, on DOS and inside MODE13 run, ends with ERRORLEVEL 3 and the
// same line on both.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/host/adapter.hpp"
#include "tests/support/dosbox.hpp"
#include "tests/support/png.hpp"
#include "tests/support/process.hpp"

using namespace test_support;

namespace {

struct HeaderFault {
    const char* name;  // also the DOS file's name, NAME.M13
    size_t at;         // the byte set to `value`, or
    uint8_t value;
    int size_change;  // when not 0, the file this many bytes longer instead
    const char* reason;
};

const HeaderFault kFaults[] = {
    {"MAGIC", 0, 'm', 0, "not an adapter file (wrong magic)"},
    {"MAGIC3", 3, 'e', 0, "not an adapter file (wrong magic)"},
    {"MAGIC7", 7, 'X', 0, "not an adapter file (wrong magic)"},  // MODE13AX
    {"VERSION0", 8, 0, 0, "adapter format version 0, expected 1"},
    {"VERSION", 8, 2, 0, "adapter format version 2, expected 1"},
    {"VER9", 9, 1, 0, "adapter format version 257, expected 1"},
    {"VER10", 10, 1, 0, "adapter format version 65537, expected 1"},
    {"HIGHVER", 11, 1, 0, "adapter format version 16777217, expected 1"},
    {"RESERV12", 12, 1, 0, "not an adapter file (header byte 12 is 1, must be 0)"},
    {"RESERV13", 13, 0x80, 0, "not an adapter file (header byte 13 is 128, must be 0)"},
    {"RESERV14", 14, 0xFF, 0, "not an adapter file (header byte 14 is 255, must be 0)"},
    {"RESERV15", 15, 1, 0, "not an adapter file (header byte 15 is 1, must be 0)"},
    {"SHORT", 0, 0, -1, "not an adapter file (66319 bytes, an adapter has 66320)"},
    {"LONG", 0, 0, 1, "not an adapter file (66321 bytes, an adapter has 66320)"},
};

// A random picture with `fault`, so that anything of it reaching a screen
// or another file would show.
std::vector<uint8_t> faulty(const HeaderFault& fault) {
    std::vector<uint8_t> file = random_adapter(7);
    if (fault.size_change)
        file.resize(file.size() + fault.size_change, 0);
    else
        file[fault.at] = fault.value;
    return file;
}

// Each reader, with MODE13_ADAPTER naming the faulty file; "@" stands for
// the test's directory.
std::vector<std::pair<std::string, std::vector<std::string>>> readers() {
    std::vector<std::pair<std::string, std::vector<std::string>>> list = {
        {"DOT_PLOT", {"5,5,5"}},           {"RULEPLOT", {"0,0,319,199,7"}},      {"RINGPLOT", {"160,100,90,7"}},
        {"ORBSHADE", {"160,100,0,200,1"}}, {"HUEMIXER", {"0,63,63,63"}},         {"MODE13", {"init"}},
        {"MODE13", {"png", "@/out.png"}},  {"MODE13", {"palette", "@/out.png"}}, {"MODE13", {"show"}},
        {"MODE13", {"load", "@/in.png"}},  {"MODE13", {"run", "@/RUN.BAT"}},
    };
    if (has_window()) list.push_back({"MODE13", {"view"}});
    return list;
}

TEST(HeaderFaults, EveryHostReaderRefusesEachFaultAndLeavesTheFile) {
    TempDir dir;
    write_file(dir.file("good.adapter"), random_adapter(8));
    ASSERT_EQ(run("MODE13", {"png", dir.file("in.png")}, dir.file("good.adapter")).status, 0);
    const std::string call = "DOT_PLOT 1,1,1\r\n";
    write_file(dir.file("RUN.BAT"), bytes_of(call));
    for (const HeaderFault& fault : kFaults) {
        const std::string bad = dir.file(std::string(fault.name) + ".M13");
        write_file(bad, faulty(fault));
        const FileState before = state_of(bad);
        for (const auto& [program, arguments] : readers()) {
            std::vector<std::string> args;
            for (const std::string& a : arguments) args.push_back(in_dir(a, dir.path()));
            SCOPED_TRACE(std::string(fault.name) + ": " + program + " " + testing::PrintToString(args));
            const RunResult r = run(program, args, bad, {"DISPLAY=", "WAYLAND_DISPLAY="});
            EXPECT_EQ(r.status, 9);
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find(bad + ": " + fault.reason + "\n"), std::string::npos) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_TRUE(state_of(bad) == before) << "the faulty file was touched";
            EXPECT_FALSE(std::filesystem::exists(dir.file("out.png"))) << "an output file was left";
        }
    }
}

// One batch file, run in DOSBox and by MODE13 run: VGALOAD on each faulty
// file, its ERRORLEVEL and its line recorded.
TEST(HeaderFaults, VgaloadRefusesEachFaultAlikeOnDosAndInModeThirteenRun) {
    SKIP_WITHOUT_DOSBOX();
    TempDir scratch;
    const std::string dos = scratch.file("c"), host = scratch.file("host");
    std::string batch = "@ECHO OFF\r\n";
    std::string expected;
    for (const HeaderFault& fault : kFaults) {
        const std::string name = fault.name;
        batch += "VGALOAD " + name + ".M13 >" + name + ".TXT\r\n";
        for (int level = 0; level < 9; ++level)
            batch += "IF ERRORLEVEL " + std::to_string(level) + " IF NOT ERRORLEVEL " + std::to_string(level + 1) +
                     " ECHO " + name + " " + std::to_string(level) + " >>RC.TXT\r\n";
        expected += name + " 3\r\n";
    }
    batch += "ECHO DONE >DONE.TXT\r\n";
    for (const std::string& d : {dos, host}) {
        std::filesystem::create_directories(d);
        write_file(d + "/RUN.BAT", std::vector<uint8_t>(batch.begin(), batch.end()));
        for (const HeaderFault& fault : kFaults) write_file(d + "/" + fault.name + ".M13", faulty(fault));
    }
    ASSERT_TRUE(run_batch_in_dosbox(dos, "RUN.BAT"));
    const std::string adapter = scratch.file("adapter");
    write_file(adapter, random_adapter(9));
    const FileState before = state_of(adapter);
    const RunResult r =
        run("/bin/sh", {"-c", "cd \"$0\" && exec \"$@\"", host, bin_dir() + "/MODE13", "run", "RUN.BAT"}, adapter);
    EXPECT_EQ(r.status, 3) << r.err;  // the ERRORLEVEL of the last VGALOAD
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(read_file(adapter) == before.bytes) << "MODE13 run's VGALOAD changed the picture";

    const auto text = [](const std::string& path) {
        const std::vector<uint8_t> bytes = read_file(path);
        return std::string(bytes.begin(), bytes.end());
    };
    ASSERT_TRUE(std::filesystem::exists(dos + "/DONE.TXT")) << "the batch file did not run to its end in DOSBox";
    EXPECT_EQ(text(dos + "/RC.TXT"), expected);
    EXPECT_EQ(text(host + "/RC.TXT"), expected);
    for (const HeaderFault& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        const std::string said = text(dos + "/" + fault.name + ".TXT");
        EXPECT_EQ(said, "VGALOAD: not an adapter file (66320 bytes, MODE13AD, version 1)\r\n");
        EXPECT_EQ(cp437_of(text(host + "/" + fault.name + ".TXT")), said);
    }
}

}  // namespace
