// Power: boot, sleep, standby and waking up.
#include "core.hpp"

namespace hh {

void Core::powerOn() {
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
void Core::resumeInStandby() {
    power = Power::Standby;
    kernel.cpuRunning = false;
    firstBoot = false;
    scheduleOffTick();
}

// The clocks as they were when the handheld was closed (the time since then is
// the real-time driver's: the wall clock's lead).
void Core::resumeClocks() {
    const Resume &r = *config.resume;
    syscon.setRtc(kernel.now, r.rtcUs);
    syscon.base = r.counter - static_cast<std::uint32_t>(kernel.now / 500000);
    // An alarm at or behind the counter went off before it was closed.
    if (r.alarm && static_cast<std::int32_t>(*r.alarm - r.counter) > 0) syscon.arm(kernel, *r.alarm);
}

void Core::enterSleep() {
    audio.advance(kernel.now, true);
    power = Power::Asleep;
    kernel.cpuRunning = false;
    scheduleOffTick();
}

void Core::enterStandby() {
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
    loader.unloadAll();
    scheduleOffTick();
}

void Core::wakeUp() {
    if (power == Power::Asleep) {
        audio.advance(kernel.now, false);
        power = Power::On;
        kernel.cpuRunning = true;
        ctrl.forgetPresses();
        resumeAudioWaits(kernel, audio);
        kernel.cancel(offTick);
    } else if (power == Power::Standby) {
        powerOn();
    }
}

void Core::applyPowerRequest() {
    PowerRequest r = request;
    request = PowerRequest::None;
    if (power != Power::On) return;
    if (r == PowerRequest::Suspend)
        enterSleep();
    else if (r == PowerRequest::Standby)
        enterStandby();
}

void Core::alarmWentOff() {
    ring.count++;
    ring.wentOffUs = kernel.now;
    ring.wentOffRtcUs = syscon.rtcAt(kernel.now);
    ring.lateUs = pacing.behindUs();
    ring.ringing = false;
    ringAwaited = true;
}

// An alarm rings from the first sound after it went off until the handheld
// is quiet for kRingQuietUs or goes off; the host knows no more of who rings.
void Core::followRinging(const Audio::Output &sound) {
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

// While the device is off a window still needs frames, in real time: when,
// whoever runs the core says (Pacing::offTickAt; the real-time driver's
// RealTime::offTickAt). On virtual time there is no tick: only a window needs
// to be kept alive.
void Core::scheduleOffTick(bool first) {
    kernel.cancel(offTick);
    const std::optional<std::uint64_t> at = pacing.offTickAt(first);
    if (!at) return;
    offTick = kernel.atNow(*at, "off tick", [this] {
        offTick = 0;
        audio.advance(kernel.now, false);
        frameDue = true;
        scheduleOffTick(false);
    });
}

} // namespace hh
