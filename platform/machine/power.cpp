// Power: boot, sleep, standby and waking up.
#include "machine_impl.hpp"

namespace hh {

void Machine::Impl::powerOn() {
    power = Power::On;
    kernel.cpuRunning = true;
    kernel.cancel(offTick);
    audio.advance(kernel.now, false);
    display.reset();
    ctrl.waiters.clear();
    display.anchorCpu = kernel.cpu;
    ctrl.forgetPresses();
    ctrl.latch(kernel.now); // a button held while the device starts is seen at once
    scheduleVblank();
    startSystemThreads(*this, firstBoot && !config.launch.empty());
    firstBoot = false;
}

// As a device that stood by: the next switch-on starts the system menu, and
// the alarm armed (resumeClocks) switches it on.
void Machine::Impl::resumeInStandby() {
    power = Power::Standby;
    kernel.cpuRunning = false;
    firstBoot = false;
    scheduleOffTick();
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
    while (kernel.hasReady()) kernel.dispatchReady();
    kernel.clearCpuEvents();
    kernel.callbacks.clear();
    storage.closeOwnedBy(nullptr);
    audio.releaseAll();
    display.reset();
    ctrl.reset();
    kernel.cpuRunning = false;
    loader.unloadAll(*this);
    scheduleOffTick();
}

void Machine::Impl::wakeUp() {
    if (power == Power::Asleep) {
        audio.advance(kernel.now, false);
        power = Power::On;
        kernel.cpuRunning = true;
        ctrl.forgetPresses();
        resumeAudioWaits(*this);
        kernel.cancel(offTick);
    } else if (power == Power::Standby) {
        powerOn();
    }
}

void Machine::Impl::applyPowerRequest() {
    PowerRequest r = request;
    request = PowerRequest::None;
    if (power != Power::On) return;
    if (r == PowerRequest::Suspend)
        enterSleep();
    else if (r == PowerRequest::Standby)
        enterStandby();
}

void Machine::Impl::alarmWentOff() {
    ring.count++;
    ring.wentOffUs = kernel.now;
    ring.wentOffRtcUs = syscon.rtcAt(kernel.now);
    ring.lateUs = behindUs();
    ring.ringing = false;
    ringAwaited = true;
}

// An alarm rings from the first sound after it went off until the handheld
// is quiet for kRingQuietUs or goes off; the host knows no more of who rings.
void Machine::Impl::followRinging(const Audio::Output &sound) {
    if (power != Power::On) {
        ring.ringing = ringAwaited = false;
        return;
    }
    for (const Audio::Run &run : sound.runs)
        if (!run.silent) {
            lastSoundUs = kernel.now;
            if (ringAwaited) ring.ringing = true, ringAwaited = false;
            break;
        }
    if (ringAwaited && kernel.now > ring.wentOffUs + kRingStartsWithinUs) ringAwaited = false;
    if (ring.ringing && kernel.now > lastSoundUs + kRingQuietUs) ring.ringing = false;
}

// While the device is off a window still needs frames: the first at once, so
// that it goes dark, then ten a second, enough to keep the sound device fed
// with silence and to read the user's keys, and few enough to cost nothing.
void Machine::Impl::scheduleOffTick(bool first) {
    kernel.cancel(offTick);
    if (kernel.virtualTime) return; // only a window needs to be kept alive
    // Behind the wall clock, from the wall clock on: the ticks in between
    // would only give a window frames of the past.
    offTick = kernel.atNow(std::max(kernel.now, wall) + (first ? 1001000 / 60 : 100000), "off tick", [this] {
        offTick = 0;
        audio.advance(kernel.now, false);
        frameDue = true;
        scheduleOffTick(false);
    });
}

} // namespace hh
