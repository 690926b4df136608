// MODE13.EXE, VGASAVE.EXE and VGALOAD.EXE in DOSBox: their error exits, that
// setting mode 13h again and saving again give the initial state afresh,
// that VGALOAD puts a whole adapter file on the screen or leaves the screen
// alone, and that VGASAVE saves all or nothing.
//
// What is on the screen is read back with VGAPEEK, a test helper that goes
// through the BIOS rather than the ports and loads VGASAVE uses, so that a
// fault VGASAVE shared with VGALOAD could not cancel out.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/host/adapter.hpp"
#include "tests/support/dosbox.hpp"
#include "tests/support/png.hpp"
#include "tests/support/process.hpp"

using namespace test_support;

namespace {

// What DOS wrote into a file; empty when it wrote none.
std::string text_of(const std::string& path) { return std::filesystem::exists(path) ? read_text(path) : ""; }

// Batch lines that append "LABEL STATUS" to RC.TXT for the error level of
// the call before them. Appending (">>"): a false IF would still truncate a
// file named with ">".
std::string record_status(const std::string& label) {
    std::string lines;
    for (int status = 0; status < 9; ++status)
        lines += "IF ERRORLEVEL " + std::to_string(status) + " IF NOT ERRORLEVEL " + std::to_string(status + 1) +
                 " ECHO " + label + " " + std::to_string(status) + " >>RC.TXT\r\n";
    return lines;
}

// True when `text` is one line of DOS text: something, then CR LF.
bool is_one_line(const std::string& text) { return text.size() > 2 && text.find("\r\n") == text.size() - 2; }

class DosCompanions : public testing::Test {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_DOSBOX();
        std::filesystem::create_directories(drive_c_);
    }
    std::string on_c(const std::string& name) const { return drive_c_ + "/" + name; }
    // Runs `batch` (without @ECHO OFF and the last line) as RUN.BAT; false,
    // with a failure, when it did not run to its end.
    bool run_batch(const std::string& batch, long file_size_limit = -1) {
        write_file(on_c("RUN.BAT"), bytes_of("@ECHO OFF\r\n" + batch + "ECHO DONE >DONE.TXT\r\n"));
        if (!run_batch_in_dosbox(drive_c_, "RUN.BAT", file_size_limit)) return false;
        EXPECT_TRUE(std::filesystem::exists(on_c("DONE.TXT"))) << "the batch file did not run to its end";
        return std::filesystem::exists(on_c("DONE.TXT"));
    }
    std::string statuses() const { return text_of(on_c("RC.TXT")); }
    // The host's adapter after MODE13 init and DOT_PLOT with each of `dots`.
    std::vector<uint8_t> host_state(const std::vector<std::string>& dots = {}) {
        const std::string adapter = scratch_.file("host.adapter");
        EXPECT_EQ(run("MODE13", {"init"}, adapter).status, 0);
        for (const std::string& dot : dots) EXPECT_EQ(run("DOT_PLOT", {dot}, adapter).status, 0);
        return read_file(adapter);
    }

  private:
    TempDir scratch_;
    std::string drive_c_ = scratch_.file("c");
};

TEST_F(DosCompanions, ReportBadArgumentsAndStartEveryPictureAfresh) {
    // DACINDEX leaves the DAC's read index at entry 77, one component in:
    // VGASAVE must select entry 0 itself or save the palette rotated.
    ASSERT_TRUE(
        run_batch("MODE13.EXE\r\n"
                  "DOT_PLOT.EXE 5,5,5\r\n"
                  "HUEMIXER.EXE 0,63,63,63\r\n"
                  "VGASAVE.EXE PIC.BIN\r\n"
                  "MODE13.EXE 3\r\n"
                  "MODE13.EXE\r\n"
                  "DACINDEX.EXE\r\n"
                  "VGASAVE.EXE PIC.BIN\r\n"
                  "MODE13.EXE 13 >M.TXT\r\n" +
                  record_status("MODE13") + "VGASAVE.EXE >V.TXT\r\n" + record_status("VGASAVE") +
                  "VGASAVE.EXE NODIR\\X.BIN >W.TXT\r\n" + record_status("VGASAVE")));

    EXPECT_EQ(statuses(), "MODE13 1\r\nVGASAVE 1\r\nVGASAVE 2\r\n");
    for (const char* message : {"M.TXT", "V.TXT", "W.TXT"})
        EXPECT_GT(text_of(on_c(message)).size(), 0u) << message << " holds no message";
    EXPECT_FALSE(std::filesystem::exists(on_c("NODIR")));

    // The second save replaced the first, and the new mode set had cleared
    // the pixel and reloaded the palette.
    EXPECT_EQ(adapter_difference(read_file(on_c("PIC.BIN")), host_state()), "")
        << "(a palette rotated by 77 entries means VGASAVE read the DAC from where the read index was left)";
}

// The files in `dir`, directories with a "/" behind.
std::set<std::string> entries_of(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string() + (entry.is_directory() ? "/" : ""));
    return names;
}

// A save that cannot be written whole leaves no file, and an earlier
// picture of that name as it was: here every file stops growing at 40 000
// bytes, so the write of the second half of display memory comes back
// short.
TEST_F(DosCompanions, VgasaveLeavesNoPartialFileWhenTheDiskIsFull) {
    const std::vector<uint8_t> earlier = random_adapter(4);
    write_file(on_c("OLD.M13"), earlier);
    ASSERT_TRUE(
        run_batch("MODE13.EXE\r\n"
                  "VGASAVE.EXE NEW.M13 >NEW.TXT\r\n" +
                      record_status("NEW") + "VGASAVE.EXE OLD.M13 >OLD.TXT\r\n" + record_status("OLD"),
                  40000));
    EXPECT_EQ(statuses(), "NEW 3\r\nOLD 3\r\n");
    for (const char* message : {"NEW.TXT", "OLD.TXT"})
        EXPECT_TRUE(is_one_line(text_of(on_c(message)))) << message << ": " << text_of(on_c(message));
    EXPECT_FALSE(std::filesystem::exists(on_c("NEW.M13"))) << "a partial file was left behind";
    EXPECT_TRUE(read_file(on_c("OLD.M13")) == earlier) << "the earlier picture was lost";
    for (const std::string& name : entries_of(on_c("")))
        EXPECT_TRUE(name == "OLD.M13" || name.ends_with(".EXE") || name.ends_with(".TXT") || name == "RUN.BAT")
            << name << " was left behind";
}

// FILE may name another directory, by a path or a drive; the picture lands
// there, and nothing else does.
TEST_F(DosCompanions, VgasaveSavesWhereTheNameSays) {
    ASSERT_TRUE(
        run_batch("MODE13.EXE\r\n"
                  "DOT_PLOT.EXE 1,2,3\r\n"
                  "MD SUB\r\n"
                  "VGASAVE.EXE SUB\\ONE.M13\r\n"
                  "CD SUB\r\n"
                  "\\VGASAVE.EXE C:TWO.M13\r\n"
                  "\\VGASAVE.EXE ..\\THREE.M13\r\n"
                  "\\VGASAVE.EXE FOUR.M13\r\n"
                  "CD \\\r\n"
                  "VGASAVE.EXE C:\\SUB\\FOUR.M13\r\n"));
    const std::vector<uint8_t> picture = host_state({"1,2,3"});
    EXPECT_EQ(entries_of(on_c("SUB")), (std::set<std::string>{"ONE.M13", "TWO.M13", "FOUR.M13"}));
    for (const char* saved : {"SUB/ONE.M13", "SUB/TWO.M13", "THREE.M13", "SUB/FOUR.M13"}) {
        SCOPED_TRACE(saved);
        EXPECT_EQ(adapter_difference(read_file(on_c(saved)), picture), "");
    }
    for (const std::string& name : entries_of(on_c("")))
        EXPECT_TRUE(name == "THREE.M13" || name == "SUB/" || name.ends_with(".EXE") || name == "DONE.TXT" ||
                    name == "RUN.BAT")
            << name << " was left behind";
}

// Random display memory (all 64 KiB) and a random palette, loaded with the
// DAC's write index moved away from entry 0 before, then read back.
TEST_F(DosCompanions, VgaloadPutsTheWholeFileOnTheScreen) {
    const std::vector<uint8_t> picture = random_adapter(1);
    write_file(on_c("PIC.M13"), picture);
    ASSERT_TRUE(
        run_batch("MODE13.EXE\r\n"
                  "DACINDEX.EXE\r\n"
                  "VGALOAD.EXE PIC.M13 >LOAD.TXT\r\n" +
                  record_status("VGALOAD") + "VGAPEEK.EXE PEEK.BIN\r\n" + record_status("VGAPEEK") +
                  "DACINDEX.EXE\r\n"
                  "VGASAVE.EXE SAVE.M13\r\n"));
    EXPECT_EQ(statuses(), "VGALOAD 0\r\nVGAPEEK 0\r\n");
    EXPECT_EQ(text_of(on_c("LOAD.TXT")), "");
    EXPECT_EQ(adapter_difference(read_file(on_c("PEEK.BIN")), picture), "") << "the screen is not the file";
    EXPECT_TRUE(read_file(on_c("SAVE.M13")) == picture)
        << "VGASAVE after VGALOAD: " << adapter_difference(read_file(on_c("SAVE.M13")), picture);
}

struct BadFile {
    const char* name;  // 8.3, on drive C:
    int status;
    std::vector<uint8_t> (*make)(std::vector<uint8_t> adapter);  // nullptr: no such file
};

std::vector<uint8_t> cut(std::vector<uint8_t> a, size_t size) {
    a.resize(size);
    return a;
}
std::vector<uint8_t> with_byte(std::vector<uint8_t> a, size_t at, uint8_t value) {
    a[at] = value;
    return a;
}

// Every bad file is made from another random picture than the one on the
// screen, so that any part of it that reached the screen would show.
const BadFile kBadFiles[] = {
    {"SHORT.M13", 3, [](std::vector<uint8_t> a) { return cut(a, a.size() - 1); }},
    {"HALF.M13", 3, [](std::vector<uint8_t> a) { return cut(a, 40000); }},
    {"EMPTY.M13", 3, [](std::vector<uint8_t>) { return std::vector<uint8_t>{}; }},
    {"LONG.M13", 3,
     [](std::vector<uint8_t> a) {
         a.push_back(0);
         return a;
     }},
    {"MAGIC.M13", 3, [](std::vector<uint8_t> a) { return with_byte(a, 0, 'm'); }},
    {"VERSION.M13", 3, [](std::vector<uint8_t> a) { return with_byte(a, 8, 2); }},
    {"RESERVED.M13", 3, [](std::vector<uint8_t> a) { return with_byte(a, 15, 1); }},
    {"MISSING.M13", 2, nullptr},
};

TEST_F(DosCompanions, VgaloadLeavesTheScreenAsItWasWhenTheFileIsBad) {
    const std::vector<uint8_t> picture = random_adapter(2), other = random_adapter(3);
    write_file(on_c("PIC.M13"), picture);
    std::string batch = "MODE13.EXE\r\nVGALOAD.EXE PIC.M13\r\n" + record_status("PIC");
    std::string expected = "PIC 0\r\n";
    for (size_t i = 0; i < std::size(kBadFiles); ++i) {
        const BadFile& bad = kBadFiles[i];
        if (bad.make) write_file(on_c(bad.name), bad.make(other));
        const std::string n = std::to_string(i);
        batch += std::string("VGALOAD.EXE ") + bad.name + " >E" + n + ".TXT\r\n" + record_status(n) + "VGAPEEK.EXE P" +
                 n + ".BIN\r\n";
        expected += n + " " + std::to_string(bad.status) + "\r\n";
    }
    batch += "VGALOAD.EXE >NONAME.TXT\r\n" + record_status("NONAME");
    expected += "NONAME 1\r\n";
    ASSERT_TRUE(run_batch(batch));

    EXPECT_EQ(statuses(), expected);
    EXPECT_TRUE(is_one_line(text_of(on_c("NONAME.TXT")))) << text_of(on_c("NONAME.TXT"));
    for (size_t i = 0; i < std::size(kBadFiles); ++i) {
        SCOPED_TRACE(kBadFiles[i].name);
        const std::string n = std::to_string(i);
        const std::string message = text_of(on_c("E" + n + ".TXT"));
        EXPECT_TRUE(is_one_line(message) && message.rfind("VGALOAD: ", 0) == 0) << message;
        EXPECT_EQ(adapter_difference(read_file(on_c("P" + n + ".BIN")), picture), "") << "the screen changed";
    }
}

}  // namespace
