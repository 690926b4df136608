// MODE13 run's drive C: and its bounds: names found as DOS finds them
// (whatever their case, with DOS wildcards, devices never files), no name
// reaching a file outside the drive, and every bound ending the run with
// status 2 and the place, a signal during PAUSE setting the terminal back.
// The DOS behaviours are DOSBox's, measured with the same lines; where the
// kit follows MS-DOS instead (the devices) the case says so.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "platform/host/adapter.hpp"
#include "tests/support/child.hpp"
#include "tests/support/dosbox.hpp"
#include "tests/support/process.hpp"
#include "tests/support/terminal.hpp"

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
        if (entry.is_symlink())
            state += std::filesystem::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            state += text_of(read_file(entry.path()));
        entries[entry.path().string()] = state;
    }
    return entries;
}

std::string repeated(const std::string& text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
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
    for (const char* name : {"DATA.TXT", "axb.txt", "ABCDE.TXT", "NODOT", "SubD/In.Txt", "ALPHA.TXT"})
        write_file(dir.file(name), bytes_of("x\r\n"));
    // A link inside a folder to /X.TXT leads to the X.TXT at the drive's top.
    write_file(dir.file("X.TXT"), bytes_of("top\r\n"));
    write_file(dir.file("SubD/X.TXT"), bytes_of("sub\r\n"));
    symlink("/X.TXT", dir.file("SubD/LINK.TXT").c_str());
    symlink("LINK.TXT", dir.file("SubD/LINK2.TXT").c_str());  // a link to that link
    write_file(dir.file("SubD/S.BAT"),
               bytes_of("ECHO [%0] [%1] >>R.TXT\r\nSHIFT\r\nSHIFT\r\nECHO [%0] [%1] >>R.TXT\r\n"));
    const char* tests[] = {
        "data.txt",
        "DATA.TXTX",
        "DATAXXXXY.TXT",
        "subd\\in.txt",
        "\\SUBD\\IN.TXT",
        "C:DATA.TXT",
        "C:\\SubD\\In.txt",
        "..\\DATA.TXT",
        "SUBD\\..\\DATA.TXT",
        "A*B.TXT",
        "?????.TXT",
        "????.TXT",
        "??.TXT",
        "NODOT.*",
        "NOD*.",
        "*.",
        "N*T",
        "*B.TXT",
        "A*",
        "A*.T",
        "SUBD\\*.TXT",
        "subd\\i?.*",
        "SUBD",
        "SUBD\\",
        "SUBD\\NUL",
        "NOSUCH\\NUL",
        "CON",
        "aux.txt",
        "Lpt3",
        "C:",
        "\\",
        "SUB*",
        "a*.txt",
        "SUBD\\LINK.TXT",
        "D:DATA.TXT",
        "d:\\DATA.TXT",
    };
    std::string batch = "@ECHO OFF\r\n";
    for (const char* test : tests) batch += std::string("IF EXIST ") + test + " ECHO " + test + ">>R.TXT\r\n";
    // The FOR line's redirection is opened before its set is looked at.
    // %0 is the name as the CALL gives it; SHIFT past the last argument
    // empties %0 too, as in DOSBox.
    batch +=
        "CALL subd\\S.bat one two\r\nCALL subd\\s one\r\n"
        "FOR %%F IN (*.txt subd\\*.* A?B.*) DO ECHO %%F>>F.TXT\r\n"
        "FOR %%F IN (*.*) DO ECHO %%F>>ALL.TXT\r\n"
        "ECHO linked>>SUBD\\LINK.TXT\r\nECHO chained>>SUBD\\LINK2.TXT\r\n"
        "VGASAVE subd\\pic.m13\r\n"
        "ECHO new>subd\\lower.txt\r\n"
        "ECHO x>nul.txt\r\nECHO x>Aux\r\nECHO x>com1.dat\r\nECHO x>SUBD\\LPT3\r\nECHO x>prn.x\r\nECHO x>conx.txt\r\n"
        "ECHO a.b.c>A.B.C\r\nECHO con>con.txt\r\n"
        "ECHO [%0]>>R.TXT\r\n";
    // The tail of a name followed by no blank gets a blank in front and is
    // then cut to 126 characters, as DOSBox hands it over: this saves ABCD.
    // (DOS itself would not take so long a file name.)
    batch += "VGASAVE/" + repeated("./", 60) + "ABCDEFGH.M13\r\n";
    write_file(dir.file("RUN.BAT"), bytes_of(batch));
    const RunResult r = run_batch(dir.path(), {"run"}, scratch.file("adapter"));  // %0 as typed
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "a.b.c\r\ncon\r\n");  // no DOS name: to the screen, as in DOSBox
    EXPECT_EQ(
        text_of(read_file(dir.file("R.TXT"))),
        "data.txt\r\nDATA.TXTX\r\nsubd\\in.txt\r\n\\SUBD\\IN.TXT\r\nC:DATA.TXT\r\nC:\\SubD\\In.txt\r\n"
        "..\\DATA.TXT\r\nSUBD\\..\\DATA.TXT\r\nA*B.TXT\r\n?????.TXT\r\n????.TXT\r\n??.TXT\r\nNODOT.*\r\nNOD*.\r\n"
        "*.\r\nN*T\r\n*B.TXT\r\nSUBD\\*.TXT\r\nsubd\\i?.*\r\nSUBD\r\nSUBD\\NUL\r\nCON\r\naux.txt\r\nLpt3\r\nC:\r\n"
        "SUB*\r\na*.txt\r\nSUBD\\LINK.TXT\r\n"
        "[subd\\S.bat] [one]\r\n[two] []\r\n[subd\\s] [one]\r\n[] []\r\n[run]\r\n");
    EXPECT_EQ(text_of(read_file(dir.file("F.TXT"))),
              "ABCDE.TXT\r\nALPHA.TXT\r\nAXB.TXT\r\nDATA.TXT\r\nF.TXT\r\nR.TXT\r\nX.TXT\r\n"
              "subd\\IN.TXT\r\nsubd\\LINK.TXT\r\nsubd\\LINK2.TXT\r\nsubd\\S.BAT\r\nsubd\\X.TXT\r\nAXB.TXT\r\n");
    EXPECT_EQ(text_of(read_file(dir.file("ALL.TXT"))),  // the files, not the folder SUBD
              "ABCDE.TXT\r\nALL.TXT\r\nALPHA.TXT\r\nAXB.TXT\r\nDATA.TXT\r\nF.TXT\r\nNODOT\r\nR.TXT\r\nRUN.BAT\r\n"
              "X.TXT\r\n");
    EXPECT_EQ(text_of(read_file(dir.file("X.TXT"))), "top\r\nlinked\r\nchained\r\n");
    EXPECT_EQ(text_of(read_file(dir.file("CONX.TXT"))), "x\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("A.B.C")));
    EXPECT_EQ(text_of(read_file(dir.file("SubD/X.TXT"))), "sub\r\n");
    EXPECT_EQ(read_file(dir.file("ABCD")), read_file(scratch.file("adapter")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("ABCDE"))) << "the tail was cut one character late";
    EXPECT_EQ(read_file(dir.file("SubD/PIC.M13")), read_file(scratch.file("adapter")));
    EXPECT_EQ(text_of(read_file(dir.file("SubD/LOWER.TXT"))), "new\r\n");
    for (const char* device : {"nul.txt", "NUL.TXT", "Aux", "AUX", "com1.dat", "COM1.DAT", "SubD/LPT3", "prn.x",
                               "PRN.X", "con.txt", "CON.TXT"})
        EXPECT_FALSE(std::filesystem::exists(dir.file(device))) << device << " was made a file";
}

// The entries of a folder in the order it lists them, which is the order in
// which DOSBox gives long names their short ones (NAME~1, NAME~2).
std::vector<std::string> listed(const std::string& dir, const std::vector<std::string>& among) {
    std::vector<std::string> names;
    DIR* listing = opendir(dir.c_str());
    while (const dirent* entry = listing ? readdir(listing) : nullptr)
        if (std::find(among.begin(), among.end(), entry->d_name) != among.end()) names.push_back(entry->d_name);
    if (listing) closedir(listing);
    return names;
}

// An adapter whose first pixel is `colour`, to tell pictures apart.
std::vector<uint8_t> picture_of(uint8_t colour) {
    std::vector<uint8_t> image = initial_adapter();
    image[adapter::kWindowOffset] = colour;
    return image;
}

// A DOS name reaches only the file whose whole name it is (in any case),
// or a long-named file by the short name DOSBox shows for it
// (PICTUR~1.DAT for picture.data), never a long-named file by its name cut
// to 8.3. Reading a long-named file by its short name works as in DOSBox;
// writing it does not: DOSBox writes through to the long file (and its
// VGASAVE deletes it first), MODE13 run leaves it alone.
TEST(RunDrive, NeverWritesALongNamedFileItWasNotGivenTheNameOf) {
    struct Case {
        const char* line;
        int status;
        std::string out;
        std::string err;
        std::map<std::string, std::vector<uint8_t>> made = {};  // new files and their bytes ("=" for the adapter)
        int first_pixel = 0;                                    // of the adapter afterwards
    };
    const std::vector<uint8_t> adapter_made = bytes_of("=");
    auto refused = [](const std::string& written) {
        return "MODE13 run: RUN.BAT:2: cannot write " + written +
               ": it reaches report-final.txt by a short name DOSBox makes up, and MODE13 run writes a file only by "
               "its own name\n";
    };
    const Case cases[] = {
        {"VGASAVE PICTURE.DAT", 0, "", "", {{"PICTURE.DAT", adapter_made}}},
        {"VGASAVE picture.data", 0, "", "", {{"PICTURE.DAT", adapter_made}}},  // cut to 8.3 as DOS cuts it
        {"ECHO hello>REPORT-F.TXT", 0, "", "", {{"REPORT-F.TXT", bytes_of("hello\r\n")}}},
        {"ECHO hello>>report-f.txt", 0, "", "", {{"REPORT-F.TXT", bytes_of("hello\r\n")}}},
        {"IF EXIST PICTURE.DAT ECHO found", 0, "", ""},
        {"IF EXIST picture.data ECHO found", 0, "", ""},
        {"IF EXIST REPORT-F.TXT ECHO found", 0, "", ""},
        {"IF EXIST PICTUR~1.DAT ECHO found", 0, "found\r\n", ""},
        {"IF EXIST PICTUR~2.DAT ECHO found", 0, "", ""},
        {"CALL SUBROUTI", 0, "Illegal command: SUBROUTI.\r\n", "RUN.BAT:2: CALL SUBROUTI: no such batch file\n"},
        {"CALL SUBROU~1", 0, "in SUBROU~1\r\n", ""},
        {"VGALOAD PICTURE.DAT", 2, "VGALOAD: cannot open the file\r\n", "RUN.BAT:2: VGALOAD ended with ERRORLEVEL 2\n"},
        {"VGALOAD PICTUR~1.DAT", 0, "", "", {}, 1},
        {"FOR %%F IN (*.DAT REPORT*.*) DO ECHO %%F", 0, "PICTUR~1.DAT\r\nREPORT~1.TXT\r\n",
         "RUN.BAT:2: FOR runs as MS-DOS runs it; DOSBox 0.74's shell has none\n"},
        {"ECHO x>>REPORT~1.TXT", 2, "", refused("REPORT~1.TXT")},
        {"ECHO x>report~1.txt", 2, "", refused("report~1.txt")},
        {"ECHO x>>LINKED~1.TXT", 2, "", refused("LINKED~1.TXT")},  // a long-named link to it
        {"VGASAVE PICTUR~1.DAT", 2, "VGASAVE: cannot create the file\r\n",
         "RUN.BAT:2: VGASAVE ended with ERRORLEVEL 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TempDir scratch;
        const std::string drive = scratch.file("c");
        std::filesystem::create_directories(drive);
        const std::map<std::string, std::vector<uint8_t>> long_files = {
            {"picture.data", picture_of(1)},
            {"report-final.txt", bytes_of("final report\r\n")},
            {"subroutine.bat", bytes_of("ECHO in %0\r\n")},
        };
        for (const auto& [name, bytes] : long_files) write_file(drive + "/" + name, bytes);
        symlink("report-final.txt", (drive + "/linked-report.txt").c_str());
        write_file(drive + "/RUN.BAT", bytes_of(std::string("@ECHO OFF\r\n") + c.line + "\r\n"));
        const RunResult r = run_batch(drive, {"RUN.BAT"}, scratch.file("adapter"));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        for (const auto& [name, bytes] : long_files)
            EXPECT_TRUE(read_file(drive + "/" + name) == bytes) << name << " was changed";
        std::map<std::string, std::vector<uint8_t>> made;
        for (const auto& entry : std::filesystem::directory_iterator(drive)) {
            const std::string name = entry.path().filename();
            if (name != "RUN.BAT" && name != "linked-report.txt" && !long_files.count(name))
                made[name] = read_file(entry.path());
        }
        const std::vector<uint8_t> adapter = read_file(scratch.file("adapter"));
        for (auto& [name, bytes] : made)
            if (bytes == adapter) bytes = adapter_made;
        EXPECT_TRUE(made == c.made) << "other files were made";
        if (!adapter.empty()) {
            EXPECT_EQ(adapter[adapter::kWindowOffset], c.first_pixel);
        }
    }
}

// Long names alike in their first letters take ~1, ~2 in the order the
// folder lists them, as in DOSBox; so do names alike but for the case of
// their letters, where the one listed first keeps its name. A write reaches
// the file whose whole name was given, never one by its ~ name.
TEST(RunDrive, NumbersLongNamesInTheFoldersOrder) {
    TempDir scratch;
    const std::string drive = scratch.file("c");
    std::filesystem::create_directories(drive);
    write_file(drive + "/picture.data", picture_of(1));
    write_file(drive + "/picture-two.data", picture_of(2));
    write_file(drive + "/Data.txt", bytes_of("upper\r\n"));
    write_file(drive + "/dATA.txt", bytes_of("lower\r\n"));
    const std::vector<std::string> pictures = listed(drive, {"picture.data", "picture-two.data"});
    const std::vector<std::string> data = listed(drive, {"Data.txt", "dATA.txt"});
    ASSERT_EQ(pictures.size(), 2u);
    ASSERT_EQ(data.size(), 2u);
    write_file(drive + "/RUN.BAT", bytes_of("@ECHO OFF\r\nVGALOAD PICTUR~2.DAT\r\nIF EXIST PICTUR~3.DAT ECHO three\r\n"
                                            "ECHO appended>>DATA.TXT\r\nIF EXIST DATA~1.TXT ECHO one\r\n"
                                            "IF EXIST DATA~2.TXT ECHO two\r\nECHO x>>DATA~1.TXT\r\n"));
    const RunResult r = run_batch(drive, {"RUN.BAT"}, scratch.file("adapter"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "one\r\n");
    EXPECT_EQ(r.err, "MODE13 run: RUN.BAT:7: cannot write DATA~1.TXT: it reaches " + data[1] +
                         " by a short name DOSBox makes up, and MODE13 run writes a file only by its own name\n");
    EXPECT_EQ(read_file(scratch.file("adapter"))[adapter::kWindowOffset], pictures[1] == "picture.data" ? 1 : 2);
    EXPECT_EQ(text_of(read_file(drive + "/" + data[0])),
              (data[0] == "Data.txt" ? "upper\r\n" : "lower\r\n") + std::string("appended\r\n"));
    EXPECT_EQ(text_of(read_file(drive + "/" + data[1])), data[1] == "Data.txt" ? "upper\r\n" : "lower\r\n");
}

// What DOSBox reads by the short names of long-named files, measured in the
// same folder: DOSBox runs the batch file first, then MODE13 run, and both
// leave what they found in R.TXT and the pictures VGALOAD loaded.
TEST(RunDrive, ReadsLongNamedFilesAsDosboxDoes) {
    SKIP_WITHOUT_DOSBOX();
    TempDir scratch;
    const std::string drive = scratch.file("c");
    std::filesystem::create_directories(drive);
    write_file(drive + "/picture.data", picture_of(1));
    write_file(drive + "/picture-two.data", picture_of(2));
    write_file(drive + "/picture-long.m13", picture_of(3));
    write_file(drive + "/report.text", bytes_of("text\r\n"));
    write_file(drive + "/subroutine.bat", bytes_of("ECHO called as %0 >>R.TXT\r\n"));
    write_file(drive + "/Data.txt", bytes_of("upper\r\n"));
    write_file(drive + "/dATA.txt", bytes_of("lower\r\n"));
    for (const char* name : {"eightchr.txt", "ninechars.txt", "my file.txt", "dotted.", "a+b.txt", "e[f.txt"})
        write_file(drive + "/" + name, bytes_of("x\r\n"));
    std::string batch = "@ECHO OFF\r\n";
    for (const char* name :
         {"EIGHTCHRX.TXT", "EIGHTCHR.TXT", "EIGHTC~1.TXT", "NINECHAR.TXT", "NINECH~1.TXT", "MYFILE~1.TXT", "MY",
          "DOTTED", "DOTTED.", "A+B.TXT", "E[F.TXT", "E?F.TXT", "?+?.*", "*.TXT", "*~1.*"})
        batch += std::string("IF EXIST ") + name + " ECHO " + name + " >>R.TXT\r\n";
    for (const char* name : {"PICTURE.DAT", "picture.data", "PICTUR~1.DAT", "PICTUR~2.DAT", "PICTUR~3.DAT",
                             "PICTUR~3.M13", "PICTURE-.M13", "REPORT~1.TEX", "REPORT.TEX", "DATA.TXT", "DATA~1.TXT",
                             "DATA~2.TXT", "SUBROUTI.BAT", "SUBROU~1.BAT", "PICTUR~?.*", "*~2.*"})
        batch += std::string("IF EXIST ") + name + " ECHO " + name + " >>R.TXT\r\n";
    batch += "CALL SUBROUTI\r\nCALL SUBROU~1\r\nCALL subrou~1.bat\r\n";
    int loads = 0;
    for (const char* name : {"PICTUR~1.DAT", "PICTUR~2.DAT", "PICTUR~3.M13", "PICTURE.DAT"})
        batch += std::string("VGALOAD ") + name + " >NUL\r\nIF ERRORLEVEL 1 ECHO not loaded " + name + " >>R.TXT\r\n" +
                 "VGASAVE L" + std::to_string(++loads) + ".M13\r\n";
    batch += "ECHO appended >>DATA.TXT\r\n";
    write_file(drive + "/RUN.BAT", bytes_of(batch));
    ASSERT_TRUE(run_batch_in_dosbox(drive, "RUN.BAT"));
    // What DOSBox left, taken away before MODE13 run runs the same file.
    std::map<std::string, std::vector<uint8_t>> on_dos;
    for (const auto& entry : std::filesystem::directory_iterator(drive)) {
        const std::string name = entry.path().filename();
        if (name == "R.TXT" || (name.ends_with(".M13") && name[0] == 'L')) {
            on_dos[name] = read_file(entry.path());
            std::filesystem::remove(entry.path());
        }
    }
    const std::string upper_after_dos = text_of(read_file(drive + "/Data.txt"));
    const std::string lower_after_dos = text_of(read_file(drive + "/dATA.txt"));
    EXPECT_NE(upper_after_dos + lower_after_dos, "upper\r\nlower\r\n") << "DOSBox's append reached neither";
    const RunResult r = run_batch(drive, {"RUN.BAT"}, scratch.file("adapter"));
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::vector<uint8_t>> on_host;
    for (const auto& entry : std::filesystem::directory_iterator(drive)) {
        const std::string name = entry.path().filename();
        if (name == "R.TXT" || (name.ends_with(".M13") && name[0] == 'L')) on_host[name] = read_file(entry.path());
    }
    ASSERT_TRUE(on_dos.count("R.TXT"));
    EXPECT_EQ(text_of(on_host["R.TXT"]), text_of(on_dos["R.TXT"]));
    EXPECT_EQ(on_host.size(), on_dos.size());
    for (const auto& [name, bytes] : on_dos)
        if (name != "R.TXT") {
            EXPECT_EQ(adapter_difference(bytes, on_host[name]), "") << name;
        }
    // The append reached the same file again.
    EXPECT_EQ(text_of(read_file(drive + "/Data.txt")).size() - upper_after_dos.size(),
              upper_after_dos.size() - std::string("upper\r\n").size());
    EXPECT_EQ(text_of(read_file(drive + "/dATA.txt")).size() - lower_after_dos.size(),
              lower_after_dos.size() - std::string("lower\r\n").size());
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
    // Each line's output is closed behind it, NUL's too: with 32
    // descriptors a run, 100 lines into NUL and into a file still run.
    write_file(dir.file("MANY.BAT"), bytes_of("@ECHO OFF\r\n" + repeated("ECHO x>NUL\r\nECHO x>>OUT.TXT\r\n", 100)));
    const RunResult many = run(
        "/bin/sh", {"-c", "ulimit -n 32 && cd \"$0\" && exec \"$1\" run MANY.BAT", dir.path(), bin_dir() + "/MODE13"},
        dir.file("adapter"));
    EXPECT_EQ(many.status, 0) << many.err;
    EXPECT_EQ(read_file(dir.file("OUT.TXT")).size(), 300u);
}

// A redirection writes every name DOSBox writes (measured in DOSBox 0.74),
// and where DOSBox writes no file the text goes to the screen, as there.
TEST(RunDrive, RedirectsToTheNamesDosboxWrites) {
    const struct {
        const char* name;
        const char* file;  // the file it makes; nullptr: the text is shown
    } cases[] = {
        {"A+B.TXT", "A+B.TXT"},  {".TXT", ".TXT"},
        {"A!B.TXT", "A!B.TXT"},  {"A#B.TXT", "A#B.TXT"},
        {"A$B.TXT", "A$B.TXT"},  {"A&B.TXT", "A&B.TXT"},
        {"A^B.TXT", "A^B.TXT"},  {"A~B.TXT", "A~B.TXT"},
        {"ab.", "AB"},           {"ABCDEFGHIJ.TXTX", "ABCDEFGH.TXT"},
        {"A;B.TXT", nullptr},    {"A=B.TXT", nullptr},
        {"A[B.TXT", nullptr},    {"A,B.TXT", nullptr},
        {"\"AB.TXT\"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("RUN.BAT"), bytes_of(std::string("@ECHO OFF\r\nECHO y >") + c.name + "\r\n"));
        const RunResult r = run_batch(dir.path(), {"RUN.BAT"}, dir.file("adapter"));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.file ? "" : "y\r\n");
        std::set<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left.insert(entry.path().filename());
        left.erase("RUN.BAT");
        left.erase("adapter");
        EXPECT_EQ(left, c.file ? std::set<std::string>{c.file} : std::set<std::string>{});
        if (c.file) {
            EXPECT_EQ(text_of(read_file(dir.file(c.file))), "y\r\n");
        }
    }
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
        // CALLs 100 deep: RUN.BAT calls itself, %2 one x longer each time,
        // until %2 is 99 x (the 100th file) or 100 x (the 101st).
        {"@ECHO OFF\r\nDOT_PLOT 1,1,1\r\nIF \"%2\"==\"" + std::string(99, 'x') +
             "\" GOTO DEEPEST\r\nCALL RUN.BAT %1 %2x\r\nGOTO END\r\n:DEEPEST\r\nECHO deepest\r\n:END\r\n",
         0, "", "deepest\r\n"},
        {"@ECHO OFF\r\nDOT_PLOT 1,1,1\r\nIF \"%2\"==\"" + std::string(100, 'x') +
             "\" GOTO DEEPEST\r\nCALL RUN.BAT %1 %2x\r\nGOTO END\r\n:DEEPEST\r\nECHO deepest\r\n:END\r\n",
         2, "RUN.BAT:4: CALLs nested more than 100 deep\n", ""},
        // PATH and COMSPEC take 32 bytes; V= and 1048 more and its NUL
        // fill the rest, as in DOSBox; a variable removed gives its room back.
        {"@ECHO OFF\r\nSET A=a\r\nSET A=\r\nSET V=" + std::string(1048, 'v') + "\r\nECHO [%V%]\r\n", 0, "",
         "[" + std::string(1048, 'v') + "]\r\n"},
        {"@ECHO OFF\r\nSET V=" + std::string(1049, 'v') + "\r\nECHO [%V%]\r\n", 0, "",
         "Not enough environment space left.\r\n[]\r\n"},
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
    EXPECT_NE(r.err.find(": a batch file that takes more than 6 MiB to hold taken apart\n"), std::string::npos)
        << r.err;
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
        wait_for_pause(out.read, slave, before);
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

// A running batch file that the run wrote into (VGASAVE may have put a new
// file in its place) is read again before its next line, by the same rules
// as the first time: a file put in its place runs on, as in DOSBox; a link
// (to a file outside the drive, to /dev/zero) or a FIFO put there during
// PAUSE is not read: the run ends at once with one line, status 2, and
// nothing of what the link leads to runs.
TEST(RunDrive, ReadsARunningFileAgainOnlyFromAFile) {
    const std::string batch = "@ECHO OFF\r\nDOT_PLOT 1,1,4\r\nPAUSE\r\nVGASAVE PIC.M13\r\nDOT_PLOT 2,1,4\r\n";
    // The file outside has a line begin where the next line would.
    const size_t next_line = batch.find("DOT_PLOT 2");
    std::string outside_lines = "REM " + std::string(next_line - 6, 'x') + "\r\n";
    while (outside_lines.size() < 2 * batch.size()) outside_lines += "DOT_PLOT 9,9,9\r\n";
    const std::string replaced =
        "MODE13 run: A.BAT:4: A.BAT was replaced while it ran by a link or something else "
        "than a file, which MODE13 run does not read\n";
    struct Case {
        const char* name;
        void (*replace)(const std::string& drive, const std::string& outside, const std::string& batch);
        int status;
        std::string err;
        uint8_t second_pixel;  // (2,1) or, in the file put in its place, (3,1)
    };
    const Case cases[] = {
        {"a file",
         [](const std::string& drive, const std::string&, const std::string& batch) {
             std::string changed = batch;
             changed.replace(changed.rfind("2,1,4"), 5, "3,1,4");
             write_file(drive + "/NEW.BAT", bytes_of(changed));
             rename((drive + "/NEW.BAT").c_str(), (drive + "/A.BAT").c_str());
         },
         0, "", 4},
        {"nothing (removed)",
         [](const std::string& drive, const std::string&, const std::string&) { unlink((drive + "/A.BAT").c_str()); },
         0, "", 0},  // DOSBox ends a batch file it cannot read
        {"a sparse file of a terabyte",
         [](const std::string& drive, const std::string&, const std::string&) {
             const int fd = open((drive + "/NEW.BAT").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
             off_t size = off_t{1} << 40;  // or as large as the file system takes
             while (ftruncate(fd, size) != 0 && size > (off_t{1} << 30)) size /= 2;
             close(fd);
             rename((drive + "/NEW.BAT").c_str(), (drive + "/A.BAT").c_str());
         },
         2, "MODE13 run: A.BAT:2: a line longer than 4094 characters\n", 0},
        {"a link out of the drive",
         [](const std::string& drive, const std::string& outside, const std::string&) {
             symlink(outside.c_str(), (drive + "/NEW.BAT").c_str());
             rename((drive + "/NEW.BAT").c_str(), (drive + "/A.BAT").c_str());
         },
         2, replaced, 0},
        {"a link to /dev/zero",
         [](const std::string& drive, const std::string&, const std::string&) {
             symlink("/dev/zero", (drive + "/NEW.BAT").c_str());
             rename((drive + "/NEW.BAT").c_str(), (drive + "/A.BAT").c_str());
         },
         2, replaced, 0},
        {"a FIFO",
         [](const std::string& drive, const std::string&, const std::string&) {
             mkfifo((drive + "/NEW.BAT").c_str(), 0600);
             rename((drive + "/NEW.BAT").c_str(), (drive + "/A.BAT").c_str());
         },
         2, replaced, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir scratch;
        const std::string drive = scratch.file("c"), outside = scratch.file("secret.bat");
        std::filesystem::create_directories(drive);
        write_file(outside, bytes_of(outside_lines));
        write_file(drive + "/A.BAT", bytes_of(batch));
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        termios before;
        tcgetattr(slave, &before);
        Pipe out;
        ChildSetup setup("/bin/sh", {"-c", "cd \"$0\" && exec \"$@\"", drive, bin_dir() + "/MODE13", "run", "A.BAT"},
                         scratch.file("adapter"));
        setup.fds = {{0, slave}};
        setup.out = Output::descriptor(out.write);
        setup.err = Output::captured();
        Child child(setup);
        out.close_write();
        wait_for_pause(out.read, slave, before);
        c.replace(drive, outside, batch);
        ASSERT_EQ(write(master, "k", 1), 1);
        EXPECT_EQ(child.wait_at_most(20), c.status) << child.err();
        close(slave);
        close(master);
        EXPECT_EQ(child.err(), c.err);
        const std::vector<uint8_t> adapter = read_file(scratch.file("adapter"));
        EXPECT_EQ(adapter[adapter::kWindowOffset + 321], 4);
        EXPECT_EQ(adapter[adapter::kWindowOffset + 322], 0) << "the old line ran";
        EXPECT_EQ(adapter[adapter::kWindowOffset + 323], c.second_pixel);
        EXPECT_EQ(adapter[adapter::kWindowOffset + 9 * 320 + 9], 0) << "a line of the file outside the drive ran";
        EXPECT_TRUE(read_file(outside) == bytes_of(outside_lines));
    }
}

}  // namespace
