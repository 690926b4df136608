/*
 * Runs a list of program calls twice, once as a generated batch file inside a headless DOSBox and
 * once as host processes, and compares status, output and adapter image after each call.
 * run_on_dos writes the calls into RUN.BAT, hands it to run_batch_in_dosbox and rebuilds the
 * results from the files the batch leaves on drive C:. run_on_host passes one adapter file through
 * all its runs, so state carries over between calls there as it does within the single DOSBox
 * session. Host output is turned into code page 437 first, so that both sides are compared as the
 * same bytes.
 */
#include "tests/support/dosbox.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "encoding/cp437.hpp"
#include "platform/host/adapter.hpp"
#include "platform/platform.hpp"
#include "tests/support/child.hpp"
#include "tests/support/process.hpp"
#include "tests/support/tools.hpp"

namespace test_support {

namespace {

// A hung program never ends DOSBox by itself.
constexpr int kDosboxTimeoutSeconds = 120;

// The test helpers that DOSBox runs besides the kit's programs (tests/dos_helpers/).
constexpr const char* kDosHelpers[] = {"VGAPEEK", "DACINDEX", "GLYPHS", "KEYPUSH", "TAILECHO"};

// Characters that a batch line would not hand over unchanged.
constexpr const char* kBatchSpecial = "<>|%\"\r\n";

void write_text_file(const std::string& path, const std::string& text) {
    write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string read_text_file(const std::string& path) {
    const std::vector<uint8_t> bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// A stat that fails for whatever reason, not just a missing file, counts as absent.
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string dosbox_config(const std::string& drive_c, const std::string& batch) {
    // CALL brings control back to the autoexec section when the batch file ends; without it the
    // EXIT after it would not be reached and DOSBox would stay open until the timeout. The drive
    // path is quoted because it may hold blanks.
    return "[sdl]\noutput=surface\n"
           "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
           "[cpu]\ncore=normal\ncputype=386\ncycles=fixed 100000\n"
           "[mixer]\nnosound=true\n"
           "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
           "[sblaster]\nsbtype=none\n[gus]\ngus=false\n[midi]\nmpu401=none\n"
           "[serial]\nserial1=disabled\nserial2=disabled\n"
           "[dos]\nxms=false\nems=false\numb=false\n"
           "[autoexec]\nmount c \"" +
           drive_c + "\"\nc:\ncall " + batch + "\nexit\n";
}

// The batch line that runs `call` with its output going to `out_file`.
std::string call_line(const Call& call, const std::string& out_file) {
    // The tail brings its own leading blank, so none is added: MODE13 with the tail " init" and
    // O0.TXT gives "MODE13.EXE init >O0.TXT".
    return call.program + ".EXE" + call.tail + " >" + out_file;
}

// The host arguments whose joining (a blank before each) gives the tail.
std::vector<std::string> host_arguments(const std::string& tail) {
    std::vector<std::string> args;
    // An empty tail means no arguments at all, while a tail of a single blank would give one empty
    // argument.
    if (tail.empty()) return args;
    std::string current;
    // Each further blank ends an argument, even directly after another one, so that no blank is
    // lost: " a  b" gives "a", "" and "b", which joined with a blank before each is " a  b" again.
    for (char c : tail.substr(1)) {
        if (c == ' ') {
            args.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    args.push_back(current);
    return args;
}

bool tail_is_representable(const std::string& tail, std::string& why) {
    // Must come first, since the tests below look at the first and last character. `why` is set
    // only when the result is false.
    if (tail.empty()) return true;
    if (tail[0] != ' ')
        why = "does not begin with a blank";
    else if (tail.back() == ' ')
        why = "ends with a blank, which the batch line would drop";
    else if (tail.find_first_of(kBatchSpecial) != std::string::npos)
        why = "holds a character the batch line would interpret";
    else if (tail.size() > platform::kLongestTail)
        why = "is longer than a DOS command line";
    else
        return true;
    return false;
}

std::string describe(const Call& call) { return call.program + " \"" + call.tail + "\""; }

}  // namespace

std::string dos_dir() { return MODE13_DOS_DIR; }

std::string why_no_dos_build() { return dos_dir().empty() ? MODE13_DOS_MISSING : ""; }

std::string why_no_dosbox() {
    // The first obstacle found is the one reported, the missing DOS build before the missing host
    // programs.
    if (dos_dir().empty()) return why_no_dos_build();
    if (find_in_path("dosbox").empty()) return "dosbox is not installed (the Debian package dosbox)";
    if (find_in_path("timeout").empty()) return "timeout is not installed (the Debian package coreutils)";
    return "";
}

std::string dos_helper_dir() { return MODE13_DOS_HELPER_DIR; }

std::vector<std::string> dos_programs() {
    std::vector<std::string> names;
    for (const tools::Tool& tool : tools::kTools) names.push_back(tool.name);
    for (const char* companion : tools::kDosCompanions) names.push_back(companion);
    return names;
}

bool run_batch_in_dosbox(const std::string& drive_c, const std::string& batch, long file_size_limit) {
    // A missing DOSBox is a failure here, not a skip: the skipping has to happen in the test body,
    // before this is called.
    if (const std::string why = why_no_dosbox(); !why.empty()) {
        ADD_FAILURE() << why << "; a test that runs DOSBox begins with SKIP_WITHOUT_DOSBOX()";
        return false;
    }
    const std::string dosbox = find_in_path("dosbox"), timeout = find_in_path("timeout");
    // Copied afresh for every run, replacing files of the same name on the drive. A program that
    // is not in the build directory makes copy_file throw rather than return false.
    for (const std::string& program : dos_programs())
        std::filesystem::copy_file(dos_dir() + "/" + program + ".EXE", drive_c + "/" + program + ".EXE",
                                   std::filesystem::copy_options::overwrite_existing);
    for (const char* helper : kDosHelpers)
        std::filesystem::copy_file(dos_helper_dir() + "/" + helper + ".EXE", drive_c + "/" + helper + ".EXE",
                                   std::filesystem::copy_options::overwrite_existing);
    // DOSBox's own files (its settings, its home) stay beside drive C:.
    const std::string scratch = std::filesystem::path(drive_c).parent_path().string();
    // drive_c must be a subdirectory whose parent the caller owns, written without a trailing
    // slash: the parent of "/tmp/x/c" is "/tmp/x", but that of "/tmp/x/c/" is "/tmp/x/c", which
    // would put these files on drive C: itself.
    const std::string config = scratch + "/dosbox.conf", log = scratch + "/dosbox.log", home = scratch + "/home";
    std::filesystem::create_directories(home);
    write_text_file(config, dosbox_config(drive_c, batch));

    const std::string seconds = std::to_string(kDosboxTimeoutSeconds);
    // timeout sends TERM after the limit and, with -k 5, KILL five seconds later if DOSBox is
    // still there.
    std::vector<std::string> command{timeout, "-k", "5", seconds, dosbox, "-conf", config};
    // Ignored, SIGXFSZ stays ignored in DOSBox, whose writes beyond the limit
    // then return short instead of ending it.
    if (file_size_limit >= 0) command.insert(command.begin(), {"/bin/sh", "-c", "trap '' XFSZ; exec \"$@\"", "sh"});
    // command[0] is timeout, or /bin/sh when a size limit put the shell in front. In that case the
    // final "sh" of the prefix becomes $0, so "$@" starts at timeout and exec runs the same
    // command line as without a limit.
    ChildSetup setup{command[0], {command.begin() + 1, command.end()}, ""};
    setup.file_size_limit = file_size_limit;
    // The dummy drivers let SDL start without a display or sound device, and the separate HOME
    // keeps DOSBox from using the settings in the user's own.
    setup.env = {"HOME=" + home, "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    setup.env_drop = {"SDL_"};
    // Both streams go to one file, so the failure message below can quote them in the order they
    // were written.
    setup.out = Output::file(log);
    setup.err = Output::same_as_out();
    const int status = Child(setup).wait();
    if (status != 0) {
        // timeout itself exits with 124 when the limit ran out, and 137 is 128 + 9, the status
        // when KILL was needed.
        const bool timed_out = status == 124 || status == 137;
        ADD_FAILURE() << (timed_out ? "DOSBox did not finish within " + seconds + " s (a program hung?)"
                                    : "DOSBox failed with status " + std::to_string(status))
                      << "; its log:\n"
                      << read_text_file(log);
        return false;
    }
    return true;
}

// Each early return leaves `outcomes` empty, which expect_dos_matches_host recognises by its size.
// Call number i owns the files O<i>.TXT (output) and S<i>.BIN (adapter state), and its line in
// RC.TXT begins with i.
SessionResult run_on_dos(const std::vector<Call>& calls) {
    SessionResult result;
    TempDir scratch;
    const std::string drive_c = scratch.file("c");
    std::filesystem::create_directories(drive_c);

    // Statuses are told apart with ERRORLEVEL ranges. Every line appends
    // (">>"): a false IF would still truncate a file named with ">".
    std::string batch = "@ECHO OFF\r\nMODE13.EXE\r\nVGASAVE.EXE INIT.BIN\r\n";
    for (size_t i = 0; i < calls.size(); ++i) {
        std::string why;
        // Checked while the batch is being built, so an unusable tail fails the test before DOSBox
        // is started.
        if (!tail_is_representable(calls[i].tail, why)) {
            ADD_FAILURE() << "the tail of " << describe(calls[i]) << " " << why;
            return result;
        }
        const std::string n = std::to_string(i);
        batch += call_line(calls[i], "O" + n + ".TXT") + "\r\n";
        // IF ERRORLEVEL n holds for every status of n or more, so each line also excludes n + 1.
        // After call 0 ends with 3, only the line for 3 passes both conditions and appends "0 3".
        for (int status = 0; status < 9; ++status)
            batch += "IF ERRORLEVEL " + std::to_string(status) + " IF NOT ERRORLEVEL " + std::to_string(status + 1) +
                     " ECHO " + n + " " + std::to_string(status) + " >>RC.TXT\r\n";
        // Statuses of 9 and above are all recorded as 9.
        batch += "IF ERRORLEVEL 9 ECHO " + n + " 9 >>RC.TXT\r\n";
        // Has to follow the ERRORLEVEL lines, because VGASAVE's own exit status replaces the one
        // they test.
        batch += "VGASAVE.EXE S" + n + ".BIN\r\n";
    }
    // Written by the last line, so its presence shows that the batch was not cut short, which
    // DOSBox's exit status alone does not tell.
    batch += "ECHO DONE >DONE.TXT\r\n";
    write_text_file(drive_c + "/RUN.BAT", batch);
    if (!run_batch_in_dosbox(drive_c, "RUN.BAT")) return result;
    if (!exists(drive_c + "/DONE.TXT")) {
        ADD_FAILURE() << "the batch file did not run to its end";
        return result;
    }

    result.initial = read_file(drive_c + "/INIT.BIN");
    std::map<size_t, int> statuses;
    // Without calls no line wrote RC.TXT, and reading a file that does not exist throws.
    if (!calls.empty()) {
        std::istringstream lines(read_text_file(drive_c + "/RC.TXT"));
        size_t index;
        int status;
        while (lines >> index >> status) statuses[index] = status;
    }
    for (size_t i = 0; i < calls.size(); ++i) {
        Outcome outcome;
        const std::string n = std::to_string(i);
        // A call that left no line in RC.TXT gets -1, so it is not mistaken for one that succeeded
        // with 0.
        outcome.status = statuses.count(i) ? statuses[i] : -1;
        outcome.out = read_text_file(drive_c + "/O" + n + ".TXT");
        outcome.adapter = read_file(drive_c + "/S" + n + ".BIN");
        result.outcomes.push_back(std::move(outcome));
    }
    return result;
}

SessionResult run_on_host(const std::vector<Call>& calls) {
    SessionResult result;
    TempDir scratch;
    const std::string adapter_path = scratch.file("adapter");
    // Puts the host adapter into its starting state, the counterpart of the MODE13.EXE line at the
    // top of the batch.
    const RunResult init = run("MODE13", {"init"}, adapter_path);
    if (init.status != 0) {
        ADD_FAILURE() << "MODE13 init failed: " << init.err;
        return result;
    }
    result.initial = read_file(adapter_path);
    for (const Call& call : calls) {
        const RunResult r = run(call.program, host_arguments(call.tail), adapter_path);
        // Not fatal: the call is still recorded and the later ones still run. The DOS side has no
        // separate error stream to compare with, so host output there is reported here.
        EXPECT_EQ(r.err, "") << describe(call);
        // The adapter file is read before the next call changes it, which makes each outcome a
        // snapshot.
        result.outcomes.push_back({r.status, cp437_of(r.out), read_file(adapter_path)});
    }
    return result;
}

void expect_only_notes_of_a_run(const std::string& err) {
    static const std::regex kFailedCall(
        "[A-Za-z0-9_\\\\.]+\\.BAT:[0-9]+: ([A-Z_0-9]+ ended with ERRORLEVEL [1-9][0-9]*|illegal command .+|"
        "GOTO .+: no such label|CALL .+: no such batch file|IF .+|SET .+: no such variable|FOR runs as .+)");
    // Each line has to match as a whole, so "RUN.BAT:7: RULEPLOT ended with ERRORLEVEL 8" passes
    // but the same with ERRORLEVEL 0 does not. Empty input passes, an empty line fails.
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) EXPECT_TRUE(std::regex_match(line, kFailedCall)) << line;
}

std::string cp437_of(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const uint8_t lead = static_cast<uint8_t>(utf8[i]);
        // One to three bytes are enough for every character of code page 437. For C3 A9 the lead
        // gives two units and the bits 3, the next byte adds 29 hex, and the point is E9 hex; its
        // place in kUpperHalf, 2, makes the byte 82 hex.
        const size_t units = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
        uint32_t point = units == 1 ? lead : units == 2 ? lead & 0x1F : lead & 0x0F;
        // The bound on i + k keeps a sequence cut off at the end of the text from being read past
        // it.
        for (size_t k = 1; k < units && i + k < utf8.size(); ++k) point = point << 6 | (utf8[i + k] & 0x3F);
        i += units;
        if (point < 0x80) {
            out += static_cast<char>(point);
            continue;
        }
        char byte = '?';  // not in code page 437: the comparison fails on it
        for (unsigned k = 0; k < 128; ++k)
            if (cp437::kUpperHalf[k] == point) byte = static_cast<char>(0x80 + k);
        out += byte;
    }
    return out;
}

std::string adapter_difference(const std::vector<uint8_t>& dos, const std::vector<uint8_t>& host) {
    if (dos.size() != host.size())
        return "sizes differ: DOS " + std::to_string(dos.size()) + ", host " + std::to_string(host.size());
    size_t count = 0, first = 0;
    // count++ is reached only for bytes that differ, so `first` is set once, at the first
    // difference, while the count goes on.
    for (size_t i = 0; i < dos.size(); ++i)
        if (dos[i] != host[i] && count++ == 0) first = i;
    if (count == 0) return "";
    std::ostringstream account;
    // The tests that follow rely on the order header, display memory, DAC within the image. Seven
    // bytes into the DAC part is entry 7 / 3 = 2, component 7 % 3 = 1.
    account << count << " bytes differ, the first ";
    if (first < adapter::kWindowOffset)
        account << "in the header at " << first;
    else if (first < adapter::kDacOffset)
        account << "at display offset " << first - adapter::kWindowOffset;
    else
        account << "in DAC entry " << (first - adapter::kDacOffset) / 3 << " component "
                << (first - adapter::kDacOffset) % 3;
    account << " (DOS " << int{dos[first]} << ", host " << int{host[first]} << ")";
    return account.str();
}

std::vector<int> expect_dos_matches_host(const std::vector<Call>& calls) {
    const SessionResult dos = run_on_dos(calls);
    const SessionResult host = run_on_host(calls);
    std::vector<int> statuses;
    // Collected before any comparison, so the caller gets the host's statuses even when the DOS
    // side failed.
    for (const Outcome& h : host.outcomes) statuses.push_back(h.status);
    // The loop below indexes both lists by call number, so an incomplete session must stop here.
    if (dos.outcomes.size() != calls.size() || host.outcomes.size() != calls.size()) {
        ADD_FAILURE() << "no complete results to compare";
        return statuses;
    }
    EXPECT_EQ(adapter_difference(dos.initial, host.initial), "")
        << "the state after MODE13.EXE in DOSBox is not the host's MODE13 init";
    for (size_t i = 0; i < calls.size(); ++i) {
        // Adds the call's number and text to every failure raised in this pass of the loop.
        SCOPED_TRACE("call " + std::to_string(i) + ": " + describe(calls[i]));
        const Outcome& d = dos.outcomes[i];
        const Outcome& h = host.outcomes[i];
        EXPECT_EQ(d.status, h.status);
        // Compared as a plain condition so that a failure prints the sizes instead of the raw
        // bytes.
        EXPECT_TRUE(d.out == h.out) << "output differs: DOS " << d.out.size() << " bytes, host " << h.out.size()
                                    << " bytes";
        const std::string difference = adapter_difference(d.adapter, h.adapter);
        EXPECT_EQ(difference, "");
        // Every later state would repeat the difference.
        if (!difference.empty()) break;
    }
    return statuses;
}

}  // namespace test_support
