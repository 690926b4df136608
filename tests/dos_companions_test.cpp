// MODE13.EXE and VGASAVE.EXE in DOSBox: their error exits, and that setting
// mode 13h again and saving again give the initial state afresh.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/dosbox.hpp"
#include "support/process.hpp"

using namespace test_support;

namespace {

TEST(DosCompanions, ReportBadArgumentsAndStartEveryPictureAfresh) {
    if (dos_dir().empty()) GTEST_SKIP() << "the compiler cannot target 16-bit real mode, so there is no DOS build";
    TempDir scratch;
    const std::string drive_c = scratch.file("c");
    std::filesystem::create_directories(drive_c);
    // Each status line names the call; ">>" because a false IF would still
    // truncate a file named with ">".
    write_file(drive_c + "/RUN.BAT", [] {
        const std::string batch =
            "@ECHO OFF\r\n"
            "MODE13.EXE\r\n"
            "DOT_PLOT.EXE 5,5,5\r\n"
            "HUEMIXER.EXE 0,63,63,63\r\n"
            "VGASAVE.EXE PIC.BIN\r\n"
            "MODE13.EXE 3\r\n"
            "MODE13.EXE\r\n"
            "VGASAVE.EXE PIC.BIN\r\n"
            "MODE13.EXE 13 >M.TXT\r\n"
            "IF ERRORLEVEL 1 IF NOT ERRORLEVEL 2 ECHO MODE13 1 >>RC.TXT\r\n"
            "VGASAVE.EXE >V.TXT\r\n"
            "IF ERRORLEVEL 1 IF NOT ERRORLEVEL 2 ECHO VGASAVE 1 >>RC.TXT\r\n"
            "VGASAVE.EXE NODIR\\X.BIN >W.TXT\r\n"
            "IF ERRORLEVEL 2 IF NOT ERRORLEVEL 3 ECHO VGASAVE 2 >>RC.TXT\r\n"
            "ECHO DONE >DONE.TXT\r\n";
        return std::vector<uint8_t>(batch.begin(), batch.end());
    }());
    ASSERT_TRUE(run_batch_in_dosbox(drive_c, "RUN.BAT"));
    ASSERT_TRUE(std::filesystem::exists(drive_c + "/DONE.TXT"));

    const std::vector<uint8_t> rc = read_file(drive_c + "/RC.TXT");
    EXPECT_EQ(std::string(rc.begin(), rc.end()), "MODE13 1\r\nVGASAVE 1\r\nVGASAVE 2\r\n");
    for (const char* message : {"M.TXT", "V.TXT", "W.TXT"})
        EXPECT_GT(std::filesystem::file_size(drive_c + "/" + message), 0u) << message << " holds no message";
    EXPECT_FALSE(std::filesystem::exists(drive_c + "/NODIR"));

    // The second save replaced the first, and the new mode set had cleared
    // the pixel and reloaded the palette.
    const RunResult init = run("MODE13", {"init"}, scratch.file("host.adapter"));
    ASSERT_EQ(init.status, 0);
    EXPECT_EQ(adapter_difference(read_file(drive_c + "/PIC.BIN"), read_file(scratch.file("host.adapter"))), "");
}

}  // namespace
