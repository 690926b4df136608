// A child whose standard output (and standard error, when asked) is a
// pseudo-terminal of a given size, and the bytes it wrote there.
#pragma once

#include <errno.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "tests/support/child.hpp"

namespace test_support {

// Waits until MODE13 run's PAUSE, its output read from `output`, has shown
// its prompt and set up the terminal `terminal` (whose settings were
// `before`) for its key; bounded, so that a run that never pauses fails its
// test instead of hanging it. Returns what the run wrote until then.
inline std::string wait_for_pause(int output, int terminal, const termios& before) {
    std::string said;
    char buffer[256];
    while (said.find("Press any key") == std::string::npos) {
        const ssize_t got = read(output, buffer, sizeof buffer);
        if (got <= 0) break;
        said.append(buffer, static_cast<size_t>(got));
    }
    for (int i = 0; i < 500; ++i) {  // PAUSE sets the terminal up right after its prompt
        termios now;
        tcgetattr(terminal, &now);
        if (now.c_lflag != before.c_lflag) break;
        usleep(2000);
    }
    return said;
}

struct TerminalRun {
    int status;
    std::string screen;  // the bytes as written: no LF to CR LF translation
    std::string err;
};

// With `errors_too`, standard error goes to the terminal as well (and
// `screen` holds both).
inline TerminalRun run_on_terminal(ChildSetup setup, unsigned short columns, unsigned short rows,
                                   bool errors_too = false) {
    int master = -1, slave = -1;
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return {-1, "openpty failed", ""};
    termios raw;
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    setup.out = Output::descriptor(slave);
    if (errors_too) setup.err = Output::same_as_out();
    Child child(setup);
    close(slave);
    std::string screen;
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;  // EIO once the program has closed the terminal
        screen.append(buffer, static_cast<size_t>(n));
    }
    close(master);
    const int status = child.wait();
    return {status, screen, child.err()};
}

}  // namespace test_support
