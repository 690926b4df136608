// MODE13 run: a DOS batch file of the kit's calls, run on the host in one
// process as DOS runs it, with one adapter for all its calls.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "encoding/cp437.hpp"
#include "mode13/batch/files.hpp"
#include "mode13/batch/interpreter.hpp"
#include "mode13/batch/run_verb.hpp"
#include "mode13/picture/enlargement.hpp"
#include "mode13/verb/libexec.hpp"
#include "mode13/verb/options.hpp"
#include "mode13/verb/verbs.hpp"
#include "platform/calls.hpp"
#include "tools/tool_list.hpp"

namespace mode13 {

namespace {

// The run's own options, then from kFirstRecordOption the recording's.
constexpr OptionRow kOptions[] = {
    adapter_option("draw into this adapter file instead of the tools' one"),
    {"no-console", OptionKind::Flag, nullptr, 0, 0, "leave console text out of the picture (standard\noutput only)"},
    {"strict", OptionKind::Flag, nullptr, 0, 0,
     "refuse, before drawing, every line that DOSBox would\nanswer with an error, and every FOR"},
    {"record", OptionKind::Text, "FILE", 0, 0, "the animation to write (.gif, .png or .apng)", InUsage::Required},
    {"every", OptionKind::Number, "N", 1, kMostEvery, "keep one frame in N changes, and the last (1 to 100000)"},
    {"delay", OptionKind::Number, "MS", kShortestFrame, kLongestFrame,
     "each frame's time, 10 to 60000 ms (20); GIF counts\nin 10 ms, rounded so that the times add up"},
    {"hold", OptionKind::Number, "MS", kShortestFrame, kLongestFrame, "the last frame's time, 10 to 60000 ms (2000)"},
    {"scale", OptionKind::Number, "N", 1, picture::kMostScale, "enlarge every pixel to N x N (1 to 16)"},
    {"aspect", OptionKind::Flag, nullptr, 0, 0,
     "4:3 as a monitor showed it: every pixel 5 wide and\n6 tall (5N x 6N with --scale N)"},
};
// Rows 0 to 2 are adapter, no-console and strict, so the recording's rows begin at index 3. A row
// added to the run's own options has to raise this number with it.
constexpr size_t kFirstRecordOption = 3;
// Stops the build when a row is put in or taken out ahead of "record" and the index is left as it
// was. Otherwise the two spans below would split the table at the wrong row and the help would
// list an option under the wrong heading.
static_assert(std::string_view(kOptions[kFirstRecordOption].name) == "record");
// The two spans serve the help only. Parsing in run_batch takes the whole of kOptions, so a row is
// accepted whichever half it stands in.
constexpr std::span<const OptionRow> kRunOptions = std::span(kOptions).first(kFirstRecordOption);
constexpr std::span<const OptionRow> kRecordOptions = std::span(kOptions).subspan(kFirstRecordOption);

// The list of programs is pasted in by the preprocessor, so MODE13_TOOL_NAMES has to stay a string
// literal for the pieces to join. The bounds in the last paragraph are plain text; the assertions
// further down tie them to the constants the interpreter uses.
constexpr const char* kAbout =
    "Runs a DOS batch file of calls of the kit's programs on the host, in one\n"
    "process, as DOS runs it in DOSBox: each call gets the command tail DOS\n"
    "would hand it, its texts go to standard output or to the line's\n"
    "redirection, its status sets ERRORLEVEL, and MODE13 run ends with the\n"
    "ERRORLEVEL that the batch file leaves. A call that ends with an\n"
    "ERRORLEVEL above 0, its text not redirected, also gets one line on\n"
    "standard error: FILE:LINE: RULEPLOT ended with ERRORLEVEL 6.\n"
    "\n"
    "The console is part of the picture, as on DOS: after a MODE13 line, all\n"
    "text that is not redirected (ECHO, a failing call's usage screen and\n"
    "message, PAUSE's prompt, the lines and prompt that ECHO ON shows) is\n"
    "drawn into the adapter as the video BIOS draws it in mode 13h (8x8\n"
    "glyphs in colour 15 on 0, 40 columns by 25 rows, the picture scrolled up\n"
    "8 rows past the last one; ANSI escape sequences act as in DOSBox's\n"
    "console), and still copied to standard output. Text before the first\n"
    "MODE13 line and after MODE13 3 goes to standard output only. CLS sets\n"
    "text mode as DOSBox does: display memory cleared, DAC entries 0-63\n"
    "loaded with text mode's colours. One difference is left: a sequence of\n"
    "more than ten parameters, whose rest DOSBox 0.74 stores past its ten\n"
    "places (what it then does depends on its memory), has its rest taken\n"
    "into the tenth here.\n"
    "\n"
    "The batch file and every file it CALLs are read and checked before the\n"
    "first line runs: a line that MODE13 run cannot do (DIR, TYPE, COPY,\n"
    "DEL and the other commands of a shell, another program, < and |, a\n"
    "bound passed) is reported as MODE13 run: FILE:LINE: and the run ends\n"
    "with status 2, having drawn nothing. A command computed from %1 or a\n"
    "variable, and a batch file that the run writes, changes or CALLs\n"
    "before it exists, are checked when reached.\n"
    "\n"
    "A line that DOSBox answers with an error message and then goes on from\n"
    "(a misspelt program: \"Illegal command: DOT_PLTO.\"; IF %1==X with no\n"
    "%1: \"The syntax of the command is incorrect.\"; IF ERRORLEVEL 7x, GOTO\n"
    "to a missing label, SET NAME of an unset one) shows that message as\n"
    "DOSBox does, drawn like any text, gets a FILE:LINE: line on standard\n"
    "error saying what is wrong (with \"did you mean DOT_PLOT?\" where a\n"
    "program was misspelt), and the run goes on. That is the default. With\n"
    "--strict, such lines, as far as they can be told before the run, and\n"
    "every FOR are refused before anything is drawn: what passes runs alike\n"
    "in DOSBox 0.74.\n"
    "\n"
    "What it runs: @, ECHO ON and OFF (with ECHO ON, each line is shown\n"
    "behind the prompt C:\\> as DOS shows it), ECHO text, ECHO., REM, :: and\n"
    "labels, GOTO, IF [NOT] ERRORLEVEL n, IF [NOT] s1==s2, IF [NOT] EXIST\n"
    "file, FOR %%V IN (set) DO command, CALL, SHIFT, %0-%9, %%, SET\n"
    "NAME=value and %NAME%, PAUSE (waits for a key only on a terminal), CLS,\n"
    "> FILE, >> FILE and > NUL; and the programs\n" MODE13_TOOL_NAMES
    ",\n"
    "MODE13 (the adapter's initial state; MODE13 3 leaves the picture as it\n"
    "is, as the adapter is the picture kept, where DOSBox clears display\n"
    "memory as CLS does), VGASAVE FILE and VGALOAD FILE, with or without\n"
    ".EXE and C:, C:\\ or \\ in front, in any case. The batch file is read\n"
    "as code page 437; its texts reach standard output as UTF-8, and a file\n"
    "of drive C: (> and >>) as the code page 437 bytes DOS writes there.\n"
    "What comes from the batch file, its arguments or a file's name reaches\n"
    "standard output and every message with its control characters shown as\n"
    "\\xHH (ESC as \\x1b), so that none acts on the terminal.\n"
    "\n"
    "As in DOSBox: a CALLed file runs what it holds when it is reached, and\n"
    "lines added to the running file run; GOTO to a missing label says\n"
    "\"GOTO: Label X not found.\" and ends that batch file (its caller goes\n"
    "on), and GOTO alone says \"No label supplied to GOTO command.\"; CALL\n"
    "of a missing file says \"Illegal command: X.\"; labels match\n"
    "in all their letters; a label with blanks in front is found by GOTO\n"
    "but is an illegal command when a line runs into it; SHIFT past the\n"
    "last argument empties %0 too; ECHO ON or OFF in a CALLed file lasts\n"
    "until it returns; batch arguments are split at blanks only; SET alone\n"
    "lists the variables in the order they were set, SET NAME shows one,\n"
    "and ECHO /? shows ECHO's help. FOR, which DOSBox 0.74's shell lacks\n"
    "(\"Illegal command: FOR.\" there), runs as in MS-DOS; the first FOR of\n"
    "a run says so on standard error.\n"
    "\n"
    "Files: the current directory is drive C:, and C:\\ for the whole run.\n"
    "C: and a leading \\ mean its top, .. stops there, each part of a name\n"
    "is cut to 8.3 as DOS cuts it and found whatever the case of its\n"
    "letters, new files get their names in capitals, and IF EXIST and FOR\n"
    "match wildcards as DOS does (A*B.TXT is A*.TXT, *.* also matches names\n"
    "without a dot, *. only those). A file with a long name is found only\n"
    "by the short name DOSBox shows for it, in the order the folder lists\n"
    "them (picture.data and picture-two.data are PICTUR~1.DAT and\n"
    "PICTUR~2.DAT), never by its name cut to 8.3 (VGASAVE PICTURE.DAT makes\n"
    "a new file); it is read by that name but never written, where DOSBox\n"
    "writes through: a redirection to it ends the run, VGASAVE onto it ends\n"
    "with ERRORLEVEL 2. No name reaches a file outside the drive: a symbolic\n"
    "link is followed as if the drive's top were /, and a running batch\n"
    "file that a link or a device took the place of ends the run.\n"
    "CON, NUL, PRN, AUX, LPT1-LPT3 and COM1-COM4 (any extension, any case,\n"
    "in any folder) are devices: CON is the console, the others take what\n"
    "is written and hold nothing. Here MS-DOS is followed, not DOSBox,\n"
    "which makes files of AUX, COM1-COM4 and LPT2-LPT3. VGASAVE writes\n"
    "only into a file; a redirection into a FIFO that no one reads ends the\n"
    "run at once. A redirection writes every name DOSBox writes (A+B.TXT,\n"
    ".TXT, A&B.TXT); to a name with ; = [ , or quotes the text goes to the\n"
    "screen, as in DOSBox; a name with * or ? is refused.\n"
    "\n"
    "Bounds, past which the run ends with status 2 and FILE:LINE:: 4094\n"
    "characters a line and 2046 bytes an ECHO (DOSBox's); 1083 bytes for\n"
    "all variables (DOSBox's; a SET that does not fit says \"Not enough\n"
    "environment space left.\" and changes nothing); 8 MiB a batch file,\n"
    "and 6 MiB to hold it taken apart (a 100 000-call picture takes 5);\n"
    "IF and FOR 16 deep in a line; CALLs 100 deep; 1000 batch files (or\n"
    "changed versions of one) read. A batch file may still run for ever, as\n"
    "in DOSBox (:A and GOTO A): signals take effect between lines (in a FOR,\n"
    "between its commands), with the picture whole, so Ctrl-C or SIGTERM\n"
    "ends it.\n";

constexpr const char* kRecording =
    "Recording: --record FILE writes the run as it draws, an animated GIF for\n"
    "FILE.gif, an animated PNG for FILE.png or FILE.apng: one frame after each\n"
    "call or text that changes what the screen shows (a DAC change included,\n"
    "so colour cycling plays), each exactly the picture MODE13 png would make\n"
    "of the adapter then. The finished picture is in the adapter as ever.\n"
    "FILE is replaced whole once the run ends; a run that ends early, by a\n"
    "signal or a fault, writes no FILE.\n";

// The width follows from mode 13h's 320 pixels: with --aspect each becomes 5N wide, so scale 10
// gives 320 x 50 = 16000, which fits, and scale 11 gives 17600, which does not. Without --aspect
// even scale 16 stays at 5120. No assertion here ties these two numbers to the recorder's own
// bounds.
constexpr const char* kRecordingBounds =
    "Frames are at most 16384 pixels wide (--scale 10 with --aspect) and the\n"
    "file at most 1 GiB: a larger recording ends the run there, writing\n"
    "nothing.\n";

// The exception for a closing --adapter is carried out by run_batch, and the conversion by
// in_code_page_437; a change to either belongs in this text too.
constexpr const char* kArguments =
    "Everything after FILE.BAT goes to the batch file as %1 and on, but for\n"
    "--adapter ADAPTER at the very end, which is taken as the option. The\n"
    "arguments are read as UTF-8 and handed over in code page 437, as the\n"
    "batch file is: a character that code page 437 lacks becomes ?, bytes\n"
    "that are not UTF-8 stay as they are (the playground does the same).\n";

// The bounds the help names.
static_assert(batch::kLongestLine == 4094 && batch::kLongestEcho == 2046 && batch::kEnvironmentSpace == 1083);
// A shift binds tighter than ==, so these compare with 8 << 20 = 8388608 bytes and 6 << 20 =
// 6291456 bytes, the 8 MiB and 6 MiB of the help. A bound changed in the interpreter fails the
// build here until the help's text is brought into line.
static_assert(batch::kLongestFile == 8 << 20 && batch::kMostHeld == 6 << 20 && batch::kDeepestIf == 16 &&
              batch::kDeepestCall == 100 && batch::kMostFiles == 1000);

// The second usage line starts with seven spaces, the width of "usage: ", so that both commands
// line up. Each text constant ends in its own newline; the newlines added here make the blank
// lines between sections, and the recording's text, options and bounds follow each other without
// one.
std::string help() {
    return usage_line("usage: ", "run", kRunOptions, "", "FILE.BAT [ARGUMENTS...]") +
           usage_line("       ", "run", kRecordOptions, "", "[OPTIONS] FILE.BAT [ARGUMENTS...]") + "\n" + kAbout +
           "\n" + option_list(kRunOptions) + "\n" + kRecording + option_list(kRecordOptions) + kRecordingBounds + "\n" +
           kArguments;
}

// An argument as the batch file gets it: its UTF-8 characters in code page
// 437, as the page takes them (a character that code page 437 lacks is
// "?"); bytes that are not UTF-8 stay as they are.
std::string in_code_page_437(std::string_view utf8) {
    std::string out;
    // The header has no step: each pass moves i itself, by the length of a whole character or by
    // one byte where there is none.
    for (size_t i = 0; i < utf8.size();) {
        // A read past the end gives 0, which is no continuation byte, so a character cut off at
        // the end of the argument fails the test below without a length check of its own. The cast
        // matters because char may be signed: 0xC3 would be negative and pass as ASCII.
        const auto unit = [&](size_t k) { return k < utf8.size() ? static_cast<uint8_t>(utf8[k]) : uint8_t{0}; };
        const uint8_t lead = unit(i);
        // The high bits of the first byte give the length: 0xE2 & 0xF0 is 0xE0, so three bytes. A
        // continuation byte with no lead (0x80 to 0xBF) and 0xF8 or above match no pattern and get
        // 0, "not a character".
        const size_t length = lead < 0x80             ? 1
                              : (lead & 0xE0) == 0xC0 ? 2
                              : (lead & 0xF0) == 0xE0 ? 3
                              : (lead & 0xF8) == 0xF0 ? 4
                                                      : 0;
        // The shifted mask drops the length bits: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four. For C3 A9 (é), 0xC3 & 0x1F is 3, and the loop makes it 3 << 6 | 0x29 = 0xE9.
        uint32_t point = length == 1 ? lead : length == 0 ? 0 : lead & (0x7F >> length);
        bool whole = length > 0;
        // Stops at the first byte that is not of the form 10xxxxxx; the value gathered so far is
        // then not used.
        for (size_t k = 1; whole && k < length; ++k) {
            whole = (unit(i + k) & 0xC0) == 0x80;
            point = point << 6 | (unit(i + k) & 0x3F);
        }
        // Overlong forms and surrogates are not characters either.
        constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        // kLeast is indexed by length, 0 to 4, and holds the smallest value that needs so many
        // bytes. C0 AF decodes to 0x2F, below the 0x80 of two bytes, so it is refused and both
        // bytes stay as they are.
        whole = whole && point >= kLeast[length] && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
        if (!whole) {
            // Only one byte is passed over, not the length the lead promised, so a good character
            // right behind a broken one is still converted: in E2 41 the E2 is kept and the A is
            // read afresh.
            out += utf8[i++];
            continue;
        }
        // One character becomes one byte, so the result is never longer than the argument.
        out += static_cast<char>(cp437::byte_or_question_mark(point));
        i += length;
    }
    return out;
}

}  // namespace

// With no recorder, a run with --record leaves run_batch at the hand-over to the helper, before
// the first use of the recording pointer.
int run_verb(int count, char** arguments) { return run_batch(count, arguments, nullptr); }

// Works in three stages: read the options, check the recording request and the batch files, then
// open the adapter and run. What can be refused from the command line or the check is refused
// before the adapter is opened, so such a run leaves the picture as it was. The result is the
// status of the step that failed or, after a complete run, the batch file's ERRORLEVEL.
int run_batch(int count, char** arguments, Recording* recording) {
    constexpr const char* verb = "run";
    const char* chosen = nullptr;
    bool no_console = false, strict = false;
    RecordRequest record;
    // Kept untouched beside the request, so that the check below can see which recording options
    // were changed.
    const RecordRequest defaults;
    Options options(verb, kOptions, help);
    // The variables stand in the order of kOptions' rows, adapter first and aspect last. No names
    // are given here, so a new row needs its variable at the same place.
    options.bind(chosen, no_console, strict, record.file, record.every, record.delay, record.hold, record.scale,
                 record.aspect);
    std::vector<char*> operands;
    // PassedOn leaves what follows the batch file's name among the operands, so a batch file can
    // take arguments that look like options of the run. Any status but kRead is returned as it is.
    if (const int status = options.read(count, arguments, 1, operands, Options::Rest::PassedOn);
        status != Options::kRead)
        return status;
    // The values are compared, not whether an option was given: --delay 20 equals the default and
    // passes without --record, --delay 30 is refused.
    if (!record.file && (record.every != defaults.every || record.delay != defaults.delay ||
                         record.hold != defaults.hold || record.scale != defaults.scale || record.aspect))
        return bad_arguments(verb, "--every, --delay, --hold, --scale and --aspect go with --record FILE");
    // The helper gets the command line as it came, before an operand is taken off. Past this line
    // a record.file means that recording is not nullptr, which the check, start and finish calls
    // below rely on.
    if (record.file && !recording) return record_in_helper(count, arguments);
    // Has to come before last is worked out: with no operands, size() - 1 would wrap round to the
    // largest size_t.
    if (operands.empty()) return bad_arguments(verb, "no batch file given");
    // --adapter may also close the line, behind the batch file's arguments:
    // taken as one of them, it would leave the calls drawing into another
    // adapter without a word.
    const size_t last = operands.size() - 1;
    const char* trailing = nullptr;
    const OptionRow& adapter = kOptions[0];
    // At least three operands are asked for, so that operands[0] stays the batch file: in A.BAT
    // --adapter X last is 2, and the cut leaves A.BAT alone. The second form, option and value in
    // one argument, needs only two.
    if (last >= 2 && is_option(operands[last - 1], adapter)) {
        trailing = operands[last];
        operands.resize(last - 1);
    } else if (last >= 1 && joined_value(operands[last], adapter)) {
        trailing = joined_value(operands[last], adapter);
        operands.resize(last);
    }
    // Refused even if both name the same file; neither place takes precedence over the other.
    if (trailing && chosen) return bad_arguments(verb, "--adapter given twice");
    if (trailing) chosen = trailing;
    // Tested once the two places are merged, so an empty name is caught wherever it was given.
    if (chosen && *chosen == '\0') return bad_arguments(verb, "--adapter needs a file name");
    const std::string file = batch::batch_file_named(operands[0]);
    std::vector<std::string> batch_arguments;
    // Starts behind the batch file's name and runs after the closing --adapter was cut off, so the
    // batch file never sees that option among its arguments.
    for (auto argument = operands.begin() + 1; argument != operands.end(); ++argument)
        batch_arguments.push_back(in_code_page_437(*argument));

    if (record.file)
        if (const int status = recording->check(record); status != kDone) return status;

    batch::Interpreter interpreter;
    // The interpreter's switches are set before check(), as strict already counts there: a line
    // DOSBox would answer with an error fails the check only under strict, and is otherwise left
    // for the run to answer.
    interpreter.draw_console(!no_console);
    interpreter.strict(strict);
    // The check goes through the same steps as a run but calls no program and opens no
    // redirection, so a batch file refused here has drawn and written nothing.
    if (!interpreter.check(file, batch_arguments, in_code_page_437(operands[0]))) {
        // The problem may quote the batch file's text, where % is common, so it is passed as an
        // argument and never as the format.
        report(verb, "%s", interpreter.problem().c_str());
        return kBadArguments;
    }

    // The one adapter of all the calls, opened as every writer opens it.
    // Held once for the whole run: one that arrives takes effect between
    // calls, with the picture whole.
    adapter::hold_signals_for_the_run();
    // Static, so that it lasts as long as the process and not just this call: the platform layer,
    // the recording and the interpreter are all handed it below.
    static adapter::Drawing drawing;
    if (const kit::Result opened = adapter::open_for_drawing("MODE13 run", chosen, drawing); !opened)
        return adapter_unusable(verb, drawing.path, opened);
    // Comes after the opening has succeeded and before the first line runs, as the program calls
    // draw into this adapter.
    platform::use_adapter(drawing);
    signal(SIGPIPE, SIG_IGN);  // a closed output loses ECHO's text, not the run
    // Stays nullptr in a run without --record, and start() may leave it so; the interpreter tests
    // it before telling it of a change.
    batch::PictureObserver* observer = nullptr;
    if (record.file)
        if (const int status = recording->start(drawing, observer); status != kDone) return status;
    // The outcome is kept rather than tested at once, because the check for a shortened adapter
    // file has to follow a failed run as well as a complete one.
    const bool ran = interpreter.run(drawing, observer);
    adapter::end_if_cut_short(drawing);  // what was drawn past a new end is lost
    // Also reached when the observer gives up, as the interpreter then takes over its problem as
    // its own. Returning here passes over finish(), so a run that broke off writes no recording.
    if (!ran) {
        report(verb, "%s", interpreter.problem().c_str());
        return kBadArguments;
    }
    if (record.file) {
        // Depends on the run being complete, not on its ERRORLEVEL: a batch file that ends with
        // ERRORLEVEL 6 still gets its recording.
        const int status = recording->finish();
        // A signal that came while the file was written ends the run now,
        // the file whole.
        adapter::deliver_held_signal();
        // A recording that could not be finished outranks the ERRORLEVEL, which would otherwise
        // hide that the file is missing.
        if (status != kDone) return status;
    }
    return interpreter.errorlevel();
}

}  // namespace mode13
