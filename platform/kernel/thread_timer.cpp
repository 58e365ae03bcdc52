// A thread's timed wait: the one timer event that ends it.
#include "kernel.hpp"

namespace hh {

void Kernel::wakeAtCpu(Thread *t, std::uint64_t cpuTime, const char *name, Action onTimer) {
    SceUID id = t->id;
    t->timer = atCpu(cpuTime, name, [this, id, onTimer = std::move(onTimer)] {
        if (onTimer) onTimer();
        if (Thread *w = find(id)) {
            w->timer = 0;
            wake(w);
        }
    });
}

} // namespace hh
