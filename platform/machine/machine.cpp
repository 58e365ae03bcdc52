// The Machine's public calls: inspection, input and controls.
#include "machine_impl.hpp"

namespace hh {

// The pointer is kept, not owned, so the front end must outlive its use here. Frames and sound are
// handed out in the order of adding.
void Machine::addFrontEnd(FrontEnd *fe) { impl_->frontEnds.push_back(fe); }
// The watchdog brackets the drive: stopWatchdog releases its semaphore and joins the thread, so
// none is left running when the status is returned.
int Machine::run() {
    impl_->startWatchdog();
    int status = impl_->drive();
    impl_->stopWatchdog();
    return status;
}
const MachineConfig &Machine::config() const { return impl_->config; }

// An empty name selects the match by nid; otherwise nid is ignored. The first match in the
// loader's list wins.
void *Machine::exportedFunction(const std::string &library, const std::string &name, unsigned nid) const {
    for (const Export &e : impl_->loader.exports)
        if (e.library == library && (name.empty() ? e.nid == nid : e.name == name)) return e.func;
    return nullptr;
}

std::int64_t Machine::rtcUs() const { return impl_->syscon.rtcAt(impl_->kernel.now); }

std::uint32_t Machine::sysconCounter() const { return impl_->syscon.counter(impl_->kernel.now); }

const AlarmRing &Machine::alarmRing() const { return impl_->ring; }

std::optional<std::uint32_t> Machine::armedAlarm() const {
    if (!impl_->syscon.alarmSet) return std::nullopt;
    return impl_->syscon.alarmValue;
}

Resume Machine::resumePoint() const {
    const Syscon &sc = impl_->syscon;
    // Read once, so that the RTC and the counter describe the same instant.
    std::uint64_t now = impl_->kernel.now;
    return {sc.rtcAt(now), sc.counter(now), armedAlarm(), 0};
}

int Machine::moduleId(const std::string &name) const {
    for (auto &[id, mod] : impl_->loader.modules)
        if (mod->name == name) return id;
    return -1;
}

bool Machine::threadRunning(const std::string &name) const {
    // Names need not be unique: a dead or dormant thread is passed over and the search goes on.
    for (auto &[id, t] : impl_->kernel.threads)
        if (t->name == name && t->state() != ThreadState::Dead && t->state() != ThreadState::Dormant) return true;
    return false;
}

std::size_t Machine::threadRecords() const { return impl_->kernel.threads.size(); }

std::uint64_t Machine::nowUs() const { return impl_->kernel.now; }

bool Machine::traceWritten() const { return impl_->traceError.empty(); }

Power Machine::power() const { return impl_->power; }

void Machine::at(std::uint64_t timeUs, std::function<void(Machine &)> action) {
    Impl *m = impl_.get();
    // Two stages: the event at timeUs only queues the action, and deliverToFrontEnds runs it after
    // the front ends have had their frame. The count covers the first stage alone.
    m->hostActionsPending++;
    m->kernel.atNow(timeUs, "host action", [m, action = std::move(action)] {
        m->hostActionsPending--;
        m->hostActions.push_back(action);
    });
}

void Machine::setButtons(std::uint32_t held) { impl_->ctrl.set(held); }

std::uint32_t Machine::buttons() const { return impl_->ctrl.held; }

// The foreground program's exit callback is notified, as the HOME menu's quit does.
void Machine::homeRequest() {
    Kernel &k = impl_->kernel;
    if (impl_->power != Power::On || !impl_->loader.exitCallback) return;
    if (Callback *cb = k.findCallback(impl_->loader.exitCallback)) k.notifyCallback(cb, 0);
}

void Machine::powerSwitch() {
    // Going to sleep is only requested here and carried out later; waking happens within this
    // call.
    if (impl_->power == Power::On)
        impl_->request = PowerRequest::Suspend;
    else
        impl_->wakeUp();
}

void Machine::startBuiltinThread(const std::string &moduleName, const std::string &threadName, int priority,
                                 int stackSize, std::function<int()> entry) {
    ::hh::startBuiltinThread(*impl_, moduleName, threadName, priority, stackSize, std::move(entry));
}

// From any thread: the watchdog sees the stop at once, the core at its next
// step.
void Machine::quit(int status) {
    Impl *m = impl_.get();
    // The status goes first: the watchdog reads it once it sees stopAsked, and in the other order
    // could end the run with the old one.
    m->stopStatus = status;
    m->stopAsked = true;
    m->inbox.post([m, status] { m->stop(status); });
}

void Machine::Impl::stop(int runStatus) {
    stopping = true;
    status = runStatus;
    // Repeated for stops that do not come through quit, so that the watchdog's grace period covers
    // them too.
    stopStatus = runStatus;
    stopAsked = true;
}

void Machine::post(std::function<void(Machine &)> message) {
    impl_->inbox.post([this, message = std::move(message)] { message(*this); });
}

void Machine::setWallClock(std::shared_ptr<WallClock> clock) {
    // Must come before the move below, which leaves clock empty.
    impl_->inbox.wakes(clock);
    impl_->realTime.clock = std::move(clock);
}

void Machine::setStorageFault(std::function<int(const std::string &call, const std::string &path)> fault) {
    impl_->storage.fault = std::move(fault);
}

void Machine::observeAt(std::uint64_t timeUs, std::function<void(std::uint64_t nowUs, Power power)> observe) {
    Impl *m = impl_.get();
    // Runs inside the event itself, unlike an action given to at(), which waits for the hand-over.
    m->kernel.atNow(timeUs, "observation", [m, observe = std::move(observe)] { observe(m->kernel.now, m->power); });
}

static_assert(Display::kWidth == kScreenWidth && Display::kHeight == kScreenHeight);

std::vector<std::uint32_t> Machine::screen() const {
    // Starts as opaque black, which is what remains when the device is not on.
    std::vector<std::uint32_t> px(Display::kWidth * Display::kHeight, 0xff000000u);
    if (impl_->power == Power::On) impl_->display.toPixels(px.data());
    return px;
}

} // namespace hh
