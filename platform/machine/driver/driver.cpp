// The driver made around its core, and its answers to what the core asks
// (Pacing): RealTime's in real time, the core's own on virtual time.
#include "driver.hpp"

namespace hh {

Machine::Impl::Impl(Machine &self, MachineConfig c) : core(self, std::move(c), *this) {
    const MachineConfig &config = core.config;
    realTime.on = !config.virtualTime;
    realTime.speed = config.speed > 0 ? config.speed : 1.0;
    // Without a clock given, the host's local time; taken again, to the
    // microsecond, as the run starts (RealTime::start).
    if (!config.clock) core.syscon.setClock(realTime.clock->localUs());
    inbox.wakes(realTime.clock);
}

Machine::Impl::~Impl() { stopWatchdog(); }

bool Machine::Impl::live() const { return realTime.on; }

bool Machine::Impl::liveFrameDueNow() const {
    return realTime.on ? realTime.liveFrameDueNow() : Pacing::liveFrameDueNow();
}

Pacing::Handing Machine::Impl::handing(bool frame, const Audio::Output &sound, std::uint64_t outPos) {
    return realTime.on ? realTime.handing(frame, sound, outPos) : Pacing::handing(frame, sound, outPos);
}

std::optional<std::uint64_t> Machine::Impl::offTickAt(bool first) const {
    if (!realTime.on) return Pacing::offTickAt(first);
    return realTime.offTickAt(first);
}

std::uint64_t Machine::Impl::behindUs() const { return realTime.on ? realTime.behindUs() : Pacing::behindUs(); }

} // namespace hh
