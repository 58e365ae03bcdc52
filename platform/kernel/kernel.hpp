// The handheld's one CPU: guest threads, the virtual clock and its events.
//
// Each guest thread is a fiber on the host thread that runs the machine
// (fiber.hpp), so only the one holding the CPU runs. A thread keeps the CPU
// until it blocks and switches back to that thread's own context (driver_: the
// core's runUntil, which the real-time driver's loop calls), which hands it to
// the best ready thread, or, when none is ready, advances the clock to the
// next event. The front ends run on that thread too; everything here belongs
// to it and takes no lock. Two clocks run: `now` (the device's real-time
// clock, which runs through sleep and standby) and `cpu` (system time, which
// stands still while the device is off); thread timers and vblank run on cpu
// time, the sound on the device clock's samples (devices/audio.hpp).
#pragma once
#include "pspthreadman.h"
#include "fiber.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace hh {

struct Module;
class Kernel;

// Thrown inside a guest thread that must end (its program quit, the device
// went into standby, the run is over); caught at the thread's base.
struct ThreadKilled {};

enum class ThreadState { Dormant, Ready, Running, Waiting, Dead };
enum class Wait { None, Delay, Sleep, Vblank, Audio, Ctrl, ThreadEnd, Module };

struct Callback {
    SceUID id;
    std::string name;
    SceKernelCallbackFunction func;
    void *arg;
    SceUID owner;
    int notifyCount = 0;
    int notifyArg = 0;
};

struct Thread {
    SceUID id = 0;
    std::string name;
    int priority = 0; // changed through Kernel::setPriority, which keeps the ready queue in order
    int stackSize = 0;
    SceUInt attr = 0;
    SceKernelThreadEntry entry = nullptr;
    std::vector<char> args;
    Module *module = nullptr;
    std::function<int()> hostEntry; // threads of the system itself

    ThreadState state() const { return state_; } // changed only by the kernel
    Wait wait = Wait::None;
    bool cbWait = false; // sleeping with callbacks
    int wakeupCount = 0;
    std::int64_t readySeq = 0; // order among equals in the ready queue
    std::uint64_t timer = 0;   // pending timer event, 0 if none
    SceUID waitTarget = 0;     // thread waited for (ThreadEnd)
    int targetStatus = 0;      // that thread's exit status, once it ended
    int exitStatus = 0;
    bool deleteOnExit = false;

    bool killed = false;
    bool exited = false;          // its end is booked; it unwinds to its base
    Kernel *kernel = nullptr;     // the one it runs on
    std::unique_ptr<Fiber> fiber; // its context, from its start until it has unwound

private:
    friend class Kernel;
    ThreadState state_ = ThreadState::Dormant;
    // Where the kernel has counted it, so that it takes it out of the same.
    bool queued_ = false;                     // in the ready queue, under readyKey_
    std::pair<int, std::int64_t> readyKey_{}; // the priority it was queued with, and readySeq
    bool live_ = false;                       // among the live threads, those of liveIn_
    Module *liveIn_ = nullptr;
    bool timed_ = false;   // among the threads that time or the CPU will run
    SceUID endWaitOn_ = 0; // among the waiters for that thread's end
};

class Kernel {
public:
    using Action = std::function<void()>;

    Kernel();
    ~Kernel();

    // ---- time ----
    std::uint64_t now = 0; // µs since the first power-on
    std::uint64_t cpu = 0; // µs of system time (stands still while the device is off)
    bool cpuRunning = true;

    // Events. Cpu events fire at a cpu time, device events at a time of `now`.
    // Each has a name ("vblank", "thread delay"), a string that outlives it,
    // which the core's deadlock and livelock reports give.
    std::uint64_t atCpu(std::uint64_t cpuTime, const char *name, Action action);
    std::uint64_t atNow(std::uint64_t time, const char *name, Action action);
    // Cancels the event whose id `event` holds, if any, and clears the id.
    void cancel(std::uint64_t &event);
    // Arms t's timer, an event named name: at cpuTime, runs onTimer (if any),
    // then ends t's wait. Waking t earlier cancels the timer.
    void wakeAtCpu(Thread *t, std::uint64_t cpuTime, const char *name, Action onTimer = nullptr);
    void clearCpuEvents();

    // ---- threads ----
    Thread *current(); // the thread holding the CPU, or null
    Thread *find(SceUID id);
    SceUID create(const std::string &name, int priority, int stackSize, SceUInt attr, Module *module);
    int start(Thread *t, const void *args, SceSize len);
    void makeReady(Thread *t, bool front = false);
    void setPriority(Thread *t, int priority);
    // Deletes t: its record goes now, or, while its context still unwinds,
    // as soon as it has. Its id stays unknown for good (ids are not reused).
    void remove(Thread *t);
    // Blocks the current thread until it is readied again. Runs its callbacks
    // when it waits with CB. Throws ThreadKilled when the thread must end.
    void block(Wait why);
    // Gives up the CPU when a strictly better thread is ready.
    void preemptIfNeeded();
    void wake(Thread *t); // ends the thread's wait
    // Books the end of the current thread; the caller then unwinds it (throw
    // ThreadKilled) and it gives up the CPU at its base.
    void exitCurrent(int status, bool remove);
    // Ends every thread for which pred is true; they unwind when next dispatched.
    void killWhere(const std::function<bool(Thread &)> &pred);
    bool anyLiveThreads() const { return live_ > 0; } // started and not ended
    // Whether a thread is ready, or waits for what time brings on its own (a
    // delay, the vertical blank, an audio channel, a controller sample).
    bool anyReadyOrTimed() const { return timed_ > 0; }
    int liveThreadsOf(const Module *module) const;
    std::string describeThreads() const;
    // The events not yet fired nor cancelled, soonest first, one line each
    // (at most kEventsDescribed, then how many more); empty when none.
    std::string describeEvents() const;
    static constexpr std::size_t kEventsDescribed = 10;

    // ---- callbacks ----
    SceUID createCallback(const std::string &name, SceKernelCallbackFunction func, void *arg);
    Callback *findCallback(SceUID id);
    void notifyCallback(Callback *cb, int arg);
    void removeCallbacksOf(SceUID thread);

    // ---- driver ----
    // The core's runUntil (machine/run_until.cpp) drives these: it gives the CPU to
    // the best ready thread until that one blocks, and fires the next event
    // (up to `limit`, cpu events only while cpuAllowed) when none is ready.
    void dispatchReady();
    bool hasReady() const;
    const Thread *nextReady() const { return pickReady(); } // the one dispatchReady would run
    // Moves both clocks to t (never back) without an event: real time passing.
    void advanceTo(std::uint64_t t);
    bool fireNextEvent(bool cpuAllowed, std::uint64_t limit);
    std::uint64_t nextEventTime(bool cpuAllowed) const; // in `now` terms; UINT64_MAX if none
    // Ends every thread: each unwinds on the CPU in turn; then removes them.
    void joinAll();

    std::map<SceUID, std::unique_ptr<Thread>> threads; // those not deleted; changed only by the kernel
    std::map<SceUID, std::unique_ptr<Callback>> callbacks;

private:
    struct Event {
        std::uint64_t time;
        std::uint64_t seq;
        std::uint64_t id;
        bool operator>(const Event &o) const { return time != o.time ? time > o.time : seq > o.seq; }
    };
    using Queue = std::priority_queue<Event, std::vector<Event>, std::greater<Event>>;
    Queue cpuQueue_, nowQueue_;
    // The events not yet fired nor cancelled, by id.
    struct Pending {
        const char *name;
        std::uint64_t time; // on its clock
        bool cpu;           // on cpu time
        Action action;
    };
    std::map<std::uint64_t, Pending> actions_;
    std::uint64_t eventSeq_ = 0;
    std::uint64_t nextEventId_ = 1;
    SceUID nextUid_ = 0x04001000;
    std::int64_t readyCounter_ = 0;
    std::int64_t frontCounter_ = 0;
    Thread *running_ = nullptr;
    // Kept as threads change state, so that dispatch and the driver's checks
    // never walk every thread: the ready threads by (priority, readySeq),
    // threads that must end first; counts; waiters by the thread they wait for.
    std::map<std::pair<int, std::int64_t>, Thread *> ready_;
    int live_ = 0, timed_ = 0;
    std::map<const Module *, int> liveByModule_;
    std::set<std::pair<SceUID, SceUID>> endWaiters_; // (thread waited for, waiter)
    Fiber driver_;                                   // the context of the host thread that runs the machine

    std::uint64_t push(Queue &q, std::uint64_t time, const char *name, Action action);
    static void fiberMain(void *thread) noexcept;
    void threadMain(Thread *t);
    void yieldCpu(Thread *t); // back to the driver
    void runCallbacks(Thread *t);
    Thread *pickReady() const { return ready_.empty() ? nullptr : ready_.begin()->second; }
    void setState(Thread *t, ThreadState state);
    void giveCpu(Thread *t);
};

} // namespace hh
