// MODE13 run: a DOS batch file of the kit's calls, run on the host in one
// process as DOS runs it, with one adapter for all its calls.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "mode13/batch/files.hpp"
#include "mode13/batch/interpreter.hpp"
#include "platform/host/calls.hpp"
#include "mode13/command/options.hpp"
#include "mode13/command/verbs.hpp"

namespace mode13 {

namespace {

constexpr const char* kHelp =
    "usage: MODE13 run [--adapter ADAPTER] [--no-console] FILE.BAT [ARGUMENTS...]\n"
    "\n"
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
    "loaded with text mode's colours.\n"
    "\n"
    "The batch file and every file it CALLs are read and checked before the\n"
    "first line runs: a line that MODE13 run cannot do is reported as\n"
    "MODE13 run: FILE:LINE: and the run ends with status 2, having drawn\n"
    "nothing. A command computed from %1 or a variable, and a batch file\n"
    "that the run writes, changes or CALLs before it exists, are checked\n"
    "when reached.\n"
    "\n"
    "What it runs: @, ECHO ON and OFF (with ECHO ON, each line is shown\n"
    "behind the prompt C:\\> as DOS shows it), ECHO text, ECHO., REM, :: and\n"
    "labels, GOTO, IF [NOT] ERRORLEVEL n, IF [NOT] s1==s2, IF [NOT] EXIST\n"
    "file, FOR %%V IN (set) DO command, CALL, SHIFT, %0-%9, %%, SET\n"
    "NAME=value and %NAME%, PAUSE (waits for a key only on a terminal), CLS,\n"
    "> FILE, >> FILE and > NUL; and the programs DOT_PLOT, RULEPLOT,\n"
    "RINGPLOT, ORBSHADE, HUEMIXER, MODE13 (the adapter's initial state;\n"
    "MODE13 3 leaves the picture as it is, as the adapter is the picture\n"
    "kept, where DOSBox clears display memory as CLS does), VGASAVE FILE\n"
    "and VGALOAD FILE, with or without .EXE, in any case. The batch file is\n"
    "read as code page 437 and its texts are written as UTF-8.\n"
    "\n"
    "As in DOSBox: a CALLed file runs what it holds when it is reached, and\n"
    "lines added to the running file run; GOTO to a missing label says\n"
    "\"GOTO: Label X not found.\" and ends that batch file (its caller goes\n"
    "on), and GOTO alone says \"No label supplied to GOTO command.\"; CALL\n"
    "of a missing file says \"Illegal command: X.\"; labels match\n"
    "in all their letters; a label with blanks in front is found by GOTO\n"
    "but is an illegal command when a line runs into it; SHIFT past the\n"
    "last argument empties %0 too; ECHO ON or OFF in a CALLed file lasts\n"
    "until it returns; batch arguments are split at blanks only. FOR, which\n"
    "DOSBox lacks, works as in MS-DOS.\n"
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
    "run at once.\n"
    "\n"
    "Bounds, past which the run ends with status 2 and FILE:LINE:: 4094\n"
    "characters a line and 2046 bytes an ECHO (DOSBox's); 1083 bytes for\n"
    "all variables (DOSBox's; a SET that does not fit says \"Not enough\n"
    "environment space left.\" and changes nothing); 8 MiB a batch file,\n"
    "and 6 MiB to hold it taken apart (a 100 000-call picture takes 5);\n"
    "IF and FOR 16 deep in a line; CALLs 100 deep; 1000 batch files (or\n"
    "changed versions of one) read.\n"
    "\n"
    "  --adapter ADAPTER  draw into this adapter file instead of the tools' one\n"
    "  --no-console       leave console text out of the picture (standard\n"
    "                     output only)\n"
    "\n"
    "Everything after FILE.BAT goes to the batch file as %1 and on, but for\n"
    "--adapter ADAPTER at the very end, which is taken as the option.\n";

// The bounds the help names.
static_assert(batch::kLongestLine == 4094 && batch::kLongestEcho == 2046 && batch::kEnvironmentSpace == 1083);
static_assert(batch::kLongestFile == 8 << 20 && batch::kMostHeld == 6 << 20 && batch::kDeepestIf == 16 && batch::kDeepestCall == 100 &&
              batch::kMostFiles == 1000);

}  // namespace

int run_verb(int count, char** arguments) {
    constexpr const char* verb = "run";
    const char* chosen = nullptr;
    bool no_console = false;
    Options options(verb, kHelp);
    options.text("adapter", chosen).flag("no-console", no_console);
    std::vector<char*> operands;
    if (const int status = options.read(count, arguments, 1, operands, Options::Rest::PassedOn); status != Options::kRead)
        return status;
    if (operands.empty()) return bad_arguments(verb, "no batch file given");
    // --adapter may also close the line, behind the batch file's arguments:
    // taken as one of them, it would leave the calls drawing into another
    // adapter without a word.
    const size_t last = operands.size() - 1;
    const char* trailing = nullptr;
    if (last >= 2 && strcmp(operands[last - 1], "--adapter") == 0) {
        trailing = operands[last];
        operands.resize(last - 1);
    } else if (last >= 1 && strncmp(operands[last], "--adapter=", 10) == 0) {
        trailing = operands[last] + 10;
        operands.resize(last);
    }
    if (trailing && chosen) return bad_arguments(verb, "--adapter given twice");
    if (trailing) chosen = trailing;
    if (chosen && *chosen == '\0') return bad_arguments(verb, "--adapter needs a file name");
    const std::string file = batch::batch_file_named(operands[0]);
    const std::vector<std::string> batch_arguments(operands.begin() + 1, operands.end());

    batch::Interpreter interpreter;
    interpreter.draw_console(!no_console);
    if (!interpreter.check(file, batch_arguments, operands[0])) {
        report(verb, "%s", interpreter.problem().c_str());
        return kBadArguments;
    }

    // The one adapter of all the calls, opened as every writer opens it.
    // Held once for the whole run: one that arrives takes effect between
    // calls, with the picture whole.
    adapter::hold_signals_for_the_run();
    static adapter::Drawing drawing;
    if (!adapter::open_for_drawing("MODE13 run", chosen, drawing)) return adapter_unusable(verb, drawing);
    platform::host::use_adapter(drawing);
    signal(SIGPIPE, SIG_IGN);  // a closed output loses ECHO's text, not the run
    if (!interpreter.run(drawing)) {
        report(verb, "%s", interpreter.problem().c_str());
        return kBadArguments;
    }
    return interpreter.errorlevel();
}

}  // namespace mode13
