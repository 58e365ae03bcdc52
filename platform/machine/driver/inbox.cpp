/*
 * Messages queue under the mutex but run outside it: drain swaps the whole vector out first, so a
 * message may itself post without deadlocking, and what it posts waits for the next drain.
 */
#include "inbox.hpp"

namespace hh {

void Inbox::post(std::function<void()> message) {
    std::shared_ptr<WallClock> clock;
    {
        std::lock_guard<std::mutex> g(mutex_);
        messages_.push_back(std::move(message));
        any_.store(true, std::memory_order_release);
        // Copied under the lock, so that the clock stays alive for wake() even if wakes() replaces
        // it meanwhile.
        clock = clock_;
    }
    // After the message is queued, so that the loop it wakes finds it.
    if (clock) clock->wake();
}

void Inbox::drain() {
    if (!any_.load(std::memory_order_acquire)) return;
    std::vector<std::function<void()>> taken;
    {
        std::lock_guard<std::mutex> g(mutex_);
        taken.swap(messages_);
        any_.store(false, std::memory_order_relaxed);
    }
    for (auto &message : taken) message();
}

void Inbox::wakes(std::shared_ptr<WallClock> clock) {
    std::lock_guard<std::mutex> g(mutex_);
    clock_ = std::move(clock);
}

} // namespace hh
