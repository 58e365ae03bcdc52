/*
 * Runs the stored body on a kernel thread that shares quit_ with its owner: start() sets both
 * before the thread exists, and join() wakes a sleeping loop so that it sees quit_.
 */
#include "player_thread.hpp"

#include <pspthreadman.h>

namespace hh::libs {

namespace {
constexpr int kPriority = 0x12;
constexpr int kStackSize = 0x4000;
} // namespace

int PlayerThread::start(const char *name, Body body) {
    body_ = std::move(body);
    quit_ = false;
    PlayerThread *self = this;
    const SceUID id = sceKernelCreateThread(name, entry, kPriority, kStackSize, PSP_THREAD_ATTR_USER, nullptr);
    if (id < 0) return id;
    // The kernel copies the pointer to the new thread's stack, so a local's address will do.
    if (const int started = sceKernelStartThread(id, sizeof self, &self); started < 0) {
        sceKernelDeleteThread(id);
        return started;
    }
    id_ = id;
    return 0;
}

void PlayerThread::wake() const {
    if (id_ >= 0) sceKernelWakeupThread(id_);
}

void PlayerThread::join() {
    if (id_ >= 0) {
        sceKernelWakeupThread(id_);
        sceKernelWaitThreadEnd(id_, nullptr);
        sceKernelDeleteThread(id_);
    }
    id_ = -1;
    quit_ = false;
}

int PlayerThread::entry(SceSize length, void *args) {
    if (length != sizeof(PlayerThread *)) return -1;
    PlayerThread *self = *static_cast<PlayerThread **>(args);
    // Wakeups are counted, so one sent between the pass and the sleep ends that sleep at once.
    while (!self->quit_)
        if (self->body_.pass() == Pass::Idle && !self->quit_) sceKernelSleepThread();
    if (self->body_.end) self->body_.end();
    return 0;
}

} // namespace hh::libs
