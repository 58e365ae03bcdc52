#include "fiber.hpp"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define HH_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define HH_TSAN 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HH_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define HH_TSAN 1
#endif
#endif
#if HH_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#if HH_TSAN
#include <sanitizer/tsan_interface.h>
#endif

// x86-64 switches with the few instructions below; other machines (or a build
// with -DHH_FIBER_UCONTEXT) with swapcontext, which also saves the signal mask.
#if defined(__x86_64__) && !defined(HH_FIBER_UCONTEXT)
#define HH_FIBER_ASM 1
#else
#include <ucontext.h>
#endif

namespace hh {

namespace {

// ---------------------------------------------------------------- switching

#if HH_FIBER_ASM
extern "C" void hh_fiber_switch(void **save, void *to);
extern "C" void hh_fiber_start();

// hh_fiber_switch saves the callee-saved registers and the SSE and x87
// control words on the running stack, stores its stack pointer in *save and
// takes up the one saved in to. A new fiber's stack is laid out as if it had
// switched away just before hh_fiber_start, which calls r13(r12); its return
// address is undefined so that unwinding and backtraces end there.
asm(R"(
    .text
    .globl hh_fiber_switch
    .hidden hh_fiber_switch
    .type hh_fiber_switch, @function
    .p2align 4
hh_fiber_switch:
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $16, %rsp
    stmxcsr 8(%rsp)
    fnstcw (%rsp)
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    fldcw (%rsp)
    ldmxcsr 8(%rsp)
    addq $16, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .size hh_fiber_switch, .-hh_fiber_switch

    .globl hh_fiber_start
    .hidden hh_fiber_start
    .type hh_fiber_start, @function
    .p2align 4
hh_fiber_start:
    .cfi_startproc
    .cfi_undefined rip
    movq %r12, %rdi
    callq *%r13
    ud2
    .cfi_endproc
    .size hh_fiber_start, .-hh_fiber_start
)");

void *newContext(void *bottom, std::size_t size, void (*fn)(void *), void *arg) {
    auto top = (reinterpret_cast<std::uintptr_t>(bottom) + size) & ~std::uintptr_t{15};
    auto *sp = reinterpret_cast<std::uint64_t *>(top);
    *--sp = 0;                                                // alignment
    *--sp = 0;                                                // no caller
    *--sp = reinterpret_cast<std::uint64_t>(&hh_fiber_start); // where the first switch returns to
    *--sp = 0;                                                // rbp
    *--sp = 0;                                                // rbx
    *--sp = reinterpret_cast<std::uint64_t>(arg);             // r12
    *--sp = reinterpret_cast<std::uint64_t>(fn);              // r13
    *--sp = 0;                                                // r14
    *--sp = 0;                                                // r15
    std::uint32_t mxcsr;
    std::uint16_t fpucw;
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    asm volatile("fnstcw %0" : "=m"(fpucw));
    sp -= 2;
    std::memcpy(reinterpret_cast<char *>(sp) + 8, &mxcsr, sizeof mxcsr);
    std::memcpy(sp, &fpucw, sizeof fpucw);
    return sp;
}

void *hostContext() { return nullptr; }
void freeContext(void *) {}
inline void swapTo(void **save, void *to) { hh_fiber_switch(save, to); }

#else
struct UContext {
    ucontext_t uc;
    void (*fn)(void *);
    void *arg;
};
thread_local UContext *t_arriving; // the context switched to, for a new fiber to find its entry

void startContext() { t_arriving->fn(t_arriving->arg); }

void *newContext(void *bottom, std::size_t size, void (*fn)(void *), void *arg) {
    auto *c = new UContext{};
    getcontext(&c->uc);
    c->uc.uc_stack.ss_sp = bottom;
    c->uc.uc_stack.ss_size = size;
    c->uc.uc_link = nullptr;
    makecontext(&c->uc, startContext, 0);
    c->fn = fn;
    c->arg = arg;
    return c;
}

void *hostContext() { return new UContext{}; }
void freeContext(void *c) { delete static_cast<UContext *>(c); }
inline void swapTo(void **save, void *to) {
    t_arriving = static_cast<UContext *>(to);
    swapcontext(&static_cast<UContext *>(*save)->uc, &t_arriving->uc);
}
#endif

// ---------------------------------------------------------------- what moves with a fiber

// The exceptions in flight and caught on a host thread, as the C++ ABI keeps
// them (__cxa_get_globals): each fiber has its own, as a host thread would.
struct EhGlobals {
    void *caughtExceptions;
    unsigned int uncaughtExceptions;
#if defined(__ARM_EABI_UNWINDER__)
    void *propagatingExceptions;
#endif
};
extern "C" EhGlobals *__cxa_get_globals() noexcept;

struct HostState {
    EhGlobals eh;
    int err;
    void save() {
        eh = *__cxa_get_globals();
        err = errno;
    }
    void restore() const {
        *__cxa_get_globals() = eh;
        errno = err;
    }
    static void fresh() {
        *__cxa_get_globals() = EhGlobals{};
        errno = 0;
    }
};

// A guest thread that overflows its stack hits the guard page; the crash
// handler then needs a stack of its own to run on.
struct SignalStack {
    void *mem = nullptr;
    SignalStack() {
        stack_t old{};
        if (sigaltstack(nullptr, &old) == 0 && !(old.ss_flags & SS_DISABLE)) return; // one is there
        const std::size_t size = 64 * 1024;
        mem = std::malloc(size);
        if (!mem) return;
        stack_t st{};
        st.ss_sp = mem;
        st.ss_size = size;
        if (sigaltstack(&st, nullptr) != 0) {
            std::free(mem);
            mem = nullptr;
        }
    }
    ~SignalStack() {
        if (!mem) return;
        stack_t st{};
        st.ss_flags = SS_DISABLE;
        sigaltstack(&st, nullptr);
        std::free(mem);
    }
};

std::size_t pageSize() {
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

} // namespace

// ---------------------------------------------------------------- Fiber

Fiber::Fiber() : sp_(hostContext()) {}

Fiber::Fiber(Entry entry, void *arg, std::size_t stackSize) : entry_(entry), arg_(arg) {
    const std::size_t page = pageSize();
    stackSize_ = (stackSize + page - 1) / page * page;
    mapped_ = stackSize_ + page;
    stack_ =
        mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (stack_ == MAP_FAILED) {
        std::fprintf(stderr,
                     "handheld: cannot map a %zu KiB stack for a guest thread: %s; the thread is not started "
                     "(free memory, or raise the address-space limit: ulimit -v)\n",
                     mapped_ / 1024, std::strerror(errno));
        stack_ = nullptr;
        throw std::bad_alloc();
    }
    if (mprotect(stack_, page, PROT_NONE) != 0) {
        std::fprintf(stderr,
                     "handheld: cannot protect the guard page of a guest thread's stack: %s; the thread is not "
                     "started (free memory: the kernel's map count may be exhausted)\n",
                     std::strerror(errno));
        munmap(stack_, mapped_);
        stack_ = nullptr;
        throw std::bad_alloc();
    }
    void *bottom = static_cast<char *>(stack_) + page;
    stackBottom_ = bottom;
    sp_ = newContext(bottom, stackSize_, &Fiber::start, this);
#if HH_TSAN
    tsan_ = __tsan_create_fiber(0);
    ownsTsan_ = true;
#endif
}

Fiber::~Fiber() {
#if HH_TSAN
    if (ownsTsan_) __tsan_destroy_fiber(tsan_);
#endif
    if (stack_) {
#if HH_ASAN
        // Frames left on it (a fiber never finished) leave their poison behind.
        ASAN_UNPOISON_MEMORY_REGION(static_cast<char *>(stack_) + (mapped_ - stackSize_), stackSize_);
#endif
        munmap(stack_, mapped_);
    }
    freeContext(sp_);
}

void Fiber::start(void *p) {
    auto *self = static_cast<Fiber *>(p);
#if HH_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &self->from_->stackBottom_, &self->from_->stackSize_);
#endif
    HostState::fresh();
    self->entry_(self->arg_);
    std::fprintf(stderr, "handheld: a fiber's entry returned instead of finishing\n");
    std::abort();
}

void Fiber::jump(Fiber &to, bool ending) {
    if (!stack_) {
        static thread_local SignalStack signalStack;
        (void)signalStack;
    }
    to.from_ = this;
#if HH_ASAN
    void *fake = nullptr;
    __sanitizer_start_switch_fiber(ending ? nullptr : &fake, to.stackBottom_, to.stackSize_);
#endif
#if HH_TSAN
    if (!ownsTsan_) tsan_ = __tsan_get_current_fiber();
    __tsan_switch_to_fiber(to.tsan_, 0);
#endif
    swapTo(&sp_, to.sp_);
#if HH_ASAN
    __sanitizer_finish_switch_fiber(fake, &from_->stackBottom_, &from_->stackSize_);
#endif
}

void Fiber::switchTo(Fiber &to) {
    HostState mine;
    mine.save();
    jump(to, false);
    mine.restore();
}

void Fiber::finish(Fiber &to) {
    finished_ = true;
    jump(to, true);
    std::abort(); // a finished fiber is never switched to
}

} // namespace hh
