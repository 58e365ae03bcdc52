// Thread manager calls: threads, waits, callbacks, exit.
#include "host/trace.hpp"
#include "kernel/kernel.hpp"
#include "loader/loader.hpp"
#include "machine/board.hpp"
#include "psperror.h"
#include "pspkernel.h"
#include "psploadexec.h"
#include "pspthreadman.h"

#include <new>

using namespace hh;

// Both delay calls come here; cb only marks whether the wait is one that lets callbacks run. The
// return value is 0 once the thread has been woken.
static int delay(SceUInt us, bool cb) {
    Kernel &k = kernel();
    Thread *t = k.current();
    t->cbWait = cb;
    // The wake-up is booked before the thread blocks, since nothing after the block runs until
    // something wakes it. The time is CPU time in microseconds: at cpu 1000 a delay of 500 is due
    // at 1500. A delay of 0 still goes through the block.
    k.wakeAtCpu(t, k.cpu + us, "thread delay");
    k.block(Wait::Delay);
    return 0;
}

// Works as a pair with kernelWakeupThread, which counts the wake-ups that found the thread not
// asleep. Each counted one pays for one sleep: after two early wake-ups the next two sleeps return
// at once and the third blocks.
static int sleep(bool cb) {
    Kernel &k = kernel();
    Thread *t = k.current();
    if (t->wakeupCount > 0) {
        t->wakeupCount--;
        return 0;
    }
    t->cbWait = cb;
    k.block(Wait::Sleep);
    return 0;
}

extern "C" {

// Attribute bits a user-mode caller may give; any other is refused.
constexpr SceUInt kUserThreadAttrs = 0xF8F060FFu;
// The largest stack a thread can get: the 24 MiB of user memory.
constexpr SceUInt kMaxStackSize = 0x1800000u;

// The device's order: name, stack size, priority, entry, attributes, then
// memory. A null entry is taken; starting such a thread is refused.
static SceUID createThread(Kernel &k, const char *name, SceKernelThreadEntry entry, int initPriority, SceUInt stack,
                           SceUInt attr, bool kernelMode) {
    // A user-mode caller gets 8 to 119, a kernel-mode one 1 to 126, both ends included. The checks
    // below run in a fixed order, and the first that fails decides the error when several
    // arguments are bad.
    const int minPriority = kernelMode ? 0x01 : 0x08, maxPriority = kernelMode ? 0x7E : 0x77;
    if (!name) return (SceUID)SCE_KERNEL_ERROR_ERROR;
    // The size is unsigned here, so a negative size from the caller has become a huge one: it
    // passes this test and is caught by the upper limit below.
    if (stack < 0x200) return (SceUID)SCE_KERNEL_ERROR_ILLEGAL_STACK_SIZE;
    if (initPriority < minPriority || initPriority > maxPriority) return (SceUID)SCE_KERNEL_ERROR_ILLEGAL_PRIORITY;
    if (entry && !inLoadedCode(reinterpret_cast<const void *>(entry))) return (SceUID)SCE_KERNEL_ERROR_ILLEGAL_ADDR;
    if (!kernelMode && (attr & ~kUserThreadAttrs)) return (SceUID)SCE_KERNEL_ERROR_ILLEGAL_ATTR;
    if (stack > kMaxStackSize) return (SceUID)SCE_KERNEL_ERROR_NO_MEMORY;
    // The host out of memory is the device out of memory, not the end of the run.
    try {
        // The stack is rounded up to a multiple of 256 bytes: 0x200 stays as it is, 0x201 becomes
        // 0x300. The limit checked above keeps the addition from overflowing.
        SceUID id = k.create(name, initPriority, static_cast<int>((stack + 0xFF) & ~0xFFu), attr, currentModule());
        k.find(id)->entry = entry;
        return id;
    } catch (const std::bad_alloc &) { return (SceUID)SCE_KERNEL_ERROR_NO_MEMORY; }
}

SceUID sceKernelCreateThread(const char *name, SceKernelThreadEntry entry, int initPriority, int stackSize,
                             SceUInt attr, SceKernelThreadOptParam *option) {
    HH_API("sceKernelCreateThread");
    // The return address has to be taken in the exported function itself; inside a helper it could
    // name this code instead of the program's. The module found there decides which priorities and
    // attributes createThread accepts.
    Module *caller = callerModule(__builtin_return_address(0));
    // A caller that lies in no module counts as kernel mode.
    const bool kernelMode = !caller || caller->kernel();
    SceUID r = createThread(kernel(), name, entry, initPriority, static_cast<SceUInt>(stackSize), attr, kernelMode);
    return HH_RET(r, name, (const void *)entry, initPriority, stackSize, attr, (const void *)option);
}

// Checks the id, the argument length and the entry in that order, then hands the thread to the
// kernel. Id 0 does not mean the caller here, as it does when changing a priority; it has an error
// of its own.
static int kernelStartThread(Kernel &k, SceUID thid, SceSize arglen, void *argp) {
    Thread *t = thid == 0 ? nullptr : k.find(thid);
    if (thid == 0) return (int)SCE_KERNEL_ERROR_ILLEGAL_THID;
    if (!t) return (int)SCE_KERNEL_ERROR_UNKNOWN_THID;
    // A length of 0x80000000 or more is negative as a signed number and is refused before the
    // kernel sees it.
    if (static_cast<int>(arglen) < 0) return (int)SCE_KERNEL_ERROR_ILLEGAL_ADDR;
    // Creation accepts a null entry, so this is where such a thread is stopped, unless it has a
    // host entry to run instead.
    if (!t->entry && !t->hostEntry) return (int)SCE_KERNEL_ERROR_ILLEGAL_ENTRY;
    int started = k.start(t, argp, arglen);
    // The started thread may come before the caller, so the switch is offered at once, but only
    // after a successful start.
    if (started == 0) k.preemptIfNeeded();
    return started;
}

int sceKernelStartThread(SceUID thid, SceSize arglen, void *argp) {
    HH_API("sceKernelStartThread");
    int r = kernelStartThread(kernel(), thid, arglen, argp);
    return HH_RET(r, thid, arglen, (const void *)argp);
}

static int kernelDeleteThread(Kernel &k, SceUID thid) {
    Thread *t = k.find(thid);
    if (!t) return (int)SCE_KERNEL_ERROR_UNKNOWN_THID;
    // Only a dormant thread can be removed here. One that is still ready, running or waiting has
    // to end first, or be ended by sceKernelTerminateDeleteThread.
    if (t->state() != ThreadState::Dormant) return (int)SCE_KERNEL_ERROR_NOT_DORMANT;
    k.remove(t);
    return 0;
}

int sceKernelDeleteThread(SceUID thid) {
    HH_API("sceKernelDeleteThread");
    int r = kernelDeleteThread(kernel(), thid);
    return HH_RET(r, thid);
}

static int kernelTerminateDeleteThread(Kernel &k, SceUID thid) {
    Thread *t = k.find(thid);
    if (!t) return (int)SCE_KERNEL_ERROR_UNKNOWN_THID;
    // A thread cannot end itself this way, as the code running here is on its own stack. It leaves
    // through exitThread, which unwinds that stack.
    if (t == k.current()) return (int)SCE_KERNEL_ERROR_ILLEGAL_CONTEXT;
    k.killWhere([thid](Thread &x) { return x.id == thid; });
    return 0;
}

int sceKernelTerminateDeleteThread(SceUID thid) {
    HH_API("sceKernelTerminateDeleteThread");
    int r = kernelTerminateDeleteThread(kernel(), thid);
    return HH_RET(r, thid);
}

// Inlined, so that the trace sees the return address of the exported call.
__attribute__((always_inline)) static inline int exitThread(int status, bool remove, const char *call) {
    HH_API(call);
    // The call is recorded before the exit, because the throw below means no result is ever
    // returned to record.
    HH_VOID(status);
    kernel().exitCurrent(status, remove);
    // Control does not go back to the caller. The exception unwinds the thread's stack, so
    // destructors in the frames it passes still run.
    throw ThreadKilled{};
}

int sceKernelExitThread(int status) { return exitThread(status, false, "sceKernelExitThread"); }
int sceKernelExitDeleteThread(int status) { return exitThread(status, true, "sceKernelExitDeleteThread"); }

int sceKernelDelayThread(SceUInt us) {
    HH_API("sceKernelDelayThread");
    return HH_RET(delay(us, false), us);
}

int sceKernelDelayThreadCB(SceUInt us) {
    HH_API("sceKernelDelayThreadCB");
    return HH_RET(delay(us, true), us);
}

int sceKernelSleepThread(void) {
    HH_API("sceKernelSleepThread");
    return HH_RET(sleep(false));
}

int sceKernelSleepThreadCB(void) {
    HH_API("sceKernelSleepThreadCB");
    return HH_RET(sleep(true));
}

// Wakes a thread out of sleep(), or leaves it a credit that its next sleep() uses up.
static int kernelWakeupThread(Kernel &k, SceUID thid) {
    Thread *t = k.find(thid);
    if (!t) return (int)SCE_KERNEL_ERROR_UNKNOWN_THID;
    // Both tests are needed: a thread waiting for something else, such as a delay, must not be
    // woken from that wait, so its wake-up is counted. A real wake is not counted as well, or the
    // following sleep would return too early.
    if (t->state() == ThreadState::Waiting && t->wait == Wait::Sleep) {
        k.wake(t);
        k.preemptIfNeeded();
    } else
        t->wakeupCount++;
    return 0;
}

int sceKernelWakeupThread(SceUID thid) {
    HH_API("sceKernelWakeupThread");
    int r = kernelWakeupThread(kernel(), thid);
    return HH_RET(r, thid);
}

// Gives the exit status of the target, at once if it is already dormant, otherwise after blocking
// until its end.
static int kernelWaitThreadEnd(Kernel &k, SceUID thid, SceUInt *timeout) {
    Thread *t = k.find(thid);
    if (!t) return (int)SCE_KERNEL_ERROR_UNKNOWN_THID;
    if (t->state() == ThreadState::Dormant) return t->exitStatus;
    // The target has to be noted before the block, since the caller can set nothing more once it
    // is waiting.
    k.current()->waitTarget = thid;
    k.block(Wait::ThreadEnd);
    // The thread is looked up again because it may have been deleted during the wait, which would
    // leave the earlier pointer dangling. If it is gone its status went with it, and the answer is
    // 0.
    Thread *done = k.find(thid);
    return done ? done->exitStatus : 0;
}

int sceKernelWaitThreadEnd(SceUID thid, SceUInt *timeout) {
    HH_API("sceKernelWaitThreadEnd");
    int r = kernelWaitThreadEnd(kernel(), thid, timeout);
    return HH_RET(r, thid, (const void *)timeout);
}

int sceKernelGetThreadId(void) {
    HH_API("sceKernelGetThreadId");
    // Outside any thread there is no current one, and the answer is 0.
    return HH_RET(kernel().current() ? kernel().current()->id : 0);
}

int sceKernelGetThreadCurrentPriority(void) {
    HH_API("sceKernelGetThreadCurrentPriority");
    return HH_RET(kernel().current() ? kernel().current()->priority : 0);
}

static int kernelChangeThreadPriority(Kernel &k, SceUID thid, int priority) {
    // Id 0 means the calling thread. With no current thread that gives null and ends in the same
    // error as an unknown id.
    Thread *t = thid == 0 ? k.current() : k.find(thid);
    if (!t) return (int)SCE_KERNEL_ERROR_UNKNOWN_THID;
    if (priority < 0x08 || priority > 0x77) return (int)SCE_KERNEL_ERROR_ILLEGAL_PRIORITY;
    k.setPriority(t, priority);
    // The change can put another ready thread ahead, for instance when the caller lowers itself,
    // so the choice of thread is made again before returning.
    k.preemptIfNeeded();
    return 0;
}

int sceKernelChangeThreadPriority(SceUID thid, int priority) {
    HH_API("sceKernelChangeThreadPriority");
    int r = kernelChangeThreadPriority(kernel(), thid, priority);
    return HH_RET(r, thid, priority);
}

int sceKernelRotateThreadReadyQueue(int priority) {
    HH_API("sceKernelRotateThreadReadyQueue");
    return HH_RET(delay(0, false), priority);
}

int sceKernelCheckCallback(void) {
    HH_API("sceKernelCheckCallback");
    return HH_RET(0);
}

static SceUID kernelCreateCallback(Kernel &k, const char *name, SceKernelCallbackFunction func, void *arg) {
    if (!name) return (SceUID)SCE_KERNEL_ERROR_ERROR;
    // Checked at creation, so that an address outside loaded code is refused to the caller instead
    // of being called later.
    if (func && !inLoadedCode(reinterpret_cast<const void *>(func))) return (SceUID)SCE_KERNEL_ERROR_ILLEGAL_ADDR;
    return k.createCallback(name, func, arg);
}

SceUID sceKernelCreateCallback(const char *name, SceKernelCallbackFunction func, void *arg) {
    HH_API("sceKernelCreateCallback");
    // A name is needed; a null function is taken, one outside loaded code is not.
    SceUID r = kernelCreateCallback(kernel(), name, func, arg);
    return HH_RET(r, name, (const void *)func, arg);
}

int sceKernelDeleteCallback(SceUID cb) {
    HH_API("sceKernelDeleteCallback");
    int r = kernel().callbacks.erase(cb) ? 0 : (int)SCE_KERNEL_ERROR_UNKNOWN_CBID;
    return HH_RET(r, cb);
}

static int kernelNotifyCallback(Kernel &k, SceUID cb, int arg2) {
    Callback *c = k.findCallback(cb);
    if (!c) return (int)SCE_KERNEL_ERROR_UNKNOWN_CBID;
    k.notifyCallback(c, arg2);
    // If the notice makes a thread ready that comes before the caller, it gets to run before this
    // call returns.
    k.preemptIfNeeded();
    return 0;
}

int sceKernelNotifyCallback(SceUID cb, int arg2) {
    HH_API("sceKernelNotifyCallback");
    int r = kernelNotifyCallback(kernel(), cb, arg2);
    return HH_RET(r, cb, arg2);
}

// Any id is taken, as from a program that set no compiled SDK version: one
// that names no callback (0, unknown, deleted) replaces the one registered
// before and notifies nothing when the program is asked to exit.
static int kernelRegisterExitCallback(Loader &l, SceUID cbid) {
    l.exitCallback = cbid;
    return 0;
}

int sceKernelRegisterExitCallback(SceUID cbid) {
    HH_API("sceKernelRegisterExitCallback");
    int r = kernelRegisterExitCallback(loader(), cbid);
    return HH_RET(r, cbid);
}

void sceKernelExitGame(void) {
    HH_API("sceKernelExitGame");
    HH_VOID();
    // The program is ended on behalf of the current module, then the throw unwinds the calling
    // thread, so the call never returns.
    endProgram(loader(), currentModule());
    throw ThreadKilled{};
}

SceInt64 sceKernelGetSystemTimeWide(void) {
    HH_API("sceKernelGetSystemTimeWide");
    return HH_RET((SceInt64)kernel().cpu);
}

unsigned int sceKernelGetSystemTimeLow(void) {
    HH_API("sceKernelGetSystemTimeLow");
    // Only the low 32 bits of the microsecond count, so the value wraps to 0 after 2^32
    // microseconds, about 71.6 minutes. Unsigned differences stay right across one wrap.
    return HH_RET((unsigned)kernel().cpu);
}

void sceKernelDcacheWritebackAll(void) {
    HH_API("sceKernelDcacheWritebackAll");
    HH_VOID();
}

void sceKernelDcacheWritebackInvalidateAll(void) {
    HH_API("sceKernelDcacheWritebackInvalidateAll");
    HH_VOID();
}

} // extern "C"
