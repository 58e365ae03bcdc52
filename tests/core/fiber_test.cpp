// Guest threads share one host thread as fibers: each keeps its own stack,
// exceptions and trace, a killed one unwinds alone, and one that overflows its
// stack reaches the crash handler.
#include "handheld_test.hpp"
#include "host/crash_signals.hpp"

#include "pspthreadman.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cfenv>
#include <exception>
#include <stdexcept>
#include <unistd.h>

using namespace hh::test;

namespace {

std::vector<std::string> *g_log;

void note(const std::string &what) { g_log->push_back(what + " at " + std::to_string(sceKernelGetSystemTimeWide())); }

// Seen destroyed as its thread unwinds; the call it makes then returns at once.
struct Unwound {
    ~Unwound() {
        sceKernelDelayThread(1000);
        note("victim unwound");
    }
};

int victim(SceSize, void *) {
    Unwound u;
    sceKernelSleepThread();
    note("victim woke");
    return 0;
}

int waiter(SceSize, void *argp) {
    sceKernelWaitThreadEnd(*static_cast<SceUID *>(argp), nullptr);
    note("waiter saw the end");
    return 0;
}

int sleeper(SceSize, void *) {
    sceKernelDelayThread(2000);
    note("sleeper woke");
    return 0;
}

} // namespace

TEST(Fibers, KilledThreadUnwindsAloneWhileOthersWait) {
    Stick stick(false);
    Session run(stick, Session::bare(5));
    std::vector<std::string> log;
    g_log = &log;
    run.spawn("main", 0x20, [] {
        SceUID v = sceKernelCreateThread("victim", victim, 0x30, 0x1000, 0, nullptr);
        sceKernelStartThread(v, 0, nullptr);
        SceUID w = sceKernelCreateThread("waiter", waiter, 0x30, 0x1000, 0, nullptr);
        sceKernelStartThread(w, sizeof v, &v);
        SceUID s = sceKernelCreateThread("sleeper", sleeper, 0x30, 0x1000, 0, nullptr);
        sceKernelStartThread(s, 0, nullptr);
        sceKernelDelayThread(1000); // all three wait now
        sceKernelTerminateDeleteThread(v);
        note("main terminated the victim");
        sceKernelDelayThread(5000);
        note("main woke");
        return 0;
    });
    EXPECT_EQ(run.run(), 0) << run.stderrText;
    EXPECT_EQ(log,
              (std::vector<std::string>{"main terminated the victim at 1000", "victim unwound at 1000",
                                        "waiter saw the end at 1000", "sleeper woke at 2000", "main woke at 6000"}));
}

// A thread waits inside a handler while another throws and catches: each
// rethrows and ends its own exception, as on threads of their own.
TEST(Fibers, ExceptionsBeingHandledBelongToTheirThread) {
    Stick stick(false);
    Session run(stick, Session::bare(5));
    std::vector<std::string> log;
    auto handle = [&log](const char *name, SceUInt waitUs) {
        try {
            throw std::runtime_error(name);
        } catch (const std::runtime_error &) {
            sceKernelDelayThread(waitUs);
            try {
                throw;
            } catch (const std::runtime_error &e) {
                log.push_back(std::string(name) + " rethrew " + e.what() + ", " +
                              std::to_string(std::uncaught_exceptions()) + " in flight");
            }
        }
        log.push_back(std::string(name) + (std::current_exception() ? " still holds one" : " holds none"));
        return 0;
    };
    // The first to catch is the first to go on: not the order of a stack.
    run.spawn("first", 0x20, [&] { return handle("first", 1000); });
    run.spawn("second", 0x30, [&] { return handle("second", 2000); });
    EXPECT_EQ(run.run(), 0) << run.stderrText;
    EXPECT_EQ(log, (std::vector<std::string>{"first rethrew first, 0 in flight", "first holds none",
                                             "second rethrew second, 0 in flight", "second holds none"}));
}

namespace {
int deepStack(SceSize, void *) {
    volatile char block[2 << 20]; // far more than the 0x200 bytes asked for
    block[0] = 1;
    block[sizeof block - 1] = 2;
    return block[0] + block[sizeof block - 1];
}
} // namespace

TEST(Fibers, StackIsLargeWhateverSizeTheThreadAsks) {
    Stick stick(false);
    Session run(stick, Session::bare(1));
    int status = -1;
    run.spawn("main", 0x20, [&] {
        SceUID t = sceKernelCreateThread("small", deepStack, 0x30, 0x200, 0, nullptr);
        sceKernelStartThread(t, 0, nullptr);
        status = sceKernelWaitThreadEnd(t, nullptr);
        return 0;
    });
    EXPECT_EQ(run.run(), 0) << run.stderrText;
    EXPECT_EQ(status, 3);
}

// Each thread counts its own platform calls in progress: one started with a
// better priority inside another's call has its own calls traced.
TEST(Fibers, ThreadStartedInsideACallHasItsCallsTraced) {
    Stick stick(false);
    Session run(stick, Session::bare(1, true));
    run.spawn("main", 0x20, [] {
        SceUID t = sceKernelCreateThread(
            "better", [](SceSize, void *) { return sceKernelGetThreadCurrentPriority(); }, 0x10, 0x1000, 0, nullptr);
        return sceKernelStartThread(t, 0, nullptr);
    });
    EXPECT_EQ(run.run(), 0) << run.stderrText;
    auto calls = run.calls("sceKernelGetThreadCurrentPriority");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].thread, "better");
    EXPECT_EQ(calls[0].ret, "16");
    EXPECT_EQ(run.calls("sceKernelStartThread").size(), 1u);
}

// Each thread keeps its own errno across a wait, as on a thread of its own.
TEST(Fibers, EachThreadKeepsItsOwnErrno) {
    Stick stick(false);
    Session run(stick, Session::bare(1));
    int seen[2] = {-1, -1};
    auto keep = [&seen](int i, SceUInt waitUs) {
        errno = 100 + i;
        sceKernelDelayThread(waitUs);
        seen[i] = errno;
        return 0;
    };
    // The first sets its errno, the second sets another while the first waits.
    run.spawn("first", 0x20, [&] { return keep(0, 2000); });
    run.spawn("second", 0x30, [&] { return keep(1, 1000); });
    EXPECT_EQ(run.run(), 0) << run.stderrText;
    EXPECT_EQ(seen[0], 100);
    EXPECT_EQ(seen[1], 101);
}

// One thread rounds upward and waits; another, run meanwhile, still rounds to
// nearest, and the first rounds upward again when it resumes.
TEST(Fibers, EachThreadKeepsItsOwnRoundingMode) {
    Stick stick(false);
    Session run(stick, Session::bare(1));
    auto third = [] {
        volatile double one = 1, three = 3;
        return one / three;
    };
    const double nearest = third();
    double upward = 0, meanwhile = 0, resumed = 0;
    run.spawn("upward", 0x20, [&] {
        std::fesetround(FE_UPWARD);
        upward = third();
        sceKernelDelayThread(1000);
        resumed = third();
        std::fesetround(FE_TONEAREST);
        return 0;
    });
    run.spawn("default", 0x30, [&] {
        meanwhile = third();
        return 0;
    });
    EXPECT_EQ(run.run(), 0) << run.stderrText;
    EXPECT_GT(upward, nearest);
    EXPECT_EQ(meanwhile, nearest) << "it rounds as the waiting thread does";
    EXPECT_EQ(resumed, upward);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace {
// Its exit status is the proof that it ran (the session holds stderr).
extern "C" void overflowSeen(int) { _exit(42); }

int recurse(int depth) {
    volatile char pad[4096];
    pad[0] = static_cast<char>(depth);
    if (depth == -1) return 0; // never: the stack overflows first
    return recurse(depth + 1) + pad[0];
}
} // namespace

// The guard page stops a thread that runs off its stack, and the crash
// handler gets a stack of its own to report it on.
TEST(FibersDeathTest, StackOverflowReachesTheCrashHandler) {
    Stick stick(false);
    EXPECT_EXIT(
        {
            hh::onCrashSignals(overflowSeen);
            Session run(stick, Session::bare(1));
            run.spawn("runaway", 0x20, [] { return recurse(0); });
            run.run();
        },
        testing::ExitedWithCode(42), "");
}
#endif
