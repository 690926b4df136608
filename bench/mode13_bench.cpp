// Measures the kit's calls side by side with a do-nothing static program
// and prints one table: call times and their ratio to the floor, page
// faults, ImageMagick's time for the same primitive, instruction counts per
// call and per plotted point, the DOS executable sizes, MODE13 init (which
// heads every picture), a 1000-call picture script against the same script
// calling the floor, and the same calls as a batch file that MODE13 run runs
// in one process.
//
//   mode13_bench BIN_DIR FLOOR_PROGRAM DOS_DIR [RUNS]
//
// Programs are started with posix_spawn (a vfork-style clone on glibc) and
// timed from just before the spawn to just after the wait.
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "clock_and_argv.hpp"

extern char** environ;

namespace {

struct Outcome {
    double ms;
    long minor_faults;
    int status;
};

// Runs argv[0] with standard input, output and error on /dev/null.
Outcome spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv = argv_of(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const double start = now_ms();
    pid_t pid;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        fprintf(stderr, "mode13_bench: cannot start %s: %s\n", argv[0], strerror(error));
        exit(1);
    }
    int wait_status = 0;
    rusage usage{};
    while (wait4(pid, &wait_status, 0, &usage) < 0 && errno == EINTR) {
    }
    const double end = now_ms();
    const int status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return {end - start, usage.ru_minflt, status};
}

Outcome spawn_checked(const std::vector<std::string>& args) {
    const Outcome o = spawn(args);
    if (o.status != 0) {
        fprintf(stderr, "mode13_bench: %s ended with status %d\n", args[0].c_str(), o.status);
        exit(1);
    }
    return o;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs `a` and `b` alternately, `runs` times each after a few warm-up
// rounds; the medians of both, and the median fault counts.
struct Pair {
    double a_ms, b_ms;
    long a_faults, b_faults;
};

Pair alternate(const std::vector<std::string>& a, const std::vector<std::string>& b, int runs) {
    for (int i = 0; i < 5; ++i) {
        spawn_checked(a);
        spawn_checked(b);
    }
    std::vector<double> a_ms, b_ms, a_faults, b_faults;
    for (int i = 0; i < runs; ++i) {
        const Outcome oa = spawn_checked(a);
        const Outcome ob = spawn_checked(b);
        a_ms.push_back(oa.ms);
        b_ms.push_back(ob.ms);
        a_faults.push_back(static_cast<double>(oa.minor_faults));
        b_faults.push_back(static_cast<double>(ob.minor_faults));
    }
    return {median(a_ms), median(b_ms), static_cast<long>(median(a_faults)), static_cast<long>(median(b_faults))};
}

long file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

std::string find_in_path(const char* name) {
    const char* path = getenv("PATH");
    if (!path) return "";
    std::string dirs = path;
    size_t begin = 0;
    while (begin <= dirs.size()) {
        size_t end = dirs.find(':', begin);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(begin, end - begin) + "/" + name;
        if (end > begin && access(candidate.c_str(), X_OK) == 0) return candidate;
        begin = end + 1;
    }
    return "";
}

// The instructions that valgrind's callgrind counts for one run.
long long instructions_of(const std::vector<std::string>& args, const std::string& scratch) {
    const std::string out = scratch + "/callgrind.out";
    std::vector<std::string> command = {find_in_path("valgrind"), "--tool=callgrind", "--callgrind-out-file=" + out};
    command.insert(command.end(), args.begin(), args.end());
    if (command[0].empty() || spawn(command).status != 0) return -1;
    std::ifstream in(out);
    std::string line;
    long long total = -1;
    while (std::getline(in, line))
        if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0)
            total = atoll(line.c_str() + line.find(':') + 1);
    unlink(out.c_str());
    return total;
}

// The system calls `name` that one run makes, counted by strace; -1 when
// strace is missing.
long long system_calls_of(const std::vector<std::string>& args, const char* name, const std::string& scratch) {
    const std::string out = scratch + "/strace.out";
    std::vector<std::string> command = {find_in_path("strace"),       "-f", "-c", "-e",
                                        std::string("trace=") + name, "-o", out};
    command.insert(command.end(), args.begin(), args.end());
    if (command[0].empty() || spawn(command).status != 0) return -1;
    std::ifstream in(out);
    std::string line;
    long long calls = 0;  // none made: no line for it
    while (std::getline(in, line)) {
        char seen[64];
        double percent, seconds;
        long long usecs, count;
        if (sscanf(line.c_str(), "%lf %lf %lld %lld %*s %63s", &percent, &seconds, &usecs, &count, seen) == 5 &&
            strcmp(seen, name) == 0)
            calls = count;
        else if (sscanf(line.c_str(), "%lf %lf %lld %lld %63s", &percent, &seconds, &usecs, &count, seen) == 5 &&
                 strcmp(seen, name) == 0)
            calls = count;
    }
    unlink(out.c_str());
    return calls;
}

// The most memory (resident set, KiB) that one run held, as GNU time
// tells it; -1 when time is missing. Measured one process away: a child of
// this large process would count the pages it starts with as its own.
long peak_kib_of(const std::vector<std::string>& args, const std::string& scratch) {
    const std::string out = scratch + "/time.out";
    std::vector<std::string> command = {"/usr/bin/time", "-f", "%M", "-o", out};
    command.insert(command.end(), args.begin(), args.end());
    if (access(command[0].c_str(), X_OK) != 0 || spawn(command).status != 0) return -1;
    std::ifstream in(out);
    long kib = -1;
    in >> kib;
    unlink(out.c_str());
    return kib;
}

// A batch file of `calls`, behind @ECHO OFF, with CR LF line ends.
void write_batch(const std::string& path, const std::vector<std::string>& calls) {
    FILE* bat = fopen(path.c_str(), "w");
    fprintf(bat, "@ECHO OFF\r\n");
    for (const std::string& call : calls) fprintf(bat, "%s\r\n", call.c_str());
    fclose(bat);
}

// `count` pixel calls, all over the picture.
std::vector<std::string> pixel_calls(int count) {
    std::vector<std::string> calls;
    for (int k = 0; k < count; ++k) {
        char line[64];
        snprintf(line, sizeof line, "DOT_PLOT %d,%d,15", (k * 37) % 320, (k * 11) % 200);
        calls.push_back(line);
    }
    return calls;
}

// `count` calls of the typical mix of a picture: the five tools in turn,
// small shapes, so that the interpreter's share shows.
std::vector<std::string> mixed_calls(int count) {
    std::vector<std::string> calls;
    for (int i = 0; i < count; ++i) {
        const int k = (i / 5) % 200;
        char line[64];
        switch (i % 5) {
            case 0: snprintf(line, sizeof line, "HUEMIXER %d,%d,%d,%d", k, k % 64, (k * 7) % 64, (k * 13) % 64); break;
            case 1: snprintf(line, sizeof line, "RULEPLOT %d,%d,%d,%d,%d", k, k % 200, k + 8, (k + 5) % 200, k); break;
            case 2: snprintf(line, sizeof line, "RINGPLOT %d,%d,%d,%d", 60 + k, 100, 2 + k % 4, k); break;
            case 3: snprintf(line, sizeof line, "ORBSHADE %d,%d,%d,6,2", 20 + k, 40 + k % 120, 2 + k % 3); break;
            default: snprintf(line, sizeof line, "DOT_PLOT %d,%d,15", (k * 37) % 320, (k * 11) % 200); break;
        }
        calls.push_back(line);
    }
    return calls;
}

// The most memory that MODE13 run holds for a batch file that CALLs
// kCalledFiles files of kCalledFileBytes each (in drive C:, a folder of
// `scratch`); -1 when GNU time is missing.
constexpr int kCalledFiles = 300;
constexpr size_t kCalledFileBytes = 1350000;
long called_files_peak_kib(const std::string& bin_dir, const std::string& scratch) {
    const std::string drive = scratch + "/called";
    mkdir(drive.c_str(), 0700);
    const std::string end = "\r\n:END\r\n";
    std::string body = "GOTO END\r\n";
    for (int k = 0; body.size() + 64 < kCalledFileBytes; ++k) {
        char line[32];
        snprintf(line, sizeof line, "DOT_PLOT %d,%d,15\r\n", (k * 37) % 320, (k * 11) % 200);
        body += line;
    }
    body += "REM ";
    body.resize(kCalledFileBytes - end.size(), 'x');
    body += end;
    std::vector<std::string> calls;
    for (int i = 0; i < kCalledFiles; ++i) {
        char name[16];
        snprintf(name, sizeof name, "F%03d", i);
        calls.push_back(std::string("CALL ") + name);
        FILE* file = fopen((drive + "/" + name + ".BAT").c_str(), "w");
        fwrite(body.data(), 1, body.size(), file);
        fclose(file);
    }
    write_batch(drive + "/TOP.BAT", calls);
    char* mode13 = realpath((bin_dir + "/MODE13").c_str(), nullptr);  // it runs in the drive
    const long kib =
        mode13 ? peak_kib_of({"/bin/sh", "-c", "cd \"$0\" && exec \"$1\" run TOP.BAT", drive, mode13}, scratch) : -1;
    free(mode13);
    for (int i = 0; i < kCalledFiles; ++i) {
        char name[32];
        snprintf(name, sizeof name, "/F%03d.BAT", i);
        unlink((drive + name).c_str());
    }
    unlink((drive + "/TOP.BAT").c_str());
    rmdir(drive.c_str());
    return kib;
}

struct Case {
    const char* program;
    const char* typical;  // the typical call, timed
    // ImageMagick's -draw (or other) arguments for the same primitive
    std::vector<std::string> imagemagick;
    // Instructions per point: a long and a short call and their point counts.
    const char* long_call;
    long long long_points;
    const char* short_call;
    long long short_points;
    const char* unit;  // what a point is
};

std::vector<std::string> ball_strokes() {
    // Rings of radius 1 to 49, each three colour numbers darker.
    std::vector<std::string> strokes = {"-fill", "none"};
    for (int r = 1; r < 50; ++r) {
        const int level = 200 - 3 * (r - 1);
        strokes.push_back("-stroke");
        strokes.push_back("rgb(" + std::to_string(level) + ",0,0)");
        strokes.push_back("-draw");
        strokes.push_back("circle 160,100 " + std::to_string(160 + r) + ",100");
    }
    return strokes;
}

// A picture of 1000 calls: palette ramps, lines, rings, balls and dots.
std::vector<std::string> picture_calls() {
    std::vector<std::string> calls;
    for (int i = 0; i < 1000; ++i) {
        const int k = i / 5;
        char line[64];
        switch (i % 5) {
            case 0: snprintf(line, sizeof line, "HUEMIXER %d,%d,%d,%d", k, k % 64, (k * 7) % 64, (k * 13) % 64); break;
            case 1: snprintf(line, sizeof line, "RULEPLOT 0,%d,319,%d,%d", k % 200, (199 - k) % 200, k); break;
            case 2: snprintf(line, sizeof line, "RINGPLOT %d,%d,%d,%d", 60 + k, 100, 10 + k % 90, k); break;
            case 3: snprintf(line, sizeof line, "ORBSHADE %d,%d,%d,%d,1", 20 + k, 40 + k % 120, 5 + k % 20, 200); break;
            default: snprintf(line, sizeof line, "DOT_PLOT %d,%d,15", (k * 37) % 320, (k * 11) % 200); break;
        }
        calls.push_back(line);
    }
    return calls;
}

void write_script(const std::string& path, const std::vector<std::string>& calls, const std::string& bin_dir,
                  const std::string& floor) {
    FILE* f = fopen(path.c_str(), "w");
    fprintf(f, "set -e\n");
    for (const std::string& call : calls) {
        const size_t blank = call.find(' ');
        const std::string program = floor.empty() ? bin_dir + "/" + call.substr(0, blank) : floor;
        fprintf(f, "%s%s\n", program.c_str(), call.substr(blank).c_str());
    }
    fclose(f);
}

std::vector<std::string> split(const std::string& program, const char* call) {
    std::string text = call;
    return {program, text.substr(text.find(' ') + 1)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: mode13_bench BIN_DIR FLOOR_PROGRAM DOS_DIR [RUNS]\n");
        return 2;
    }
    const std::string bin_dir = argv[1], floor = argv[2], dos_dir = argv[3];
    const int runs = argc > 4 ? atoi(argv[4]) : 301;

    char scratch_pattern[] = "/tmp/mode13-bench-XXXXXX";
    if (!mkdtemp(scratch_pattern)) {
        perror("mode13_bench: mkdtemp");
        return 1;
    }
    const std::string scratch = scratch_pattern;
    const std::string adapter = scratch + "/adapter";
    setenv("MODE13_ADAPTER", adapter.c_str(), 1);
    spawn_checked({bin_dir + "/MODE13", "init"});

    std::string imagemagick = find_in_path("convert-im6.q16");
    if (imagemagick.empty()) imagemagick = find_in_path("magick");
    const std::string picture = scratch + "/picture.png", drawn = scratch + "/drawn.png";
    if (!imagemagick.empty() && spawn({imagemagick, "-size", "320x200", "xc:black", picture}).status != 0)
        imagemagick.clear();

    const std::vector<Case> cases = {
        {"DOT_PLOT", "DOT_PLOT 160,100,15", {"-fill", "white", "-draw", "point 160,100"}, nullptr, 0, nullptr, 0, ""},
        {"RULEPLOT",
         "RULEPLOT 10,20,300,150,4",
         {"-stroke", "red", "-draw", "line 10,20 300,150"},
         "RULEPLOT 10,20,300,150,4",
         290,
         "RULEPLOT 10,20,11,20,4",
         1,
         "point"},
        {"RINGPLOT",
         "RINGPLOT 160,100,100,15",
         {"-fill", "none", "-stroke", "white", "-draw", "circle 160,100 260,100"},
         "RINGPLOT 160,100,100,15",
         800,
         "RINGPLOT 160,100,1,15",
         8,
         "pair"},
        {"ORBSHADE", "ORBSHADE 160,100,50,200,3", ball_strokes(), "ORBSHADE 160,100,100,200,3", 39600,
         "ORBSHADE 160,100,2,200,3", 8, "pair"},
        {"HUEMIXER",
         "HUEMIXER 1,63,0,0",
         {"-fill", "rgb(252,0,0)", "-opaque", "rgb(0,0,170)"},
         nullptr,
         0,
         nullptr,
         0,
         ""},
    };

    printf("%d alternating runs each, medians; floor = a static C program that does nothing\n\n", runs);
    printf("%-27s %8s %8s %6s %11s %9s %8s %9s %12s %10s\n", "call", "tool ms", "floor ms", "ratio", "faults t/f",
           "ImageMag", "IM/tool", "Ir/call", "Ir/point", "DOS .EXE");
    for (const Case& c : cases) {
        const std::vector<std::string> tool = split(bin_dir + "/" + c.program, c.typical);
        const std::vector<std::string> nothing = split(floor, c.typical);
        const Pair p = alternate(tool, nothing, runs);

        char im_ms[32] = "-", im_ratio[32] = "-";
        if (!imagemagick.empty()) {
            std::vector<std::string> command = {imagemagick, picture, "+antialias"};
            command.insert(command.end(), c.imagemagick.begin(), c.imagemagick.end());
            command.push_back(drawn);
            std::vector<double> times;
            for (int i = 0; i < 31; ++i) times.push_back(spawn_checked(command).ms);
            const double m = median(times);
            snprintf(im_ms, sizeof im_ms, "%.2f ms", m);
            snprintf(im_ratio, sizeof im_ratio, "%.0fx", m / p.a_ms);
        } else {
            snprintf(im_ms, sizeof im_ms, "n/a");
        }

        char per_call[32] = "-", per_point[32] = "-";
        const long long call_count = instructions_of(tool, scratch);
        if (call_count >= 0) snprintf(per_call, sizeof per_call, "%lld", call_count);
        if (c.long_call) {
            const long long long_count = instructions_of(split(bin_dir + "/" + c.program, c.long_call), scratch);
            const long long short_count = instructions_of(split(bin_dir + "/" + c.program, c.short_call), scratch);
            if (long_count >= 0 && short_count >= 0)
                snprintf(
                    per_point, sizeof per_point, "%.2f/%s",
                    static_cast<double>(long_count - short_count) / static_cast<double>(c.long_points - c.short_points),
                    c.unit);
        }

        char dos[32];
        const long size = file_size(dos_dir + "/" + c.program + ".EXE");
        if (size >= 0)
            snprintf(dos, sizeof dos, "%ld B", size);
        else
            snprintf(dos, sizeof dos, "not built");

        char faults[32];
        snprintf(faults, sizeof faults, "%ld/%ld", p.a_faults, p.b_faults);
        printf("%-27s %8.3f %8.3f %6.2f %11s %9s %8s %9s %12s %10s\n", c.typical, p.a_ms, p.b_ms, p.a_ms / p.b_ms,
               faults, im_ms, im_ratio, per_call, per_point, dos);
        fflush(stdout);
    }

    // MODE13 init heads every picture: it should start as fast as a tool,
    // without the window's libraries.
    {
        const std::vector<std::string> init = {bin_dir + "/MODE13", "init"};
        const Pair p = alternate(init, {floor, "init"}, runs);
        char per_call[32] = "-", faults[32];
        const long long call_count = instructions_of(init, scratch);
        if (call_count >= 0) snprintf(per_call, sizeof per_call, "%lld", call_count);
        snprintf(faults, sizeof faults, "%ld/%ld", p.a_faults, p.b_faults);
        printf("%-27s %8.3f %8.3f %6.2f %11s %9s %8s %9s %12s %10s\n", "MODE13 init", p.a_ms, p.b_ms, p.a_ms / p.b_ms,
               faults, "-", "-", per_call, "-", "-");
        fflush(stdout);
    }

    // The picture script: 1000 calls through bash, against the same script
    // with every call replaced by the floor.
    const std::vector<std::string> calls = picture_calls();
    const std::string tools_script = scratch + "/picture.sh", floor_script = scratch + "/floor.sh";
    write_script(tools_script, calls, bin_dir, "");
    write_script(floor_script, calls, bin_dir, floor);
    const std::string bash = find_in_path("bash");
    std::vector<double> tool_ms, floor_ms;
    for (int i = 0; i < 7; ++i) {
        tool_ms.push_back(spawn_checked({bash, tools_script}).ms);
        floor_ms.push_back(spawn_checked({bash, floor_script}).ms);
    }
    const double t = median(tool_ms), f = median(floor_ms);
    char label[64];
    snprintf(label, sizeof label, "picture, %zu calls", calls.size());
    printf("%-27s %8.1f %8.1f %6.2f %11s %9s %8s %9s %12s %10s\n", label, t, f, t / f, "", "", "", "", "", "");

    // The same calls as a DOS batch file run by MODE13 run in one process,
    // alternating with a batch file of no calls: what starting MODE13
    // itself costs.
    const std::string batch = scratch + "/PICTURE.BAT", empty = scratch + "/EMPTY.BAT";
    write_batch(batch, calls);
    write_batch(empty, {});
    std::vector<double> run_ms, start_ms;
    for (int i = 0; i < 31; ++i) {
        run_ms.push_back(spawn_checked({bin_dir + "/MODE13", "run", batch}).ms);
        start_ms.push_back(spawn_checked({bin_dir + "/MODE13", "run", empty}).ms);
    }
    const double r = median(run_ms), started = median(start_ms);
    snprintf(label, sizeof label, "MODE13 run, same %zu", calls.size());
    printf("%-27s %8.2f %8s %6s   %.0fx faster than the script; %.2f ms of it starting MODE13\n", label, r, "", "",
           t / r, started);
    unlink(batch.c_str());

    // What MODE13 run costs per call of its own, beside the drawing: the
    // instructions of 10 000-call batches less those of the empty one,
    // the signal-mask system calls, and the most memory a 100 000-call
    // batch takes against the size of its file.
    constexpr int kCalls = 10000, kManyCalls = 100000;
    const std::string pixels = scratch + "/PIXELS.BAT", mixed = scratch + "/MIXED.BAT", many = scratch + "/MANY.BAT";
    write_batch(pixels, pixel_calls(kCalls));
    write_batch(mixed, mixed_calls(kCalls));
    write_batch(many, pixel_calls(kManyCalls));
    const long long empty_count = instructions_of({bin_dir + "/MODE13", "run", empty}, scratch);
    const long long pixel_count = instructions_of({bin_dir + "/MODE13", "run", pixels}, scratch);
    const long long mixed_count = instructions_of({bin_dir + "/MODE13", "run", mixed}, scratch);
    const long long masks = system_calls_of({bin_dir + "/MODE13", "run", pixels}, "rt_sigprocmask", scratch);
    const long empty_peak = peak_kib_of({bin_dir + "/MODE13", "run", empty}, scratch);
    const long many_peak = peak_kib_of({bin_dir + "/MODE13", "run", many}, scratch);
    const double many_mib = static_cast<double>(file_size(many)) / (1 << 20);
    if (empty_count >= 0 && pixel_count >= 0 && mixed_count >= 0)
        printf(
            "MODE13 run, per call         %lld Ir a pixel call, %lld Ir a call of the typical mix (%d-call batches)\n",
            (pixel_count - empty_count) / kCalls, (mixed_count - empty_count) / kCalls, kCalls);
    if (masks >= 0)
        printf("MODE13 run, signal masks     %.2f system calls a call\n", static_cast<double>(masks) / kCalls);
    if (many_peak >= 0)
        printf("MODE13 run, %d calls     %.1f MiB at most for a %.1f MiB file (%.1f MiB for an empty one)\n",
               kManyCalls, many_peak / 1024.0, many_mib, empty_peak / 1024.0);
    unlink(pixels.c_str());
    unlink(mixed.c_str());
    unlink(many.c_str());
    unlink(empty.c_str());

    // A batch file that CALLs 300 files of 1.35 MB each, one after the
    // other: MODE13 run holds what the CALL stack needs, not every file it
    // read (each file jumps over its calls, which are checked, not run).
    const long called_peak = called_files_peak_kib(bin_dir, scratch);
    if (called_peak >= 0)
        printf("MODE13 run, %d CALLed files %.1f MiB at most for %d files of %.2f MB each\n", kCalledFiles,
               called_peak / 1024.0, kCalledFiles, kCalledFileBytes / 1e6);

    unlink(tools_script.c_str());
    unlink(floor_script.c_str());
    unlink(picture.c_str());
    unlink(drawn.c_str());
    unlink(adapter.c_str());
    rmdir(scratch.c_str());
    return 0;
}
