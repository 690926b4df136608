// MODE13 run's drive C: and its bounds: names found as DOS finds them
// (whatever their case, with DOS wildcards, devices never files), no name
// reaching a file outside the drive, and every bound ending the run with
// status 2 and the place, a signal during PAUSE setting the terminal back.
// The DOS behaviours are DOSBox's, measured with the same lines; where the
// kit follows MS-DOS instead (the devices) the case says so.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "platform/host/adapter.hpp"
#include "tests/support/child.hpp"
#include "tests/support/process.hpp"

using namespace test_support;

namespace {

// Every entry under `root`: its bytes (or link target) and modification time.
std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        struct stat st;
        lstat(entry.path().c_str(), &st);
        std::string state = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                            std::to_string(st.st_mtim.tv_nsec) + " ";
        if (entry.is_symlink()) state += std::filesystem::read_symlink(entry.path()).string();
        else if (entry.is_regular_file()) state += text_of(read_file(entry.path()));
        entries[entry.path().string()] = state;
    }
    return entries;
}

// No name in a batch file reaches outside the drive: not "..", not an
// absolute name, not another drive, not a link, whether it writes (a
// redirection, VGASAVE), reads (VGALOAD, CALL) or looks (IF EXIST, FOR).
TEST(RunDrive, NoNameReachesOutsideIt) {
    TempDir scratch;
    const std::string outside = scratch.file("outside"), drive = scratch.file("drive");
    std::filesystem::create_directories(outside + "/SUB");
    std::filesystem::create_directories(drive);
    write_file(outside + "/VICTIM.TXT", bytes_of("victim\r\n"));
    write_file(outside + "/PIC.M13", initial_adapter());
    write_file(outside + "/EVIL.BAT", bytes_of("ECHO evil >C:\\EVIL.TXT\r\n"));
    symlink("../outside/VICTIM.TXT", (drive + "/LINK").c_str());
    symlink((outside + "/VICTIM.TXT").c_str(), (drive + "/ABSLINK").c_str());
    symlink("../outside", (drive + "/DIRLINK").c_str());
    symlink(outside.c_str(), (drive + "/ABSDIR").c_str());
    symlink("..", (drive + "/UP").c_str());
    symlink((outside + "/NEW.TXT").c_str(), (drive + "/DANGLING").c_str());
    std::string backslashed = outside;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    const std::string lines[] = {
        "ECHO x >..\\outside\\VICTIM.TXT",
        "ECHO x >>..\\..\\outside\\VICTIM.TXT",
        "ECHO x >C:\\..\\outside\\VICTIM.TXT",
        "ECHO x >" + outside + "/VICTIM.TXT",
        "ECHO x >" + backslashed + "\\VICTIM.TXT",
        "ECHO x >C:" + backslashed + "\\NEW.TXT",
        "ECHO x >D:\\VICTIM.TXT",
        "ECHO x >LINK",
        "ECHO x >>ABSLINK",
        "ECHO x >DANGLING",
        "ECHO x >DIRLINK\\VICTIM.TXT",
        "ECHO x >ABSDIR\\SUB\\NEW.TXT",
        "ECHO x >UP\\outside\\VICTIM.TXT",
        "VGASAVE LINK",
        "VGASAVE ABSLINK",
        "VGASAVE DANGLING",
        "VGASAVE ..\\outside\\VICTIM.TXT",
        "VGASAVE DIRLINK\\NEW.M13",
        "VGASAVE " + outside + "/NEW.M13",
        "VGALOAD ..\\outside\\PIC.M13",
        "VGALOAD ABSDIR\\PIC.M13",
        "CALL ..\\outside\\EVIL",
        "CALL DIRLINK\\EVIL.BAT",
        "CALL " + outside + "/EVIL.BAT",
        "IF EXIST ..\\outside\\VICTIM.TXT ECHO found >FOUND.TXT",
        "IF EXIST LINK ECHO found >FOUND.TXT",
        "IF EXIST DIRLINK\\*.TXT ECHO found >FOUND.TXT",
        "FOR %%F IN (..\\outside\\*.TXT UP\\outside\\*.* ABSDIR\\*.M13) DO ECHO %%F >>FOUND.TXT",
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        const auto before = snapshot(outside);
        write_file(drive + "/RUN.BAT", bytes_of("@ECHO OFF\r\n" + line + "\r\nIF ERRORLEVEL 1 ECHO failed >E.TXT\r\n"));
        const RunResult r = run_batch(drive, {"RUN.BAT"}, scratch.file("adapter"));
        EXPECT_TRUE(snapshot(outside) == before) << "a file outside the drive was changed or made";
        // The redirection makes FOUND.TXT whatever IF finds, as on DOS.
        EXPECT_FALSE(std::filesystem::exists(drive + "/FOUND.TXT") && !read_file(drive + "/FOUND.TXT").empty())
            << "a name outside the drive was found";
        EXPECT_FALSE(std::filesystem::exists(drive + "/EVIL.TXT")) << "a batch file outside the drive ran";
        if (line.rfind("VGALOAD", 0) == 0) {
            EXPECT_EQ(r.out, "VGALOAD: cannot open the file\r\n");  // as for a missing file, ERRORLEVEL 2
            EXPECT_EQ(r.status, 2);
        }
        std::filesystem::remove(drive + "/E.TXT");
        std::filesystem::remove(drive + "/FOUND.TXT");
    }
}

// Names are found as DOSBox finds them: every part whatever its case, cut
// to 8.3, with "\", "C:" or ".." in front, with DOS's wildcards, FOR giving
// the names in capitals. The device names are devices with any extension
// and in any folder (as on MS-DOS; DOSBox makes files of AUX, COM1-4 and
// LPT2-3, and its IF EXIST finds neither aux.txt nor Lpt3). All else as
// DOSBox gives it for the same lines.
TEST(RunDrive, FindsNamesAsDosDoes) {
    TempDir scratch;  // the adapter beside the drive, where no wildcard finds it
    std::filesystem::create_directories(scratch.file("c"));
    struct {
        std::string path() const { return root; }
        std::string file(const std::string& name) const { return root + "/" + name; }
        std::string root;
    } dir{scratch.file("c")};
    std::filesystem::create_directories(dir.file("SubD"));
    for (const char* name : {"DATA.TXT", "axb.txt", "ABCDE.TXT", "NODOT", "SubD/In.Txt"})
        write_file(dir.file(name), bytes_of("x\r\n"));
    write_file(dir.file("SubD/S.BAT"), bytes_of("ECHO [%0] [%1] >>R.TXT\r\nSHIFT\r\nSHIFT\r\nECHO [%0] [%1] >>R.TXT\r\n"));
    const char* tests[] = {
        "data.txt", "DATA.TXTX", "DATAXXXXY.TXT", "subd\\in.txt", "\\SUBD\\IN.TXT", "C:DATA.TXT", "C:\\SubD\\In.txt",
        "..\\DATA.TXT", "SUBD\\..\\DATA.TXT", "A*B.TXT", "?????.TXT", "????.TXT", "??.TXT", "NODOT.*", "NOD*.",
        "*.", "N*T", "*B.TXT", "A*", "A*.T", "SUBD\\*.TXT", "subd\\i?.*", "SUBD", "SUBD\\", "SUBD\\NUL", "NOSUCH\\NUL",
        "CON", "aux.txt", "Lpt3", "C:", "\\", "SUB*",
    };
    std::string batch = "@ECHO OFF\r\n";
    for (const char* test : tests) batch += std::string("IF EXIST ") + test + " ECHO " + test + ">>R.TXT\r\n";
    // The FOR line's redirection is opened before its set is looked at.
    batch += "CALL subd\\S.bat one two\r\n"
             "FOR %%F IN (*.txt subd\\*.* A?B.*) DO ECHO %%F>>F.TXT\r\n"
             "VGASAVE subd\\pic.m13\r\n"
             "ECHO new>subd\\lower.txt\r\n"
             "ECHO x>nul.txt\r\nECHO x>Aux\r\nECHO x>com1.dat\r\nECHO x>SUBD\\LPT3\r\nECHO x>prn.x\r\nECHO con>con.txt\r\n"
             "ECHO [%0]>>R.TXT\r\n";
    write_file(dir.file("RUN.BAT"), bytes_of(batch));
    const RunResult r = run_batch(dir.path(), {"run"}, scratch.file("adapter"));  // %0 as typed
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "con\r\n");
    EXPECT_EQ(text_of(read_file(dir.file("R.TXT"))),
              "data.txt\r\nDATA.TXTX\r\nsubd\\in.txt\r\n\\SUBD\\IN.TXT\r\nC:DATA.TXT\r\nC:\\SubD\\In.txt\r\n"
              "..\\DATA.TXT\r\nSUBD\\..\\DATA.TXT\r\nA*B.TXT\r\n?????.TXT\r\n????.TXT\r\n??.TXT\r\nNODOT.*\r\nNOD*.\r\n"
              "*.\r\nN*T\r\n*B.TXT\r\nSUBD\\*.TXT\r\nsubd\\i?.*\r\nSUBD\r\nSUBD\\NUL\r\nCON\r\naux.txt\r\nLpt3\r\nC:\r\n"
              "SUB*\r\n"
              "[subd\\S.bat] [one]\r\n[two] []\r\n[run]\r\n");
    EXPECT_EQ(text_of(read_file(dir.file("F.TXT"))),
              "ABCDE.TXT\r\nAXB.TXT\r\nDATA.TXT\r\nF.TXT\r\nR.TXT\r\nsubd\\IN.TXT\r\nsubd\\S.BAT\r\nAXB.TXT\r\n");
    EXPECT_EQ(read_file(dir.file("SubD/PIC.M13")), read_file(scratch.file("adapter")));
    EXPECT_EQ(text_of(read_file(dir.file("SubD/LOWER.TXT"))), "new\r\n");
    for (const char* device : {"nul.txt", "NUL.TXT", "Aux", "AUX", "com1.dat", "COM1.DAT", "SubD/LPT3", "prn.x", "PRN.X",
                               "con.txt", "CON.TXT"})
        EXPECT_FALSE(std::filesystem::exists(dir.file(device))) << device << " was made a file";
}

// A GOTO in a FOR's command ends the loop: the later items never run.
TEST(RunDrive, GotoInsideForEndsTheLoop) {
    TempDir dir;
    write_file(dir.file("RUN.BAT"), bytes_of("@ECHO OFF\r\nFOR %%X IN (A B C) DO GOTO %%X\r\n:A\r\nECHO A>>G.TXT\r\n"
                                             "GOTO END\r\n:B\r\nECHO B>>G.TXT\r\n:C\r\nECHO C>>G.TXT\r\n:END\r\n"));
    const RunResult r = run_batch(dir.path(), {"RUN.BAT"}, dir.file("adapter"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(text_of(read_file(dir.file("G.TXT"))), "A\r\n");
}

// VGALOAD refuses what the DOS program refuses, with its ERRORLEVEL: a
// file one byte too long (3), a folder, a FIFO, a missing file (2). None
// of them changes the picture, and the FIFO is never waited for.
TEST(RunDrive, VgaLoadRefusesWhatDosRefuses) {
    TempDir dir;
    std::vector<uint8_t> longer = initial_adapter();
    longer.push_back(0);
    write_file(dir.file("LONG.M13"), longer);
    std::filesystem::create_directories(dir.file("FOLDER.M13"));
    ASSERT_EQ(mkfifo(dir.file("FIFO.M13").c_str(), 0600), 0);
    const std::pair<const char*, int> cases[] = {{"LONG.M13", 3}, {"FOLDER.M13", 2}, {"FIFO.M13", 2}, {"NONE.M13", 2}};
    for (const auto& [name, errorlevel] : cases) {
        SCOPED_TRACE(name);
        write_file(dir.file("RUN.BAT"), bytes_of(std::string("DOT_PLOT 1,0,5\r\nVGALOAD ") + name + " >NUL\r\n"));
        const RunResult r = run_batch(dir.path(), {"RUN.BAT"}, dir.file("adapter"));
        EXPECT_EQ(r.status, errorlevel) << r.err;
        EXPECT_EQ(read_file(dir.file("adapter"))[adapter::kWindowOffset + 1], 5) << "the picture was changed";
    }
}

// What VGASAVE and a redirection cannot write ends as DOS ends it, at
// once: VGASAVE onto a FIFO, a folder or a device is ERRORLEVEL 2; a
// redirection into a FIFO that no one reads or to a wildcard name ends the
// run with status 2; one into a folder goes to the screen, as in DOSBox.
TEST(RunDrive, WritesOnlyFilesAndNeverWaits) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("FIFO").c_str(), 0600), 0);
    std::filesystem::create_directories(dir.file("FOLDER"));
    struct Case {
        const char* line;
        int status;
        const char* err;
    } cases[] = {
        {"VGASAVE FIFO >NUL", 2, ""},
        {"VGASAVE FOLDER >NUL", 2, ""},
        {"VGASAVE CON >NUL", 2, ""},
        {"VGASAVE lpt1.m13 >NUL", 2, ""},
        {"ECHO x >FIFO", 2, "RUN.BAT:1: cannot write FIFO: a FIFO that no one reads\n"},
        {"ECHO x >folder", 0, ""},  // to the screen, as in DOSBox
        {"ECHO x >*.TXT", 2, "RUN.BAT:1: *.TXT is not a file name\n"},
        {"ECHO x >O?.TXT", 2, "RUN.BAT:1: O?.TXT is not a file name\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        write_file(dir.file("RUN.BAT"), bytes_of(std::string(c.line) + "\r\n"));
        const RunResult r = run_batch(dir.path(), {"RUN.BAT"}, dir.file("adapter"));
        EXPECT_EQ(r.status, c.status);
        if (c.err[0]) {
            EXPECT_EQ(r.err, std::string("MODE13 run: ") + c.err);
        }
    }
    struct stat st;
    ASSERT_EQ(lstat(dir.file("FIFO").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

std::string repeated(const std::string& text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
}

// Every bound ends the run with status 2 and the place, having drawn
// nothing when the check finds it; just inside a bound the file runs. The
// environment and ECHO keep DOSBox's limits, with its message.
TEST(RunDrive, BoundsEndTheRunWithThePlace) {
    struct Case {
        std::string batch;
        int status;
        std::string err;
        std::string out;
    };
    const Case cases[] = {
        {"@ECHO OFF\r\nDOT_PLOT 1,1,1\r\nREM " + std::string(4090, 'x') + "\r\n", 0, "", ""},
        {"@ECHO OFF\r\nDOT_PLOT 1,1,1\r\nREM " + std::string(4091, 'x') + "\r\n", 2,
         "RUN.BAT:3: a line longer than 4094 characters\n", ""},
        {"@ECHO OFF\r\nDOT_PLOT 1,1,1\r\nREM " + std::string(100000, '\0') + "\r\n", 2,
         "RUN.BAT:3: a line longer than 4094 characters\n", ""},
        {"@ECHO OFF\r\n" + repeated("IF 1==1 ", 16) + "DOT_PLOT 1,1,1\r\n", 0, "", ""},
        {"@ECHO OFF\r\nDOT_PLOT 1,1,1\r\n" + repeated("IF 1==1 ", 17) + "DOT_PLOT 1,1,1\r\n", 2,
         "RUN.BAT:3: IF and FOR nested more than 16 deep\n", ""},
        {"@ECHO OFF\r\nDOT_PLOT 1,1,1\r\nSET A=" + repeated("IF 1==1 ", 17) + "\r\n%A% DOT_PLOT 1,1,1\r\n", 2,
         "RUN.BAT:4: IF and FOR nested more than 16 deep\n", ""},  // found only when the line runs
        {"@ECHO OFF\r\nSET V=short\r\nSET V=" + std::string(1100, 'v') + "\r\nECHO [%V%]\r\n", 0, "",
         "Not enough environment space left.\r\n[short]\r\n"},
        {"@ECHO OFF\r\nECHO " + std::string(3000, 'e') + "\r\n", 0, "", std::string(2046, 'e')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.batch.substr(0, 60));
        TempDir dir;
        write_file(dir.file("RUN.BAT"), bytes_of(c.batch));
        const RunResult r = run_batch(dir.path(), {"RUN.BAT", "DOT_PLOT"}, dir.file("adapter"));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, c.err.empty() ? "" : "MODE13 run: " + c.err);
        EXPECT_EQ(r.out, c.out);
        const bool checked_out = c.status != 0 && c.err.find(":4:") == std::string::npos;
        EXPECT_EQ(std::filesystem::exists(dir.file("adapter")), !checked_out) << "drawn before the check ended";
    }
}

// A batch file that never ends (a FIFO fed for ever) is refused once it
// passes the bound of what a batch file may take to hold.
TEST(RunDrive, RefusesAFileThatNeverEnds) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("ENDLESS.BAT").c_str(), 0600), 0);
    const RunResult r = run("/bin/sh",
                            {"-c", "cd \"$0\" && { yes REM >ENDLESS.BAT 2>/dev/null & } && exec \"$1\" run ENDLESS.BAT",
                             dir.path(), bin_dir() + "/MODE13"},
                            dir.file("adapter"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("MODE13 run: ENDLESS.BAT:", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(": a batch file that takes more than 6 MiB to hold taken apart\n"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("adapter")));
}

// SIGTERM or SIGINT while PAUSE waits for its key sets the terminal back
// before the run ends with the signal.
TEST(RunDrive, ASignalDuringPauseSetsTheTerminalBack) {
    for (const int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal_number);
        TempDir dir;
        write_file(dir.file("RUN.BAT"), bytes_of("DOT_PLOT 1,1,4\r\nPAUSE\r\nDOT_PLOT 2,1,4\r\n"));
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        termios before;
        tcgetattr(slave, &before);
        Pipe out;
        ChildSetup setup("MODE13", {"run", dir.file("RUN.BAT")}, dir.file("adapter"));
        setup.fds = {{0, slave}};
        setup.out = Output::descriptor(out.write);
        Child child(setup);
        out.close_write();
        std::string said;
        char buffer[256];
        while (said.find("Press any key") == std::string::npos) {
            const ssize_t got = read(out.read, buffer, sizeof buffer);
            if (got <= 0) break;
            said.append(buffer, static_cast<size_t>(got));
        }
        // PAUSE sets the terminal up for its key right after its prompt.
        for (int i = 0; i < 500; ++i) {
            termios now;
            tcgetattr(slave, &now);
            if (now.c_lflag != before.c_lflag) break;
            usleep(2000);
        }
        child.signal(signal_number);
        EXPECT_EQ(child.wait(), 128 + signal_number);
        termios after;
        tcgetattr(slave, &after);
        EXPECT_EQ(after.c_lflag, before.c_lflag) << "the terminal was not set back";
        close(slave);
        close(master);
        const std::vector<uint8_t> adapter = read_file(dir.file("adapter"));
        EXPECT_EQ(adapter[adapter::kWindowOffset + 321], 4);
        EXPECT_EQ(adapter[adapter::kWindowOffset + 322], 0) << "the line after PAUSE ran";
    }
}

}  // namespace
