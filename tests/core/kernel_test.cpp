// The one-CPU kernel: scheduling, thread errors, callbacks, vblank, deadlock.
#include "handheld_test.hpp"

#include "pspdisplay.h"
#include "psperror.h"
#include "psploadexec.h"
#include "pspthreadman.h"

#include <gtest/gtest.h>

using namespace hh::test;

namespace {

struct LogArg {
    std::vector<std::string> *log;
    const char *name;
};

int logEntry(SceSize, void *argp) {
    auto *a = static_cast<LogArg *>(argp);
    a->log->push_back(a->name);
    return 0;
}

SceUID startLogger(std::vector<std::string> &log, const char *name, int priority) {
    SceUID id = sceKernelCreateThread(name, logEntry, priority, 0x1000, 0, nullptr);
    LogArg arg{&log, name};
    sceKernelStartThread(id, sizeof arg, &arg); // the block is copied for the thread
    return id;
}

} // namespace

TEST(Kernel, BestPriorityRunsAndBetterThreadsPreempt) {
    Stick stick(false);
    Session run(stick, Session::bare(5));
    std::vector<std::string> log;
    run.spawn("main", 0x20, [&] {
        startLogger(log, "A", 0x30);
        startLogger(log, "B", 0x30);
        startLogger(log, "D", 0x20); // equal priority: waits its turn
        log.push_back("m1");
        startLogger(log, "C", 0x10); // better: takes over at once
        log.push_back("m2");
        sceKernelDelayThread(100);
        log.push_back("m3");
        return 0;
    });
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"m1", "C", "m2", "D", "A", "B", "m3"}));
}

// A ready thread whose priority changes takes its new place in the queue; one
// made better than the caller takes over at once.
TEST(Kernel, PriorityChangeMovesAReadyThreadInTheQueue) {
    Stick stick(false);
    Session run(stick, Session::bare(5));
    std::vector<std::string> log;
    run.spawn("main", 0x20, [&] {
        startLogger(log, "A", 0x30);
        SceUID b = startLogger(log, "B", 0x30);
        SceUID c = startLogger(log, "C", 0x30);
        sceKernelChangeThreadPriority(c, 0x28); // ahead of A, still behind main
        log.push_back("m1");
        sceKernelChangeThreadPriority(b, 0x10);
        log.push_back("m2");
        sceKernelDelayThread(100);
        return 0;
    });
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"m1", "B", "m2", "C", "A"}));
}

// A thread terminated while it waits, or while it is ready after being
// preempted, unwinds before any ready thread runs, whatever their priorities.
namespace {
enum class Held { Sleeping, Delaying, Preempted };
struct Victim {
    std::vector<std::string> *log;
    Held held;
    SceUID main;
};
struct LogOnUnwind {
    std::vector<std::string> *log;
    ~LogOnUnwind() { log->push_back("victim unwinds"); }
};
int victimEntry(SceSize, void *argp) {
    const Victim v = *static_cast<Victim *>(argp);
    LogOnUnwind guard{v.log};
    switch (v.held) {
    case Held::Sleeping: sceKernelSleepThread(); break;
    case Held::Delaying: sceKernelDelayThread(1000000); break;
    case Held::Preempted: sceKernelWakeupThread(v.main); break; // main, better, takes over here
    }
    v.log->push_back("victim returns");
    return 0;
}
} // namespace

TEST(Kernel, ATerminatedThreadUnwindsAheadOfBetterReadyThreads) {
    for (Held held : {Held::Sleeping, Held::Delaying, Held::Preempted}) {
        SCOPED_TRACE(static_cast<int>(held));
        Stick stick(false);
        Session run(stick, Session::bare(5));
        std::vector<std::string> log;
        run.spawn("main", 0x20, [&] {
            Victim v{&log, held, sceKernelGetThreadId()};
            SceUID victim = sceKernelCreateThread("victim", victimEntry, 0x30, 0x1000, 0, nullptr);
            sceKernelStartThread(victim, sizeof v, &v);
            if (held == Held::Preempted)
                sceKernelSleepThread();
            else
                sceKernelDelayThread(100);
            startLogger(log, "better", 0x28); // ready, behind main
            sceKernelTerminateDeleteThread(victim);
            log.push_back("main");
            sceKernelDelayThread(100);
            return 0;
        });
        EXPECT_EQ(run.run(), 0);
        EXPECT_EQ(log, (std::vector<std::string>{"main", "victim unwinds", "better"}));
    }
}

// A thread's record goes when the thread is deleted, however that happens; one
// that has only exited is kept (it can be started again) until it is deleted.
TEST(Kernel, DeletedThreadsLeaveNoRecord) {
    Stick stick(false);
    Session run(stick, Session::bare(5));
    std::vector<long> records; // beyond those at the start
    run.spawn("main", 0x20, [&] {
        const auto base = static_cast<long>(run.machine().threadRecords());
        auto count = [&] { records.push_back(static_cast<long>(run.machine().threadRecords()) - base); };
        auto started = [](SceKernelThreadEntry entry, int priority) {
            SceUID id = sceKernelCreateThread("t", entry, priority, 0x1000, 0, nullptr);
            sceKernelStartThread(id, 0, nullptr);
            return id;
        };
        for (int i = 0; i < 50; i++)
            sceKernelDeleteThread(sceKernelCreateThread("t", logEntry, 0x30, 0x1000, 0, nullptr));
        count();
        // Better than main: each runs at its start.
        SceUID exited = started([](SceSize, void *) { return sceKernelExitThread(0); }, 0x10);
        count();
        sceKernelDeleteThread(exited);
        count();
        for (int i = 0; i < 50; i++) started([](SceSize, void *) { return sceKernelExitDeleteThread(0); }, 0x10);
        count();
        for (int i = 0; i < 50; i++)
            sceKernelTerminateDeleteThread(started([](SceSize, void *) { return sceKernelSleepThread(); }, 0x10));
        sceKernelDelayThread(100); // they unwind
        count();
        return 0;
    });
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(records, (std::vector<long>{0, 1, 0, 0, 0}));
}

TEST(Kernel, ThreadCallsCheckTheirArguments) {
    Stick stick(false);
    Session run(stick, Session::bare(5));
    std::vector<int> codes;
    run.spawn("main", 0x20, [&] {
        codes.push_back(sceKernelCreateThread("p7", logEntry, 0x07, 0x1000, 0, nullptr));
        codes.push_back(sceKernelCreateThread("p78", logEntry, 0x78, 0x1000, 0, nullptr));
        codes.push_back(sceKernelCreateThread("s1ff", logEntry, 0x20, 0x1FF, 0, nullptr));
        codes.push_back(sceKernelStartThread(0x7fff0000, 0, nullptr));
        SceUID ok = sceKernelCreateThread(
            "ok", [](SceSize, void *) { return sceKernelSleepThread(); }, 0x30, 0x200, 0, nullptr);
        codes.push_back(ok > 0 ? 0 : ok);
        codes.push_back(sceKernelStartThread(ok, 0, nullptr));
        codes.push_back(sceKernelStartThread(ok, 0, nullptr));
        return 0;
    });
    run.run();
    EXPECT_EQ(codes, (std::vector<int>{(int)SCE_KERNEL_ERROR_ILLEGAL_PRIORITY, (int)SCE_KERNEL_ERROR_ILLEGAL_PRIORITY,
                                       (int)SCE_KERNEL_ERROR_ILLEGAL_STACK_SIZE, (int)SCE_KERNEL_ERROR_UNKNOWN_THID, 0,
                                       0, (int)SCE_KERNEL_ERROR_NOT_DORMANT}));
}

namespace {
struct CallbackSeen {
    int count = 0, a1 = -1, a2 = -1;
    void *arg = nullptr;
    SceInt64 at = -1;
};
CallbackSeen *g_seen;
int exitCallback(int a1, int a2, void *arg) {
    g_seen->count++;
    g_seen->a1 = a1;
    g_seen->a2 = a2;
    g_seen->arg = arg;
    g_seen->at = sceKernelGetSystemTimeWide();
    return 0;
}
} // namespace

TEST(Kernel, ExitCallbackRunsOnItsThreadOnlyWhileItSleepsWithCallbacks) {
    Stick stick(false);
    Session run(stick, Session::bare(5));
    CallbackSeen seen;
    g_seen = &seen;
    int token = 42;
    run.spawn("CallbackThread", 0x11, [&] {
        SceUID cb = sceKernelCreateCallback("Exit Callback", exitCallback, &token);
        sceKernelRegisterExitCallback(cb);
        sceKernelDelayThread(2000000); // the quit request at 1 s finds it in a plain wait
        sceKernelSleepThreadCB();
        return 0;
    });
    run.spawn("main", 0x20, [] {
        for (;;) sceDisplayWaitVblankStart();
        return 0;
    });
    run.script("1.0 home\n");
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.a1, 1); // one notification
    EXPECT_EQ(seen.a2, 0); // the system's argument
    EXPECT_EQ(seen.arg, &token);
    EXPECT_EQ(seen.at, 2000000); // when the thread began to sleep with CB
}

// A callback gets the notifications since it last ran and the latest one's
// argument, once, when its thread next sleeps with callbacks.
TEST(Kernel, CallbackGetsItsNotificationCountAndTheLatestArgument) {
    Stick stick(false);
    Session run(stick, Session::bare(2));
    using Calls = std::vector<std::pair<int, int>>;
    Calls calls;
    SceUID cb = -1;
    run.spawn("owner", 0x11, [&] {
        auto counted = [](int count, int arg, void *seen) {
            static_cast<Calls *>(seen)->push_back({count, arg});
            return 0;
        };
        cb = sceKernelCreateCallback("Counted", counted, &calls);
        sceKernelDelayThread(100000); // notified twice meanwhile
        sceKernelDelayThreadCB(100000);
        sceKernelDelayThread(100000); // notified once more
        sceKernelDelayThreadCB(100000);
        return 0;
    });
    run.spawn("notifier", 0x12, [&] {
        sceKernelDelayThread(10000);
        sceKernelNotifyCallback(cb, 5);
        sceKernelNotifyCallback(cb, 7);
        sceKernelDelayThread(200000);
        sceKernelNotifyCallback(cb, 9);
        return 0;
    });
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(calls, (Calls{{2, 7}, {1, 9}}));
}

TEST(Kernel, QuitRequestWithoutExitCallbackDoesNothing) {
    Stick stick(false);
    Session run(stick, Session::bare(3));
    int frames = 0;
    run.spawn("main", 0x20, [&] {
        for (;;) {
            sceDisplayWaitVblankStart();
            frames++;
        }
        return 0;
    });
    run.script("1 home\n");
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(frames, 179); // every vblank of 3 s: the quit request stopped nothing
}

TEST(Kernel, VblankFallsExactlyOnItsScheduleForAnHour) {
    Stick stick(false);
    const std::uint64_t hour = 215784; // vblanks in 3599.996 s
    Session run(stick, Session::bare(3600.5));
    std::vector<std::pair<std::uint64_t, SceInt64>> seen;
    run.spawn("main", 0x20, [&] {
        for (std::uint64_t n = 1; n <= hour; n++) {
            sceDisplayWaitVblankStart();
            if (n <= 3 || n == 60 || n == 59940 || n == hour) seen.push_back({n, sceKernelGetSystemTimeWide()});
        }
        return 0;
    });
    EXPECT_EQ(run.run(), 0);
    ASSERT_EQ(seen.size(), 6u);
    for (auto [n, t] : seen) EXPECT_EQ(t, (SceInt64)(n * 1001000000ull / 60000ull)) << "vblank " << n;
    EXPECT_EQ(seen.back().second, 3599996400);
}

TEST(Kernel, DeadlockIsReportedWithThreadNames) {
    Stick stick(false);
    Session run(stick, Session::bare(5));
    run.spawn("sleeper", 0x20, [] { return sceKernelSleepThread(); });
    run.spawn("CallbackThread", 0x11, [] { return sceKernelSleepThreadCB(); });
    EXPECT_EQ(run.run(), hh::RunDeadlock);
    EXPECT_NE(run.stderrText.find("deadlock"), std::string::npos) << run.stderrText;
    EXPECT_NE(run.stderrText.find("\"sleeper\""), std::string::npos) << run.stderrText;
    EXPECT_NE(run.stderrText.find("\"CallbackThread\""), std::string::npos) << run.stderrText;
}

// Threads that run on without letting time pass: on virtual time a livelock,
// reported with their names; in real time the wall clock moves on and the run
// ends on time.
TEST(Kernel, ThreadsThatNeverLetTimePassAreALivelockOnVirtualTime) {
    for (double speed : {0.0, 10.0}) {
        SCOPED_TRACE(speed > 0 ? "real time" : "virtual time");
        Stick stick(false);
        Session::Options o = Session::bare(2);
        o.speed = speed;
        Session run(stick, o);
        run.spawn("spinner", 0x20, [] {
            for (;;) sceKernelDelayThread(0);
            return 0;
        });
        run.spawn("idler", 0x30, [] { return sceKernelSleepThread(); });
        if (speed > 0) {
            EXPECT_EQ(run.run(), 0) << run.stderrText;
            EXPECT_EQ(run.machine().nowUs(), us(2));
        } else {
            EXPECT_EQ(run.run(), hh::RunDeadlock);
            EXPECT_EQ(run.machine().nowUs(), 0u);
            EXPECT_NE(run.stderrText.find("livelock at 0.000000 s"), std::string::npos) << run.stderrText;
            EXPECT_NE(run.stderrText.find("\"spinner\""), std::string::npos) << run.stderrText;
            EXPECT_EQ(run.stderrText.find("\"idler\""), std::string::npos) << run.stderrText;
        }
    }
}

// The deadlock and the livelock report say which events were pending, by
// name, soonest first: the next vertical blank, an action the host set (a
// deadlock is said only once none is pending) and the run's end.
TEST(Kernel, DeadlockAndLivelockReportsNameThePendingEvents) {
    struct Case {
        const char *what;
        bool spin; // a thread that never lets time pass, or one that sleeps for good
        std::string report;
    };
    const Case cases[] = {
        {"deadlock", false,
         "handheld: deadlock at 3.000000 s: every thread waits and nothing can wake them:\n"
         "  thread \"worker\" (id 0x4001000, priority 32) waits for a wakeup (sleeping)\n"
         "events pending, soonest first:\n"
         "  event \"vblank\" at 3.003000 s\n"
         "  event \"run end\" at 5.000000 s\n"},
        {"livelock", true,
         "handheld: livelock at 0.000000 s: threads keep running without letting time pass; in the last 1000 "
         "steps:\n  thread \"worker\" ran 500 times\n"
         "events pending, soonest first:\n"
         "  event \"vblank\" at 0.016683 s\n"
         "  event \"host action\" at 3.000000 s\n"
         "  event \"run end\" at 5.000000 s\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Stick stick(false);
        Session run(stick, Session::bare(5));
        run.at(3, [](hh::Machine &) {});
        const bool spin = c.spin;
        run.spawn("worker", 0x20, [spin] {
            while (spin) sceKernelDelayThread(0);
            return sceKernelSleepThread();
        });
        EXPECT_EQ(run.run(), hh::RunDeadlock);
        EXPECT_EQ(run.stderrText, c.report);
    }
}

TEST(Kernel, WakeupEndsASleepAndCountsOtherwise) {
    Stick stick(false);
    Session run(stick, Session::bare(5));
    std::vector<std::string> log;
    run.spawn("main", 0x20, [&] {
        SceUID self = sceKernelGetThreadId();
        sceKernelWakeupThread(self); // counted: the next sleep returns at once
        sceKernelSleepThread();
        log.push_back("counted");
        SceUID waker = sceKernelCreateThread(
            "waker",
            [](SceSize, void *argp) {
                sceKernelDelayThread(500000);
                return sceKernelWakeupThread(*static_cast<SceUID *>(argp));
            },
            0x30, 0x1000, 0, nullptr);
        sceKernelStartThread(waker, sizeof self, &self);
        sceKernelSleepThread();
        log.push_back("woken at " + std::to_string(sceKernelGetSystemTimeWide()));
        return 0;
    });
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"counted", "woken at 500000"}));
}
