// The Machine: made, run, and its public calls (inspection, input and
// controls). It sits with the driver, which holds the core: run() is the
// driver's loop with its watchdog, quit() and post() go through the driver's
// inbox, and the wall clock is the driver's; the rest reaches into the core.
#include "driver.hpp"

#include "host/video_memory.hpp"

#include <stdexcept>

namespace hh {

static Machine *g_machine = nullptr;

Machine *Machine::current() { return g_machine; }

Machine::Machine(MachineConfig config) {
    if (g_machine) throw std::logic_error("only one handheld can exist at a time");
    // Read before config is moved into Impl.
    const bool drawAtOnce = config.drawAtOnce;
    impl_ = std::make_unique<Impl>(*this, std::move(config));
    // Set only once Impl is built: if its constructor throws, no machine is registered and another
    // can still be made. The destructor goes the other way round, so current() still answers while
    // the core is torn down.
    g_machine = this;
    video_memory::putOff(!drawAtOnce);
}

Machine::~Machine() {
    impl_.reset();
    g_machine = nullptr;
    video_memory::putOff(true);
}

void Machine::addFrontEnd(FrontEnd *fe) { impl_->core.frontEnds.push_back(fe); }
// The watchdog runs for the whole of drive(), its teardown included. Should drive() throw, ~Impl
// stops the watchdog instead.
int Machine::run() {
    impl_->startWatchdog();
    int status = impl_->drive();
    impl_->stopWatchdog();
    return status;
}
const MachineConfig &Machine::config() const { return impl_->core.config; }

void *Machine::exportedFunction(const std::string &library, const std::string &name, unsigned nid) const {
    // An empty name selects by nid; otherwise nid is ignored. The first match in export order
    // wins, and null means there is none.
    for (const Export &e : impl_->core.loader.exports)
        if (e.library == library && (name.empty() ? e.nid == nid : e.name == name)) return e.func;
    return nullptr;
}

std::int64_t Machine::rtcUs() const { return impl_->core.syscon.rtcAt(impl_->core.kernel.now); }

std::uint32_t Machine::sysconCounter() const { return impl_->core.syscon.counter(impl_->core.kernel.now); }

const AlarmRing &Machine::alarmRing() const { return impl_->core.ring; }

std::optional<std::uint32_t> Machine::armedAlarm() const {
    if (!impl_->core.syscon.alarmSet) return std::nullopt;
    return impl_->core.syscon.alarmValue;
}

Resume Machine::resumePoint() const {
    const Syscon &sc = impl_->core.syscon;
    // One reading of the device clock serves both the RTC and the counter, so the two describe the
    // same moment.
    std::uint64_t now = impl_->core.kernel.now;
    return {sc.rtcAt(now), sc.counter(now), armedAlarm(), 0};
}

int Machine::moduleId(const std::string &name) const {
    for (auto &[id, mod] : impl_->core.loader.modules)
        if (mod->name == name) return id;
    return -1;
}

bool Machine::threadRunning(const std::string &name) const {
    // A thread that is waiting counts as running too; only dead and dormant ones do not. Names may
    // repeat, so the search goes on past a stopped thread of the same name.
    for (auto &[id, t] : impl_->core.kernel.threads)
        if (t->name == name && t->state() != ThreadState::Dead && t->state() != ThreadState::Dormant) return true;
    return false;
}

std::size_t Machine::threadRecords() const { return impl_->core.kernel.threads.size(); }

std::uint64_t Machine::nowUs() const { return impl_->core.kernel.now; }

bool Machine::traceWritten() const { return impl_->core.traceError.empty(); }

Power Machine::power() const { return impl_->core.power; }

void Machine::at(std::uint64_t timeUs, std::function<void(Machine &)> action) {
    Core *m = &impl_->core;
    // Counted from here until the event fires. The event does not run the action, it only moves it
    // to hostActions for the core to take up, so an action is never run from inside the kernel's
    // event.
    m->hostActionsPending++;
    m->kernel.atNow(timeUs, "host action", [m, action = std::move(action)] {
        m->hostActionsPending--;
        m->hostActions.push_back(action);
    });
}

void Machine::setButtons(std::uint32_t held) { impl_->core.ctrl.set(held); }

std::uint32_t Machine::buttons() const { return impl_->core.ctrl.held; }

// The foreground program's exit callback is notified, as the HOME menu's quit does.
void Machine::homeRequest() {
    Kernel &k = impl_->core.kernel;
    // Nothing happens unless the device is on and a program has registered an exit callback; an id
    // that no longer finds a callback is ignored as well.
    if (impl_->core.power != Power::On || !impl_->core.loader.exitCallback) return;
    if (Callback *cb = k.findCallback(impl_->core.loader.exitCallback)) k.notifyCallback(cb, 0);
}

void Machine::powerSwitch() {
    // Switching off is only requested here and left for the core to carry out, while waking is
    // done within this call.
    if (impl_->core.power == Power::On)
        impl_->core.request = PowerRequest::Suspend;
    else
        impl_->core.wakeUp();
}

void Machine::startBuiltinThread(const std::string &moduleName, const std::string &threadName, int priority,
                                 int stackSize, std::function<int()> entry) {
    ::hh::startBuiltinThread(impl_->core, moduleName, threadName, priority, stackSize, std::move(entry));
}

// From any thread: the watchdog sees the stop at once, the core at its next
// step.
void Machine::quit(int status) {
    Core *m = &impl_->core;
    // The status is written before the flag that announces it. The posted stop then ends the
    // driver's wait, so a sleeping machine need not reach its next event first.
    m->stopStatus = status;
    m->stopAsked = true;
    impl_->inbox.post([m, status] { m->stop(status); });
}

void Machine::post(std::function<void(Machine &)> message) {
    // The message holds this, so the Machine must outlive the drain that runs it.
    impl_->inbox.post([this, message = std::move(message)] { message(*this); });
}

void Machine::setWallClock(std::shared_ptr<WallClock> clock) {
    // The inbox and the driver must share one clock, or a post would wake a clock nobody sleeps
    // on; hence the copy here before the move below. Call it before run(), since RealTime::start
    // takes its base time from the clock it finds.
    impl_->inbox.wakes(clock);
    impl_->realTime.clock = std::move(clock);
}

void Machine::setStorageFault(std::function<int(const std::string &call, const std::string &path)> fault) {
    impl_->core.storage.fault = std::move(fault);
}

void Machine::observeAt(std::uint64_t timeUs, std::function<void(std::uint64_t nowUs, Power power)> observe) {
    Core *m = &impl_->core;
    // Unlike at(), this runs the callback inside the kernel event itself, so it sees the time and
    // power of that very moment, and it is not counted in hostActionsPending.
    m->kernel.atNow(timeUs, "observation", [m, observe = std::move(observe)] { observe(m->kernel.now, m->power); });
}

static_assert(Display::kWidth == kScreenWidth && Display::kHeight == kScreenHeight);

std::vector<std::uint32_t> Machine::screen() const {
    std::vector<std::uint32_t> px(Display::kWidth * Display::kHeight, 0xff000000u);
    // In any other power state the pixels keep their initial 0xff000000, so the caller gets a
    // full-sized black picture.
    if (impl_->core.power == Power::On) impl_->core.display.toPixels(px.data());
    return px;
}

} // namespace hh
