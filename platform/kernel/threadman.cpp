// Thread manager calls: threads, waits, callbacks, exit.
#include "../host/trace.hpp"
#include "../include/psperror.h"
#include "../include/pspkernel.h"
#include "../include/psploadexec.h"
#include "../include/pspthreadman.h"
#include "../machine/board.hpp"

using namespace hh;

// Blocks the caller until system time reaches cpu + us: with cpu at 1000 and us 500, the timer is
// due at 1500. System time stands still while the device is off, so a delay does not run out then.
// A delay of 0 still blocks, with a timer that is already due.
static int delay(SceUInt us, bool cb) {
    Kernel &k = kernel();
    std::unique_lock<std::mutex> lock(k.mutex);
    Thread *t = k.current();
    // Written on each call, false included, since the field keeps its value from the thread's
    // previous wait.
    t->cbWait = cb;
    // The timer has to be armed before block, which does not return until something readies the
    // thread.
    k.wakeAtCpu(t, k.cpu + us);
    // When the thread must end, block throws ThreadKilled; the return is then skipped and the lock
    // is released by unwinding.
    k.block(lock, Wait::Delay);
    return 0;
}

// Wakeups that came before the sleep are counted and used up one per call. After two early
// wakeups, the next two sleeps return at once and the third blocks.
static int sleep(bool cb) {
    Kernel &k = kernel();
    std::unique_lock<std::mutex> lock(k.mutex);
    Thread *t = k.current();
    if (t->wakeupCount > 0) {
        t->wakeupCount--;
        return 0;
    }
    t->cbWait = cb;
    k.block(lock, Wait::Sleep);
    return 0;
}

extern "C" {

// Attribute bits a user-mode caller may give; any other is refused.
constexpr SceUInt kUserThreadAttrs = 0xF8F060FFu;
// The largest stack a thread can get: the 24 MiB of user memory.
constexpr SceUInt kMaxStackSize = 0x1800000u;

SceUID sceKernelCreateThread(const char *name, SceKernelThreadEntry entry, int initPriority, int stackSize,
                             SceUInt attr, SceKernelThreadOptParam *option) {
    HH_API("sceKernelCreateThread");
    // Has to be read in the exported function itself: level 0 is the return address of the
    // function it stands in, so moving this into an ordinary helper would name the wrong caller.
    Module *caller = callerModule(__builtin_return_address(0));
    // A caller outside any known module counts as kernel mode and gets the wider priority range
    // and no attribute check.
    const bool kernelMode = !caller || caller->kernel();
    const int minPriority = kernelMode ? 0x01 : 0x08, maxPriority = kernelMode ? 0x7E : 0x77;
    // As an unsigned value, a negative size passes the lower limit and fails the upper one: -1
    // becomes 0xFFFFFFFF, which ends in NO_MEMORY, not ILLEGAL_STACK_SIZE, if priority and
    // attributes are accepted.
    const SceUInt stack = static_cast<SceUInt>(stackSize);
    Kernel &k = kernel();
    std::unique_lock<std::mutex> lock(k.mutex);
    SceUID r;
    // The device's order: name, stack size, priority, attributes, then memory.
    // A null entry is taken; starting such a thread is refused.
    if (!name)
        r = (SceUID)SCE_KERNEL_ERROR_ERROR;
    else if (stack < 0x200)
        r = (SceUID)SCE_KERNEL_ERROR_ILLEGAL_STACK_SIZE;
    else if (initPriority < minPriority || initPriority > maxPriority)
        r = (SceUID)SCE_KERNEL_ERROR_ILLEGAL_PRIORITY;
    else if (!kernelMode && (attr & ~kUserThreadAttrs))
        r = (SceUID)SCE_KERNEL_ERROR_ILLEGAL_ATTR;
    else if (stack > kMaxStackSize)
        r = (SceUID)SCE_KERNEL_ERROR_NO_MEMORY;
    else {
        // Rounds the stack up to a multiple of 256 bytes: 0x201 becomes 0x300, while 0x200 stays.
        // The largest size is itself such a multiple, so rounding cannot pass it.
        r = k.create(name, initPriority, static_cast<int>((stack + 0xFF) & ~0xFFu), attr, currentModule());
        k.find(r)->entry = entry;
    }
    lock.unlock();
    return HH_RET(r, name, (const void *)entry, initPriority, stackSize, attr, (const void *)option);
}

// The first failing check decides the error: id 0 is told apart from an id that is not found, and
// a length with its top bit set, such as 0x80000000, is refused before the entry is looked at.
int sceKernelStartThread(SceUID thid, SceSize arglen, void *argp) {
    HH_API("sceKernelStartThread");
    Kernel &k = kernel();
    std::unique_lock<std::mutex> lock(k.mutex);
    int r;
    Thread *t = thid == 0 ? nullptr : k.find(thid);
    if (thid == 0)
        r = (int)SCE_KERNEL_ERROR_ILLEGAL_THID;
    else if (!t)
        r = (int)SCE_KERNEL_ERROR_UNKNOWN_THID;
    else if (static_cast<int>(arglen) < 0)
        r = (int)SCE_KERNEL_ERROR_ILLEGAL_ADDR;
    else if (!t->entry && !t->hostEntry)
        r = (int)SCE_KERNEL_ERROR_ILLEGAL_ENTRY;
    else
        r = k.start(t, argp, arglen);
    // After a successful start, a new thread of strictly better priority runs before this call
    // returns; one of equal priority has to wait.
    if (r == 0) k.preemptIfNeeded(lock);
    lock.unlock();
    return HH_RET(r, thid, arglen, (const void *)argp);
}

// Only a dormant thread is accepted; one that is ready, running or waiting gets NOT_DORMANT and is
// left as it was.
int sceKernelDeleteThread(SceUID thid) {
    HH_API("sceKernelDeleteThread");
    Kernel &k = kernel();
    std::unique_lock<std::mutex> lock(k.mutex);
    int r = 0;
    Thread *t = k.find(thid);
    if (!t)
        r = (int)SCE_KERNEL_ERROR_UNKNOWN_THID;
    else if (t->state != ThreadState::Dormant)
        r = (int)SCE_KERNEL_ERROR_NOT_DORMANT;
    else
        t->state = ThreadState::Dead;
    lock.unlock();
    return HH_RET(r, thid);
}

// Refuses the calling thread, which has to leave through the exit calls. Another thread is only
// marked to end here: it unwinds when it is next dispatched, which may be after this call has
// returned.
int sceKernelTerminateDeleteThread(SceUID thid) {
    HH_API("sceKernelTerminateDeleteThread");
    Kernel &k = kernel();
    std::unique_lock<std::mutex> lock(k.mutex);
    int r = 0;
    Thread *t = k.find(thid);
    if (!t)
        r = (int)SCE_KERNEL_ERROR_UNKNOWN_THID;
    else if (t == k.current())
        r = (int)SCE_KERNEL_ERROR_ILLEGAL_CONTEXT;
    else
        k.killWhere([thid](Thread &x) { return x.id == thid; });
    lock.unlock();
    return HH_RET(r, thid);
}

// Inlined, so that the trace sees the return address of the exported call.
__attribute__((always_inline)) static inline int exitThread(int status, bool remove, const char *call) {
    HH_API(call);
    HH_VOID(status);
    Kernel &k = kernel();
    std::unique_lock<std::mutex> lock(k.mutex);
    // Only books the end and the status. The throw below then unwinds the guest's stack to the
    // thread's base, so both steps are needed, in this order.
    k.exitCurrent(lock, status, remove);
    lock.unlock();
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

// Ends a wait only if the thread is in a plain sleep. In any other state, such as a delay, the
// wakeup is counted and lets a later sleep return at once.
int sceKernelWakeupThread(SceUID thid) {
    HH_API("sceKernelWakeupThread");
    Kernel &k = kernel();
    std::unique_lock<std::mutex> lock(k.mutex);
    int r = 0;
    Thread *t = k.find(thid);
    if (!t)
        r = (int)SCE_KERNEL_ERROR_UNKNOWN_THID;
    else if (t->state == ThreadState::Waiting && t->wait == Wait::Sleep) {
        k.wake(t);
        k.preemptIfNeeded(lock);
    } else
        t->wakeupCount++;
    lock.unlock();
    return HH_RET(r, thid);
}

int sceKernelWaitThreadEnd(SceUID thid, SceUInt *timeout) {
    HH_API("sceKernelWaitThreadEnd");
    Kernel &k = kernel();
    std::unique_lock<std::mutex> lock(k.mutex);
    int r = 0;
    Thread *t = k.find(thid);
    if (!t)
        r = (int)SCE_KERNEL_ERROR_UNKNOWN_THID;
    else if (t->state != ThreadState::Dormant) {
        Thread *self = k.current();
        // Set before blocking, because the kernel tracks waiters by the thread they wait for.
        self->waitTarget = thid;
        k.block(lock, Wait::ThreadEnd);
        // Looked up again by id, since the thread may have been deleted during the wait and t
        // would then dangle.
        if (Thread *done = k.find(thid)) r = done->exitStatus;
    } else
        r = t->exitStatus;
    lock.unlock();
    return HH_RET(r, thid, (const void *)timeout);
}

int sceKernelGetThreadId(void) {
    HH_API("sceKernelGetThreadId");
    Kernel &k = kernel();
    std::unique_lock<std::mutex> lock(k.mutex);
    int r = k.current() ? k.current()->id : 0;
    lock.unlock();
    return HH_RET(r);
}

int sceKernelGetThreadCurrentPriority(void) {
    HH_API("sceKernelGetThreadCurrentPriority");
    Kernel &k = kernel();
    std::unique_lock<std::mutex> lock(k.mutex);
    int r = k.current() ? k.current()->priority : 0;
    lock.unlock();
    return HH_RET(r);
}

// Id 0 means the caller. The user range 0x08 to 0x77 applies here to kernel callers too.
int sceKernelChangeThreadPriority(SceUID thid, int priority) {
    HH_API("sceKernelChangeThreadPriority");
    Kernel &k = kernel();
    std::unique_lock<std::mutex> lock(k.mutex);
    int r = 0;
    Thread *t = thid == 0 ? k.current() : k.find(thid);
    if (!t)
        r = (int)SCE_KERNEL_ERROR_UNKNOWN_THID;
    else if (priority < 0x08 || priority > 0x77)
        r = (int)SCE_KERNEL_ERROR_ILLEGAL_PRIORITY;
    else {
        t->priority = priority;
        // Lower numbers are better, so a caller that raises its own number may have to hand over
        // the CPU here.
        k.preemptIfNeeded(lock);
    }
    lock.unlock();
    return HH_RET(r, thid, priority);
}

// The caller steps aside through a delay of 0, which blocks it even though its timer is already
// due; priority goes only to the trace.
int sceKernelRotateThreadReadyQueue(int priority) {
    HH_API("sceKernelRotateThreadReadyQueue");
    return HH_RET(delay(0, false), priority);
}

int sceKernelCheckCallback(void) {
    HH_API("sceKernelCheckCallback");
    return HH_RET(0);
}

SceUID sceKernelCreateCallback(const char *name, SceKernelCallbackFunction func, void *arg) {
    HH_API("sceKernelCreateCallback");
    Kernel &k = kernel();
    std::unique_lock<std::mutex> lock(k.mutex);
    // A name is needed; a null function is taken.
    SceUID r = !name ? (SceUID)SCE_KERNEL_ERROR_ERROR : k.createCallback(name, func, arg);
    lock.unlock();
    return HH_RET(r, name, (const void *)func, arg);
}

int sceKernelDeleteCallback(SceUID cb) {
    HH_API("sceKernelDeleteCallback");
    Kernel &k = kernel();
    std::unique_lock<std::mutex> lock(k.mutex);
    // The map owns the callback, so erasing its entry frees it; deleting the same id twice gives
    // UNKNOWN_CBID the second time.
    int r = k.callbacks.erase(cb) ? 0 : (int)SCE_KERNEL_ERROR_UNKNOWN_CBID;
    lock.unlock();
    return HH_RET(r, cb);
}

int sceKernelNotifyCallback(SceUID cb, int arg2) {
    HH_API("sceKernelNotifyCallback");
    Kernel &k = kernel();
    std::unique_lock<std::mutex> lock(k.mutex);
    int r = 0;
    if (Callback *c = k.findCallback(cb)) {
        k.notifyCallback(c, arg2);
        k.preemptIfNeeded(lock);
    } else
        r = (int)SCE_KERNEL_ERROR_UNKNOWN_CBID;
    lock.unlock();
    return HH_RET(r, cb, arg2);
}

// Keeps the id and not a pointer, so deleting the callback later leaves nothing dangling; a user
// of exitCallback has to look it up again.
int sceKernelRegisterExitCallback(SceUID cbid) {
    HH_API("sceKernelRegisterExitCallback");
    Board &m = board();
    std::unique_lock<std::mutex> lock(m.kernel.mutex);
    int r = 0;
    if (!m.kernel.findCallback(cbid))
        r = (int)SCE_KERNEL_ERROR_UNKNOWN_CBID;
    else
        m.exitCallback = cbid;
    lock.unlock();
    return HH_RET(r, cbid);
}

void sceKernelExitGame(void) {
    HH_API("sceKernelExitGame");
    HH_VOID();
    Board &m = board();
    std::unique_lock<std::mutex> lock(m.kernel.mutex);
    endProgram(m, currentModule());
    lock.unlock();
    // The call does not return to the program: the throw unwinds the calling thread to its base.
    throw ThreadKilled{};
}

SceInt64 sceKernelGetSystemTimeWide(void) {
    HH_API("sceKernelGetSystemTimeWide");
    Kernel &k = kernel();
    std::unique_lock<std::mutex> lock(k.mutex);
    SceInt64 r = (SceInt64)k.cpu;
    lock.unlock();
    return HH_RET(r);
}

// The low 32 bits of system time, which wrap about every 71.6 minutes: 4294967301 µs reads as 5.
// Unsigned subtraction of two readings stays right across one wrap.
unsigned int sceKernelGetSystemTimeLow(void) {
    HH_API("sceKernelGetSystemTimeLow");
    Kernel &k = kernel();
    std::unique_lock<std::mutex> lock(k.mutex);
    unsigned r = (unsigned)k.cpu;
    lock.unlock();
    return HH_RET(r);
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
