// Signals stand in for the hardware interrupts of DOS: a writer holds the
// asynchronous ones while it draws, so that one takes effect only once the
// picture is whole.
#include <signal.h>

#include "platform/host/adapter.hpp"
#include "platform/host/ending_signals.hpp"

namespace adapter {

namespace {

// The asynchronous signals, held off while a writer draws; the faults stay
// deliverable.
sigset_t asynchronous_signals() {
    sigset_t set;
    sigfillset(&set);
    for (int signal_number : platform::host::kFaultSignals) sigdelset(&set, signal_number);
    return set;
}

// The mask before the outermost hold, and how many holds are open: an
// inner hold's release lets nothing in.
sigset_t mask_before_hold;
unsigned holds = 0;

bool held_for_the_run = false;
volatile sig_atomic_t noted_signal = 0;

void note(int signal_number) {
    if (noted_signal == 0) noted_signal = signal_number;
}

void writes_fail_instead() {
    // A closed pipe or an oversized file must fail the write, not end the
    // run; said once for all the calls of a process (MODE13 run).
    static bool said = false;
    if (!said) {
        signal(SIGPIPE, SIG_IGN);
        signal(SIGXFSZ, SIG_IGN);
        said = true;
    }
}

}  // namespace

void hold_signals() {
    writes_fail_instead();
    if (held_for_the_run || holds++ > 0) return;
    const sigset_t held = asynchronous_signals();
    sigprocmask(SIG_BLOCK, &held, &mask_before_hold);
}

void release_signals() {
    if (held_for_the_run || holds == 0 || --holds > 0) return;
    sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
}

void hold_signals_for_the_run() {
    writes_fail_instead();
    struct sigaction noting = {};
    noting.sa_handler = note;
    sigfillset(&noting.sa_mask);
    noting.sa_flags = 0;  // no restart: a PAUSE waiting for its key hears of it
    // The signals whose default ends the process but the faults: a run notes
    // them instead (the others, such as a stop or a child's end, do what
    // they always do).
    platform::host::for_each_ending_signal([&](int signal_number) {
        struct sigaction before;
        // One ignored when the run started (nohup) stays ignored, as do a
        // closed pipe and a file size limit, which make writes fail.
        if (platform::host::is_fault(signal_number) ||
            (sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN))
            return;
        sigaction(signal_number, &noting, nullptr);
    });
    held_for_the_run = true;
}

int held_signal() { return noted_signal; }

void deliver_held_signal() {
    const int signal_number = noted_signal;
    if (signal_number == 0) return;
    signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);
}

}  // namespace adapter
