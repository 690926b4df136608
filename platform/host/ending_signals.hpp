// The signals whose default action ends the process, as signal(7) lists
// them ("Term" and "Core"): the one list of them, for the writers that hold
// them or clean up before one takes effect.
#pragma once

#include <signal.h>

namespace platform::host {

// All but the real-time signals, whose numbers are known only at run time.
inline constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                                         SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                                         SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

// Of those, the faults that the program's own instructions raise: they
// cannot wait, so no writer holds them.
inline constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

constexpr bool is_listed(int signal_number, const int* list, unsigned count) {
    for (unsigned i = 0; i < count; ++i)
        if (list[i] == signal_number) return true;
    return false;
}

constexpr bool faults_end_the_process() {
    for (int fault : kFaultSignals)
        if (!is_listed(fault, kEndingSignals, sizeof kEndingSignals / sizeof *kEndingSignals)) return false;
    return true;
}
static_assert(faults_end_the_process(), "every fault is an ending signal");

inline bool is_fault(int signal_number) {
    return is_listed(signal_number, kFaultSignals, sizeof kFaultSignals / sizeof *kFaultSignals);
}

// Calls `each(signal_number)` for every signal whose default action ends
// the process, the real-time ones (SIGRTMIN to SIGRTMAX) included.
template <class Each>
void for_each_ending_signal(Each each) {
    for (int signal_number : kEndingSignals) each(signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) each(signal_number);
}

}  // namespace platform::host
