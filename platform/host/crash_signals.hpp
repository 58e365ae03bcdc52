// A guest that crashes takes the host program with it: programs that run
// guests catch the crash to say so before the process ends.
#pragma once
#include <csignal>

namespace hh {

// Runs handler on a segmentation fault, a bus error, an arithmetic fault, an
// illegal instruction or an abort, on the signal stack: a guest thread that
// overflowed its own stack has none left. The handler uses only calls that
// are safe in a signal handler and ends the process.
inline void onCrashSignals(void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sa.sa_flags = SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &sa, nullptr);
}

// What a crash signal is, in words, for the one line a handler says.
constexpr const char *crashSignalName(int sig) {
    return sig == SIGSEGV  ? "a segmentation fault"
           : sig == SIGBUS ? "a bus error"
           : sig == SIGFPE ? "an arithmetic fault"
           : sig == SIGILL ? "an illegal instruction"
                           : "an abort";
}

} // namespace hh
