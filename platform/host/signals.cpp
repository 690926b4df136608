// Signals stand in for the hardware interrupts of DOS: a writer holds the
// asynchronous ones while it draws, so that one takes effect only once the
// picture is whole.
#include <signal.h>

#include "platform/host/adapter.hpp"

namespace adapter {

namespace {

// The asynchronous signals, held off while a writer draws; the synchronous
// ones (faults) stay deliverable.
sigset_t asynchronous_signals() {
    sigset_t set;
    sigfillset(&set);
    constexpr int kSynchronous[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
    for (int signal_number : kSynchronous) sigdelset(&set, signal_number);
    return set;
}

sigset_t mask_before_hold;
}  // namespace

void hold_signals() {
    // A closed pipe or an oversized file must fail the write, not end the
    // run; said once for all the calls of a process (MODE13 run).
    static bool writes_fail_instead = false;
    if (!writes_fail_instead) {
        signal(SIGPIPE, SIG_IGN);
        signal(SIGXFSZ, SIG_IGN);
        writes_fail_instead = true;
    }
    const sigset_t held = asynchronous_signals();
    sigprocmask(SIG_BLOCK, &held, &mask_before_hold);
}

void release_signals() { sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr); }

}  // namespace adapter
