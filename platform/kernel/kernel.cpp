/*
 * Schedules guest threads as fibers on one host thread and keeps the simulated time they run in.
 * The driver picks a ready thread, switches to its fiber and gets control back when that thread
 * blocks, is preempted or ends. Events wait in two queues, one timed by now and one by cpu, which
 * moves only while cpuRunning is set; firing one moves the clocks first and then runs its action.
 * State changes go through setState, which keeps the ready queue, counters and end waiters in
 * step; a killed thread ends by unwinding its own stack.
 */
#include "kernel.hpp"

#include "host/trace.hpp"
#include "psperror.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <exception>
#include <new>
#include <sstream>
#include <thread>

namespace hh {

Kernel::Kernel() = default;

Kernel::~Kernel() = default;

// ---------------------------------------------------------------- events

std::uint64_t Kernel::push(Queue &q, std::uint64_t time, const char *name, Action action) {
    std::uint64_t id = nextEventId_++;
    // The action is kept here under its id and the queue holds only the id, so an event can be
    // cancelled without searching the queue.
    actions_.emplace(id, Pending{name, time, &q == &cpuQueue_, std::move(action)});
    q.push(Event{time, eventSeq_++, id});
    return id;
}

// A time already past is moved up to the present: with cpu at 500, a request for 300 is queued for
// 500.
std::uint64_t Kernel::atCpu(std::uint64_t cpuTime, const char *name, Action action) {
    return push(cpuQueue_, std::max(cpuTime, cpu), name, std::move(action));
}

std::uint64_t Kernel::atNow(std::uint64_t time, const char *name, Action action) {
    return push(nowQueue_, std::max(time, now), name, std::move(action));
}

// The queue entry stays behind without an action until nextEventTime drops it from the top.
void Kernel::cancel(std::uint64_t &event) { actions_.erase(event), event = 0; }

void Kernel::clearCpuEvents() {
    while (!cpuQueue_.empty()) {
        // The action must go with its queue entry, or describeEvents would go on listing it.
        actions_.erase(cpuQueue_.top().id);
        cpuQueue_.pop();
    }
}

std::uint64_t Kernel::nextEventTime(bool cpuAllowed) const {
    auto &self = const_cast<Kernel &>(*this);
    // Drop cancelled events from the tops so the answer is exact.
    for (Queue *q : {&self.cpuQueue_, &self.nowQueue_})
        while (!q->empty() && !actions_.count(q->top().id)) q->pop();
    std::uint64_t best = UINT64_MAX;
    if (!nowQueue_.empty()) best = nowQueue_.top().time;
    if (cpuAllowed && !cpuQueue_.empty()) {
        // A cpu time is turned into device time by its distance from cpu: with now 1000 and cpu
        // 400, an event at cpu 450 is due at 1050.
        std::uint64_t t = now + (cpuQueue_.top().time - cpu);
        if (t < best) best = t;
    }
    return best;
}

// Fires at most one event and returns false, with the clocks untouched, when none is due by limit.
bool Kernel::fireNextEvent(bool cpuAllowed, std::uint64_t limit) {
    std::uint64_t t = nextEventTime(cpuAllowed);
    if (t == UINT64_MAX || t > limit) return false;
    // At equal times events fire in the order they were scheduled, whichever
    // clock they are on.
    bool fromNow = !nowQueue_.empty() && nowQueue_.top().time == t;
    if (fromNow && cpuAllowed && !cpuQueue_.empty() && now + (cpuQueue_.top().time - cpu) == t &&
        cpuQueue_.top().seq < nowQueue_.top().seq)
        fromNow = false;
    Queue &q = fromNow ? nowQueue_ : cpuQueue_;
    Event e = q.top();
    q.pop();
    std::uint64_t delta = t - now;
    // The clocks move before the action runs, so it sees the time it was due at.
    now = t;
    if (cpuRunning) cpu += delta;
    auto it = actions_.find(e.id);
    if (it == actions_.end()) return true;
    // Taken out of the map before the call, because the action may itself schedule or cancel
    // events.
    Action a = std::move(it->second.action);
    actions_.erase(it);
    a();
    return true;
}

// Moves the clocks without firing events, and never backwards.
void Kernel::advanceTo(std::uint64_t t) {
    if (t <= now) return;
    if (cpuRunning) cpu += t - now;
    now = t;
}

// ---------------------------------------------------------------- threads

Thread *Kernel::current() { return running_; }

Thread *Kernel::find(SceUID id) {
    auto it = threads.find(id);
    // A dead thread can stay in the map until its fiber has unwound; to callers it is already
    // gone.
    if (it == threads.end() || it->second->state_ == ThreadState::Dead) return nullptr;
    return it->second.get();
}

SceUID Kernel::create(const std::string &name, int priority, int stackSize, SceUInt attr, Module *module) {
    auto t = std::make_unique<Thread>();
    t->id = nextUid_++;
    t->name = name;
    t->priority = priority;
    t->stackSize = stackSize;
    t->attr = attr;
    t->module = module;
    t->kernel = this;
    SceUID id = t->id;
    threads.emplace(id, std::move(t));
    return id;
}

int Kernel::start(Thread *t, const void *args, SceSize len) {
    // A thread that has exited is Dormant while still on its fiber; it cannot start again until
    // giveCpu has destroyed that fiber.
    if (t->state_ != ThreadState::Dormant || t->fiber) return (int)SCE_KERNEL_ERROR_NOT_DORMANT;
    try {
        t->fiber = std::make_unique<Fiber>(&Kernel::fiberMain, t, Fiber::kStackSize);
    } catch (const std::bad_alloc &) { return (int)SCE_KERNEL_ERROR_NO_MEMORY; }
    t->exited = false;
    // The arguments are copied, so the caller's buffer need not outlive this call.
    if (args && len)
        t->args.assign((const char *)args, (const char *)args + len);
    else
        t->args.clear();
    makeReady(t);
    return 0;
}

// These waits, together with all ready threads, make up the timed_ count; sleeps and waits for a
// thread's or module's end stay out of it.
static bool timedWait(Wait w) { return w == Wait::Delay || w == Wait::Vblank || w == Wait::Audio || w == Wait::Ctrl; }

static bool isLive(ThreadState s) {
    return s == ThreadState::Ready || s == ThreadState::Running || s == ThreadState::Waiting;
}

// Takes t out of the structures of its old state and puts it in those of the
// new one (a ready thread again: queued anew, with its priority and readySeq
// of now). A waiting thread's wait is set before it is counted as waiting.
void Kernel::setState(Thread *t, ThreadState state) {
    // Each undo step uses the key, module or target remembered at entry, since priority, module
    // and waitTarget may have changed since then.
    if (t->queued_) ready_.erase(t->readyKey_), t->queued_ = false;
    if (t->live_) {
        if (--liveByModule_[t->liveIn_] == 0) liveByModule_.erase(t->liveIn_);
        --live_, t->live_ = false;
    }
    if (t->timed_) --timed_, t->timed_ = false;
    if (t->endWaitOn_) endWaiters_.erase({t->endWaitOn_, t->id}), t->endWaitOn_ = 0;

    t->state_ = state;
    if (state == ThreadState::Ready) {
        // Threads that must end unwind first.
        t->readyKey_ = {t->killed ? -1 : t->priority, t->readySeq};
        ready_.emplace(t->readyKey_, t);
        t->queued_ = true;
    }
    if (isLive(state)) {
        ++liveByModule_[t->module];
        t->liveIn_ = t->module;
        ++live_, t->live_ = true;
    }
    if (state == ThreadState::Ready || (state == ThreadState::Waiting && timedWait(t->wait)))
        ++timed_, t->timed_ = true;
    if (state == ThreadState::Waiting && (t->wait == Wait::ThreadEnd || t->wait == Wait::Module)) {
        // Pairs of target and waiter, so that exitCurrent finds the waiters of one thread as a
        // single range.
        t->endWaitOn_ = t->waitTarget;
        endWaiters_.emplace(t->waitTarget, t->id);
    }
}

void Kernel::makeReady(Thread *t, bool front) {
    // Front numbers count down from far below the ordinary ones, so a thread put in front comes
    // before others of its priority, and the latest such thread comes first.
    t->readySeq = front ? --frontCounter_ - (INT64_MAX / 2) : ++readyCounter_;
    setState(t, ThreadState::Ready);
}

void Kernel::setPriority(Thread *t, int priority) {
    // A thread that is not queued takes its new place when it is next made ready.
    t->priority = priority;
    if (t->state_ == ThreadState::Ready) setState(t, ThreadState::Ready); // its place, same readySeq
}

void Kernel::remove(Thread *t) {
    setState(t, ThreadState::Dead);
    // With a fiber left, the record must stay until giveCpu sees the fiber finished, since the
    // stack still refers to it.
    if (!t->fiber) threads.erase(t->id);
}

bool Kernel::hasReady() const { return !ready_.empty(); }

int Kernel::liveThreadsOf(const Module *module) const {
    auto it = liveByModule_.find(module);
    return it == liveByModule_.end() ? 0 : it->second;
}

// The trace counts the platform calls in progress per host thread; each guest
// thread keeps its own count, carried across its switches.
void Kernel::giveCpu(Thread *t) {
    setState(t, ThreadState::Running);
    running_ = t;
    const int depth = trace::callDepth();
    trace::cpuWatch().take(static_cast<std::uint64_t>(t->id), t->name);
    // Returns when the thread yields or finishes.
    driver_.switchTo(*t->fiber);
    trace::cpuWatch().release();
    trace::cpuWatch().mark(false);
    trace::callDepth() = depth;
    if (t->fiber->finished()) {
        // Freed here, on the driver's context, because a fiber cannot unmap the stack it is
        // running on.
        t->fiber.reset();
        if (t->state_ == ThreadState::Dead) threads.erase(t->id); // deleted while it unwound
    }
}

// Only switches: the caller must have set the thread's state first, or nothing would dispatch it
// again.
void Kernel::yieldCpu(Thread *t) {
    running_ = nullptr;
    const int depth = trace::callDepth();
    t->fiber->switchTo(driver_);
    trace::callDepth() = depth;
}

void Kernel::dispatchReady() {
    if (Thread *t = pickReady()) giveCpu(t);
}

// threadMain catches only ThreadKilled; any other exception that gets past it meets noexcept and
// terminates the program.
void Kernel::fiberMain(void *thread) noexcept {
    Thread *t = static_cast<Thread *>(thread);
    t->kernel->threadMain(t);
    // Nothing is left on the stack to destroy: the fiber ends here.
    t->fiber->finish(t->kernel->driver_);
}

void Kernel::threadMain(Thread *t) {
    trace::callDepth() = 0;
    trace::cpuWatch().mark(true);
    int status = 0;
    try {
        // A thread killed after its start but before its first run never enters its entry
        // function.
        if (t->killed) throw ThreadKilled{};
        if (t->hostEntry)
            status = t->hostEntry();
        else
            status = t->entry((SceSize)t->args.size(), t->args.empty() ? nullptr : t->args.data());
    } catch (ThreadKilled &) {
        status = (int)SCE_KERNEL_ERROR_THREAD_TERMINATED;
        // A killed thread ends up Dead instead of Dormant, so it cannot be started again.
        t->deleteOnExit = true;
    }
    // If exitCurrent already ran for this thread, its status and state must stand.
    if (!t->exited) exitCurrent(status, t->deleteOnExit);
    running_ = nullptr;
}

// Records the end of the running thread but does not leave its stack; the caller must still unwind
// to threadMain.
void Kernel::exitCurrent(int status, bool remove) {
    Thread *t = running_;
    t->exitStatus = status;
    cancel(t->timer);
    std::vector<Thread *> waiters; // in the order of their ids
    // Waiters are collected before any is woken, because wake leads to setState, which erases from
    // endWaiters_ and would invalidate the iterator. For id 12 the search starts at {12, INT_MIN}
    // and takes {12, 5} and {12, 9}, stopping at the first pair of another target.
    for (auto it = endWaiters_.lower_bound({t->id, INT_MIN}); it != endWaiters_.end() && it->first == t->id; ++it)
        waiters.push_back(threads.at(it->second).get());
    for (Thread *w : waiters) {
        w->targetStatus = status;
        wake(w);
    }
    removeCallbacksOf(t->id);
    t->wait = Wait::None;
    setState(t, remove ? ThreadState::Dead : ThreadState::Dormant);
    t->exited = true;
}

void Kernel::wake(Thread *t) {
    // A ready thread whose wait is still set was queued only to run callbacks; clearing the wait
    // tells block that it is over, and it needs no second queueing.
    if (t->state_ != ThreadState::Waiting && !(t->state_ == ThreadState::Ready && t->wait != Wait::None)) return;
    cancel(t->timer);
    t->wait = Wait::None;
    if (t->state_ == ThreadState::Waiting) makeReady(t);
}

void Kernel::block(Wait why) {
    Thread *t = running_;
    // A thread that must end, or has ended, blocks no more: it unwinds, and
    // while it does (a destructor making a call) it never switches away.
    if (t->killed || t->exited) {
        // Throwing while another exception unwinds the stack could terminate the program, so the
        // call just returns.
        if (std::uncaught_exceptions()) return;
        throw ThreadKilled{};
    }
    // Callbacks notified before the wait run as it begins.
    if (t->cbWait) runCallbacks(t);
    // Set before the state, since setState reads it to choose the counters.
    t->wait = why;
    setState(t, ThreadState::Waiting);
    for (;;) {
        yieldCpu(t);
        if (t->killed) {
            t->wait = Wait::None;
            cancel(t->timer);
            if (std::uncaught_exceptions()) return;
            throw ThreadKilled{};
        }
        // wake clears wait but notifyCallback leaves it set, which tells a finished wait from a
        // visit for callbacks. It is read before the callbacks run, since they may change it.
        bool stillWaiting = t->wait != Wait::None;
        if (t->cbWait) runCallbacks(t);
        if (!stillWaiting || t->wait == Wait::None) break;
        setState(t, ThreadState::Waiting); // dispatched only to run callbacks
    }
    t->cbWait = false;
}

// A lower number is a higher priority, and an equal one does not preempt: a thread at 32 gives way
// to a ready one at 31, not to another at 32. It is requeued in front, so it resumes before its
// equals.
void Kernel::preemptIfNeeded() {
    Thread *t = running_;
    Thread *best = pickReady();
    if (!t || t->exited || !best || best->priority >= t->priority) return;
    makeReady(t, true);
    yieldCpu(t);
    if (t->killed && !std::uncaught_exceptions()) throw ThreadKilled{};
}

// Marks threads rather than stopping them: a queued or waiting one unwinds at its next dispatch,
// the running one at its next block. Dormant ones have nothing to unwind and are removed at once.
void Kernel::killWhere(const std::function<bool(Thread &)> &pred) {
    for (auto it = threads.begin(); it != threads.end();) {
        Thread *t = (it++)->second.get(); // the step first: remove() may erase t
        if (t->state_ == ThreadState::Dead || !pred(*t)) continue;
        if (t->state_ == ThreadState::Dormant) {
            remove(t);
            continue;
        }
        t->killed = true;
        cancel(t->timer);
        if (t->state_ == ThreadState::Waiting)
            makeReady(t);
        else if (t->state_ == ThreadState::Ready)
            setState(t, ThreadState::Ready); // requeued as one that must end: ahead of the others
    }
}

static const char *waitName(Wait w, bool cb) {
    switch (w) {
    case Wait::None: return "nothing";
    case Wait::Delay: return cb ? "a delay (with callbacks)" : "a delay";
    case Wait::Sleep: return cb ? "a wakeup (sleeping with callbacks)" : "a wakeup (sleeping)";
    case Wait::Vblank: return "the vertical blank";
    case Wait::Audio: return "an audio channel";
    case Wait::Ctrl: return "a controller sample";
    case Wait::ThreadEnd: return "another thread's end";
    case Wait::Module: return "a module's start";
    }
    return "?";
}

std::string Kernel::describeEvents() const {
    // Soonest first, each at its time of the device's clock; a cpu event
    // while the CPU stands still (the device off) at its system time.
    struct Line {
        bool stopped;
        std::uint64_t time, id;
        const char *name;
    };
    std::vector<Line> lines;
    for (auto &[id, p] : actions_) {
        const bool stopped = p.cpu && !cpuRunning;
        // With now at 5 s and cpu at 3 s, an event at cpu 3.5 s is listed at 5.5 s; while cpu
        // stands still no device time can be worked out, so its own time is kept.
        lines.push_back({stopped, p.cpu && !stopped ? now + (p.time - cpu) : p.time, id, p.name});
    }
    std::sort(lines.begin(), lines.end(), [](const Line &a, const Line &b) {
        // Stopped events sort last, and the id settles equal times.
        return a.stopped != b.stopped ? b.stopped : a.time != b.time ? a.time < b.time : a.id < b.id;
    });
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(6);
    for (std::size_t i = 0; i < lines.size() && i < kEventsDescribed; i++)
        out << "  event \"" << lines[i].name << "\" at " << lines[i].time / 1e6 << " s"
            << (lines[i].stopped ? " of system time, which stands still while the device is off" : "") << "\n";
    if (lines.size() > kEventsDescribed) out << "  and " << lines.size() - kEventsDescribed << " more events\n";
    return out.str();
}

std::string Kernel::describeThreads() const {
    std::ostringstream out;
    for (auto &[id, t] : threads) {
        if (t->state_ != ThreadState::Waiting && t->state_ != ThreadState::Ready) continue;
        out << "  thread \"" << t->name << "\" (id 0x" << std::hex << id << std::dec << ", priority " << t->priority
            << ") waits for " << waitName(t->wait, t->cbWait) << "\n";
    }
    return out.str();
}

void Kernel::joinAll() {
    // Must run on the driver's context, as giveCpu switches away from it. The loop goes on until
    // no thread is ready, which lets the killed ones unwind and be erased.
    killWhere([](Thread &) { return true; });
    while (Thread *t = pickReady()) giveCpu(t);
}

// ---------------------------------------------------------------- callbacks

SceUID Kernel::createCallback(const std::string &name, SceKernelCallbackFunction func, void *arg) {
    auto cb = std::make_unique<Callback>();
    cb->id = nextUid_++;
    cb->name = name;
    cb->func = func;
    cb->arg = arg;
    // The creating thread owns the callback and is the one that runs it; 0 means that no guest
    // thread was running.
    cb->owner = running_ ? running_->id : 0;
    SceUID id = cb->id;
    callbacks.emplace(id, std::move(cb));
    return id;
}

Callback *Kernel::findCallback(SceUID id) {
    auto it = callbacks.find(id);
    return it == callbacks.end() ? nullptr : it->second.get();
}

void Kernel::notifyCallback(Callback *cb, int arg) {
    // Notifications add up but only the last argument is kept: 3 and then 8 reach the function as
    // count 2 and argument 8.
    cb->notifyCount++;
    cb->notifyArg = arg;
    Thread *owner = find(cb->owner);
    // A callback runs only on its own thread, while that thread sleeps with CB.
    if (owner && owner->state_ == ThreadState::Waiting && owner->cbWait) makeReady(owner);
}

void Kernel::runCallbacks(Thread *t) {
    // The search starts over after each call, because the function may create or delete callbacks
    // and so invalidate an iterator.
    for (;;) {
        Callback *due = nullptr;
        for (auto &[id, cb] : callbacks)
            if (cb->owner == t->id && cb->notifyCount > 0) {
                due = cb.get();
                break;
            }
        if (!due) return;
        // The function gets the notifications since it last ran and the
        // latest one's argument; both start again from zero.
        const int count = due->notifyCount, notifyArg = due->notifyArg;
        // Reset and copied out before the call, so that a notification sent meanwhile counts for
        // another round and the function may delete its own callback.
        due->notifyCount = 0;
        due->notifyArg = 0;
        auto func = due->func;
        void *arg = due->arg;
        if (func) func(count, notifyArg, arg); // one created without a function only counts
    }
}

void Kernel::removeCallbacksOf(SceUID thread) {
    for (auto it = callbacks.begin(); it != callbacks.end();)
        if (it->second->owner == thread)
            it = callbacks.erase(it);
        else
            ++it;
}

} // namespace hh
