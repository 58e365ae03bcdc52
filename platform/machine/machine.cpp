#include "machine_impl.hpp"

#include "../include/pspctrl.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <dlfcn.h>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace hh {

static Machine *g_machine = nullptr;

Machine *Machine::current() { return g_machine; }

Machine::Impl &machine() {
    if (!g_machine) {
        std::fprintf(stderr, "handheld: a platform call was made with no handheld running\n");
        std::abort();
    }
    return g_machine->impl();
}

Kernel &kernel() { return machine().kernel; }

Module *currentModule() {
    Thread *t = machine().kernel.current();
    return t ? t->module : nullptr;
}

Module *moduleAt(const void *address) {
    Dl_info info{};
    if (!address || !dladdr(address, &info) || !info.dli_fbase) return nullptr;
    Machine::Impl &m = machine();
    for (auto &[id, mod] : m.loader.modules)
        if (mod->base && mod->base == info.dli_fbase) return mod.get();
    return nullptr;
}

Module *callerModule(const void *returnAddress) {
    Module *m = moduleAt(returnAddress);
    return m ? m : currentModule();
}

Module *startBuiltinThread(Machine::Impl &m, const std::string &moduleName, const std::string &threadName, int priority,
                           int stackSize, std::function<int()> entry) {
    Module *owner = m.loader.system;
    if (!moduleName.empty()) {
        auto mod = std::make_unique<Module>();
        mod->id = m.loader.nextId++;
        mod->name = moduleName;
        mod->builtin = true;
        mod->dir = "ms0:/";
        owner = mod.get();
        m.loader.modules.emplace(owner->id, std::move(mod));
    }
    SceUID id = m.kernel.create(threadName, priority, stackSize, moduleName.empty() ? 0 : 0x80000000u, owner);
    Thread *t = m.kernel.find(id);
    t->hostEntry = std::move(entry);
    t->deleteOnExit = true;
    m.kernel.start(t, nullptr, 0);
    return owner;
}

bool callerIsKernel(const void *returnAddress) {
    Dl_info info{};
    if (dladdr(returnAddress, &info) && info.dli_fbase) {
        Machine::Impl &m = machine();
        for (auto &[id, mod] : m.loader.modules)
            if (mod->base == info.dli_fbase) return mod->kernel();
    }
    Module *m = currentModule();
    return !m || m->kernel();
}

// ------------------------------------------------------------ construction

static std::int64_t hostLocalNowUs() {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return static_cast<std::int64_t>(timegm(&local)) * 1000000;
}

static std::int64_t civilToUs(const DateTime &d) {
    std::tm tm{};
    tm.tm_year = d.year - 1900;
    tm.tm_mon = d.month - 1;
    tm.tm_mday = d.day;
    tm.tm_hour = d.hour;
    tm.tm_min = d.minute;
    tm.tm_sec = d.second;
    return static_cast<std::int64_t>(timegm(&tm)) * 1000000;
}

void registerSystemExports(Loader &loader); // devices

Machine::Impl::Impl(Machine &s, MachineConfig c) : self(s), config(std::move(c)) {
    storage.ms0 = config.ms0;
    storage.flash0 = config.flash0;
    rtcStartUs = config.clock ? civilToUs(*config.clock) : hostLocalNowUs();
    // The counter counts half-seconds; start it from the date so that it looks
    // like a counter that has run for years.
    sysconBase = static_cast<std::uint32_t>((rtcStartUs / 1000000 - 946684800) * 2);
    kernel.virtualTime = config.virtualTime;
    kernel.speed = config.speed > 0 ? config.speed : 1.0;
    if (!config.trace.empty()) {
        trace.open(config.trace, std::ios::out | std::ios::trunc);
        if (!trace) throw std::runtime_error("cannot write the trace file " + config.trace.string());
    }
    auto sys = std::make_unique<Module>();
    sys->id = loader.nextId++;
    sys->name = "sceSystem";
    sys->attr = 0x1000;
    sys->builtin = true;
    sys->dir = "flash0:/";
    loader.system = sys.get();
    loader.modules.emplace(sys->id, std::move(sys));
    registerSystemExports(loader);
}

Machine::Impl::~Impl() = default;

Machine::Machine(MachineConfig config) {
    if (g_machine) throw std::logic_error("only one handheld can exist at a time");
    impl_ = std::make_unique<Impl>(*this, std::move(config));
    g_machine = this;
}

Machine::~Machine() {
    impl_.reset();
    g_machine = nullptr;
}

void Machine::addFrontEnd(FrontEnd *fe) { impl_->frontEnds.push_back(fe); }
int Machine::run() { return impl_->runLoop(); }
const MachineConfig &Machine::config() const { return impl_->config; }

void *Machine::exportedFunction(const std::string &library, const std::string &name, unsigned nid) const {
    std::lock_guard<std::mutex> g(impl_->kernel.mutex);
    for (const Export &e : impl_->loader.exports)
        if (e.library == library && (name.empty() ? e.nid == nid : e.name == name)) return e.func;
    return nullptr;
}

std::uint32_t Machine::sysconCounter() const {
    std::lock_guard<std::mutex> g(impl_->kernel.mutex);
    return impl_->counter();
}

std::optional<std::uint32_t> Machine::armedAlarm() const {
    std::lock_guard<std::mutex> g(impl_->kernel.mutex);
    if (!impl_->alarmSet) return std::nullopt;
    return impl_->alarmValue;
}

int Machine::moduleId(const std::string &name) const {
    std::lock_guard<std::mutex> g(impl_->kernel.mutex);
    for (auto &[id, mod] : impl_->loader.modules)
        if (mod->name == name) return id;
    return -1;
}

bool Machine::threadRunning(const std::string &name) const {
    std::lock_guard<std::mutex> g(impl_->kernel.mutex);
    for (auto &[id, t] : impl_->kernel.threads)
        if (t->name == name && t->state != ThreadState::Dead && t->state != ThreadState::Dormant) return true;
    return false;
}

std::uint64_t Machine::nowUs() const {
    std::lock_guard<std::mutex> g(impl_->kernel.mutex);
    return impl_->kernel.now;
}

Power Machine::power() const {
    std::lock_guard<std::mutex> g(impl_->kernel.mutex);
    return impl_->power;
}

void Machine::at(std::uint64_t timeUs, std::function<void(Machine &)> action) {
    std::lock_guard<std::mutex> g(impl_->kernel.mutex);
    Impl *m = impl_.get();
    m->hostActionsPending++;
    m->kernel.atNow(timeUs, [m, action = std::move(action)] {
        m->hostActionsPending--;
        m->hostActions.push_back(action);
    });
}

void Machine::setButtons(std::uint32_t held) {
    std::lock_guard<std::mutex> g(impl_->kernel.mutex);
    impl_->buttonsHeld = held;
}

std::uint32_t Machine::buttons() const {
    std::lock_guard<std::mutex> g(impl_->kernel.mutex);
    return impl_->buttonsHeld;
}

void notifyExitCallback(Machine::Impl &m); // threadman

void Machine::homeRequest() {
    std::lock_guard<std::mutex> g(impl_->kernel.mutex);
    if (impl_->power == Power::On) notifyExitCallback(*impl_);
}

void Machine::powerSwitch() {
    std::lock_guard<std::mutex> g(impl_->kernel.mutex);
    if (impl_->power == Power::On)
        impl_->request = Impl::Request::Suspend;
    else
        impl_->wakeUp();
}

void Machine::startBuiltinThread(const std::string &moduleName, const std::string &threadName, int priority,
                                 int stackSize, std::function<int()> entry) {
    std::lock_guard<std::mutex> lock(impl_->kernel.mutex);
    ::hh::startBuiltinThread(*impl_, moduleName, threadName, priority, stackSize, std::move(entry));
}

void Machine::quit(int status) {
    std::lock_guard<std::mutex> g(impl_->kernel.mutex);
    impl_->stopping = true;
    impl_->status = status;
}

std::vector<std::uint32_t> Machine::screen() const {
    std::lock_guard<std::mutex> g(impl_->kernel.mutex);
    std::vector<std::uint32_t> px(Display::kWidth * Display::kHeight, 0xff000000u);
    if (impl_->power == Power::On) impl_->display.toPixels(px.data());
    return px;
}

// ------------------------------------------------------------ system controller

std::uint32_t Machine::Impl::counter() const { return sysconBase + static_cast<std::uint32_t>(kernel.now / 500000); }

std::uint64_t Machine::Impl::counterTime(std::uint32_t value) const {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(value - sysconBase)) * 500000;
}

void Machine::Impl::onAlarm() {
    alarmSet = false;
    alarmEvent = 0;
    if (power != Power::On) wakeUp();
}

// ------------------------------------------------------------ power

void startSystemThreads(Machine::Impl &m, bool launchProgram); // loader
void resumeAudioWaits(Machine::Impl &m);                       // devices/audio

void Machine::Impl::powerOn() {
    power = Power::On;
    kernel.cpuRunning = true;
    kernel.cancel(offTick);
    audio.advance(kernel.now, false);
    display.reset();
    display.anchorCpu = kernel.cpu;
    latched = buttonsHeld; // a button held while the device starts is seen at once
    latchedAt = kernel.now;
    scheduleVblank();
    startSystemThreads(*this, firstBoot && !config.launch.empty());
    firstBoot = false;
}

void Machine::Impl::enterSleep() {
    audio.advance(kernel.now, true);
    power = Power::Asleep;
    kernel.cpuRunning = false;
    scheduleOffTick();
}

void Machine::Impl::enterStandby() {
    audio.advance(kernel.now, true);
    power = Power::Standby;
    // Every module ends: threads unwind, files close, modules unload.
    kernel.killWhere([](Thread &) { return true; });
    std::unique_lock<std::mutex> lock(kernel.mutex, std::adopt_lock);
    while (kernel.hasReady()) kernel.dispatchReady(lock);
    lock.release();
    kernel.clearCpuEvents();
    kernel.callbacks.clear();
    storage.closeOwnedBy(nullptr);
    audio.releaseAll();
    display.reset();
    kernel.cpuRunning = false;
    loader.unloadAll(*this);
    scheduleOffTick();
}

void Machine::Impl::wakeUp() {
    if (power == Power::Asleep) {
        audio.advance(kernel.now, false);
        power = Power::On;
        kernel.cpuRunning = true;
        resumeAudioWaits(*this);
        kernel.cancel(offTick);
    } else if (power == Power::Standby) {
        powerOn();
    }
}

void Machine::Impl::applyPowerRequest() {
    Request r = request;
    request = Request::None;
    if (power != Power::On) return;
    if (r == Request::Suspend)
        enterSleep();
    else if (r == Request::Standby)
        enterStandby();
}

// While the device is off a window still needs frames: the first at once, so
// that it goes dark, then ten a second, enough to keep the sound device fed
// with silence and to read the user's keys, and few enough to cost nothing.
void Machine::Impl::scheduleOffTick(bool first) {
    kernel.cancel(offTick);
    if (kernel.virtualTime) return; // only a window needs to be kept alive
    // After a stall, from the wall clock on: the ticks in between are dropped.
    offTick = kernel.atNow(std::max(kernel.now, catchUpTo) + (first ? 1001000 / 60 : 100000), [this] {
        offTick = 0;
        audio.advance(kernel.now, false);
        frameDue = true;
        scheduleOffTick(false);
    });
}

// ------------------------------------------------------------ vblank

void Machine::Impl::scheduleVblank() {
    kernel.atCpu(display.vblankTimeCpu(display.vcount + 1), [this] { onVblank(); });
}

void Machine::Impl::onVblank() {
    display.vcount++;
    // The picture of the frame that ends here: the buffer as it was scanned
    // out, before the threads woken by this vblank draw into it.
    bool want = false;
    for (FrontEnd *fe : frontEnds) want = want || fe->wantsPixels();
    if (want) currentFrame();
    scannedOut = want;
    if (display.hasPending) {
        display.shown = display.pending;
        display.hasPending = false;
    }
    latched = buttonsHeld;
    latchedAt = kernel.now;
    for (SceUID id : display.waiters)
        if (Thread *t = kernel.find(id)) kernel.wake(t);
    display.waiters.clear();
    for (SceUID id : display.ctrlWaiters)
        if (Thread *t = kernel.find(id)) kernel.wake(t);
    display.ctrlWaiters.clear();
    audio.advance(kernel.now, true);
    frameDue = true;
    // Behind the wall clock: the vblanks up to it pass without a frame.
    if (catchUpTo > kernel.now) {
        std::uint64_t cpuAt = kernel.cpu + (catchUpTo - kernel.now);
        while (display.vblankTimeCpu(display.vcount + 1) <= cpuAt) display.vcount++;
    }
    scheduleVblank();
}

// ------------------------------------------------------------ the driver

void Machine::Impl::deliverToFrontEnds(std::unique_lock<std::mutex> &lock) {
    bool frame = frameDue;
    frameDue = false;
    const Audio::Output &sound = audio.take();
    FrameInfo info{kernel.now, display.vcount, nullptr, power, alarmSet, alarmSet ? counterTime(alarmValue) : 0};
    if (frame) {
        bool want = false;
        for (FrontEnd *fe : frontEnds) want = want || fe->wantsPixels();
        if (want) {
            if (!scannedOut) currentFrame();
            info.pixels = framePixels.data();
            info.picture = framePicture;
        }
        scannedOut = false;
    }
    auto actions = std::move(hostActions);
    hostActions.clear();
    lock.unlock();
    for (FrontEnd *fe : frontEnds) {
        const std::int16_t *pcm = sound.pcm.data();
        for (const Audio::Run &run : sound.runs) {
            if (run.silent)
                fe->audioGap(run.frames);
            else
                fe->audio(pcm, run.frames), pcm += 2 * run.frames;
        }
        if (frame) fe->frame(info);
    }
    for (auto &a : actions) a(self);
    if (frame && !kernel.virtualTime)
        for (FrontEnd *fe : frontEnds) fe->poll(self);
    lock.lock();
}

const std::uint32_t *Machine::Impl::currentFrame() {
    std::uint64_t key = power == Power::On ? display.pictureGeneration() : 0;
    if (key != framePictureKey) {
        framePixels.assign(Display::kWidth * Display::kHeight, 0xff000000u);
        if (power == Power::On) display.toPixels(framePixels.data());
        framePictureKey = key;
        framePicture++;
    }
    return framePixels.data();
}

std::uint64_t Machine::Impl::wallTime() const {
    double us = static_cast<double>(kernel.wall->nowUs() - wallBase) * kernel.speed;
    return virtBase + static_cast<std::uint64_t>(us);
}

// Behind by more than this, the host has dropped frames; by more than a
// second, it stalled.
static const std::uint64_t kDroppedFramesUs = 2 * 1001000 / 60;
static const std::uint64_t kStallUs = 1000000;

void Machine::Impl::followWallClock(std::unique_lock<std::mutex> &lock) {
    std::uint64_t wall = wallTime();
    std::uint64_t next = kernel.nextEventTime(power == Power::On);
    std::uint64_t behind = next < wall ? wall - next : 0;
    measureSpeed(wall, behind);
    if (behind > kStallUs) {
        // What was queued plays out; the rest of the stall is silence, handed
        // on as a gap after it rather than mixed sample by sample.
        bool on = power == Power::On;
        audio.advance(std::min(wall, std::max(kernel.now, audio.deviceTimeOf(audio.queuedEnd()))), on);
        deliverToFrontEnds(lock);
        audio.skipSilence(wall, on);
    }
    catchUpTo = wall;
    while (!stopping && kernel.nextEventTime(power == Power::On) <= wall)
        kernel.fireNextEvent(lock, power == Power::On, wall);
    catchUpTo = 0;
    if (!stopping) kernel.advanceTo(wall);
}

void Machine::Impl::measureSpeed(std::uint64_t wall, std::uint64_t behind) {
    std::uint64_t wallNow = kernel.wall->nowUs();
    if (behind > static_cast<std::uint64_t>(250000 * kernel.speed)) {
        // A stall (a stopped process, a suspended machine) says nothing of the speed.
        speedWallFrom = wallNow;
        speedVirtFrom = wall;
        speedSkipped = 0;
        return;
    }
    if (behind > kDroppedFramesUs) speedSkipped += behind;
    std::uint64_t elapsed = wallNow - speedWallFrom;
    if (elapsed < 2000000) return;
    double reached = static_cast<double>(wall - speedVirtFrom - std::min(speedSkipped, wall - speedVirtFrom)) /
                     static_cast<double>(elapsed);
    if (reached < 0.9 * kernel.speed && !speedToldShort) {
        std::fprintf(stderr,
                     "handheld: --speed %g cannot be reached on this host: about %.3gx; the clock keeps to the "
                     "wall clock and frames are dropped\n",
                     kernel.speed, reached);
        speedToldShort = true;
    }
    speedWallFrom = wallNow;
    speedVirtFrom = wall;
    speedSkipped = 0;
}

void Machine::Impl::waitWallClock(std::unique_lock<std::mutex> &lock, std::uint64_t until) {
    // Rounded up, so that the wall clock has reached until when the wait ends.
    std::uint64_t due =
        wallBase + static_cast<std::uint64_t>(std::ceil(static_cast<double>(until - virtBase) / kernel.speed));
    lock.unlock();
    kernel.wall->sleepUntil(due);
    lock.lock();
}

// Steps of the driver at one moment of virtual time after which threads that
// keep running without letting time pass are reported; the threads run in the
// last kNamedSteps of them are named.
static const std::uint64_t kLivelockSteps = 50000;
static const std::uint64_t kNamedSteps = 1000;

bool Machine::Impl::livelocked() {
    if (kernel.now != stepsNow) {
        stepsNow = kernel.now;
        stepsAtNow = 0;
        spinning.clear();
        return false;
    }
    if (++stepsAtNow < kLivelockSteps) return false;
    std::string names;
    for (auto &[name, runs] : spinning) names += "  thread \"" + name + "\" ran " + std::to_string(runs) + " times\n";
    std::fprintf(stderr,
                 "handheld: livelock at %.6f s: threads keep running without letting time pass; "
                 "in the last %llu steps:\n%s",
                 kernel.now / 1e6, static_cast<unsigned long long>(kNamedSteps), names.c_str());
    return true;
}

static bool timedWait(Wait w) { return w == Wait::Delay || w == Wait::Vblank || w == Wait::Audio || w == Wait::Ctrl; }

int Machine::Impl::runLoop() {
    for (FrontEnd *fe : frontEnds) fe->attach(self);
    std::unique_lock<std::mutex> lock(kernel.mutex);
    if (config.untilSeconds)
        kernel.atNow(static_cast<std::uint64_t>(*config.untilSeconds * 1e6 + 0.5), [this] { stopping = true; });
    // Input and actions set for the moment of power-on take effect before it.
    while (kernel.nextEventTime(false) == kernel.now) kernel.fireNextEvent(lock, false, kernel.now);
    deliverToFrontEnds(lock);
    powerOn();
    wallBase = kernel.wall->nowUs();
    virtBase = kernel.now;
    speedWallFrom = wallBase;
    speedVirtFrom = virtBase;
    while (!stopping) {
        if (!kernel.virtualTime) {
            followWallClock(lock);
            if (stopping) break;
        } else if (livelocked()) {
            status = RunDeadlock;
            break;
        }
        if (request != Request::None) {
            applyPowerRequest();
            continue;
        }
        // In real time a window is kept up to date even while threads keep
        // the CPU busy.
        if (!kernel.virtualTime && frameDue) {
            deliverToFrontEnds(lock);
            continue;
        }
        if (power == Power::On && kernel.hasReady()) {
            if (stepsAtNow + kNamedSteps >= kLivelockSteps)
                if (const Thread *t = kernel.nextReady()) spinning[t->name]++;
            kernel.dispatchReady(lock);
            loader.unloadEnded(*this, lock);
            continue;
        }
        if (frameDue || !hostActions.empty() || !audio.pending.empty()) {
            deliverToFrontEnds(lock);
            continue;
        }
        if (power == Power::On && kernel.anyLiveThreads() && !hostActionsPending &&
            kernel.nextEventTime(true) > kernel.now) {
            bool timed = false;
            for (auto &[id, t] : kernel.threads)
                if ((t->state == ThreadState::Waiting && timedWait(t->wait)) || t->state == ThreadState::Ready)
                    timed = true;
            if (!timed) {
                std::fprintf(stderr, "handheld: deadlock at %.6f s: every thread waits and nothing can wake them:\n%s",
                             kernel.now / 1e6, kernel.describeThreads().c_str());
                status = RunDeadlock;
                break;
            }
        }
        std::uint64_t t = kernel.nextEventTime(power == Power::On);
        if (t == UINT64_MAX) {
            if (kernel.virtualTime) {
                std::fprintf(stderr,
                             "handheld: the device is %s and nothing is set to wake it; the run ends at %.6f s\n",
                             power == Power::Standby ? "in standby" : "off", kernel.now / 1e6);
                break;
            }
            // A window may still wake it: wait for the user.
            lock.unlock();
            kernel.wall->sleepUntil(kernel.wall->nowUs() + 16000);
            for (FrontEnd *fe : frontEnds) fe->poll(self);
            lock.lock();
            continue;
        }
        if (!kernel.virtualTime) {
            // The event fires once the wall clock has reached it.
            if (t > kernel.now) waitWallClock(lock, t);
            continue;
        }
        kernel.fireNextEvent(lock, power == Power::On, t);
    }
    // The run is over: every thread unwinds, every module unloads.
    audio.advance(kernel.now, power == Power::On);
    kernel.joinAll(lock);
    loader.unloadAll(*this);
    deliverToFrontEnds(lock);
    if (trace.is_open()) trace.flush();
    lock.unlock();
    for (FrontEnd *fe : frontEnds) fe->detach(self);
    return status;
}

} // namespace hh
