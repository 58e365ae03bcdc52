// The host out of memory while a program creates a thread: the device's
// answer, not the end of the run. This program's own operator new fails on
// demand (in a program of its own, so no other test meets it).
#include "handheld_test.hpp"

#include "psperror.h"
#include "pspthreadman.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> gOutOfMemory{false};
int idle(SceSize, void *) { return 0; }
} // namespace

void *operator new(std::size_t size) {
    if (gOutOfMemory.load(std::memory_order_relaxed)) throw std::bad_alloc();
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

// Calls act as the system's own, with a machine but no running thread.
TEST(HostMemory, CreatingAThreadWithNoMemoryLeftAnswersNoMemory) {
    hh::test::Stick stick{false};
    hh::MachineConfig config;
    config.ms0 = stick.ms0;
    config.flash0 = stick.flash0;
    hh::Machine machine{config};

    gOutOfMemory = true;
    SceUID refused = sceKernelCreateThread("no room", idle, 0x20, 0x1000, 0, nullptr);
    gOutOfMemory = false;
    EXPECT_EQ(refused, (SceUID)SCE_KERNEL_ERROR_NO_MEMORY);

    // With memory back, the same call creates the thread.
    SceUID id = sceKernelCreateThread("room", idle, 0x20, 0x1000, 0, nullptr);
    EXPECT_GT(id, 0);
    EXPECT_EQ(sceKernelDeleteThread(id), 0);
}
