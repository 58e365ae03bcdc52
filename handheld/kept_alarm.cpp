/*
 * Carries an armed alarm from one process to the next through a state file stamped with the host's
 * time. On a start, the time since that stamp is set against the time the alarm still had to run,
 * and either config.resume is filled or the handheld starts afresh. Both ways return the text to
 * show, failures included, rather than a status.
 */
#include "kept_alarm.hpp"

#include "run.hpp"

#include "host/calendar.hpp"

#include <cstdio>
#include <ctime>

namespace hh {

namespace {

// "06:30", with the date when it is not that of `today`.
std::string clockTime(std::int64_t rtcUs, std::int64_t todayRtcUs) {
    DateTime t = dateTimeAt(rtcUs), today = dateTimeAt(todayRtcUs);
    char buf[40];
    if (t.year == today.year && t.month == today.month && t.day == today.day)
        std::snprintf(buf, sizeof buf, "%02d:%02d", t.hour, t.minute);
    else
        std::snprintf(buf, sizeof buf, "%02d:%02d on %04d-%02d-%02d", t.hour, t.minute, t.year, t.month, t.day);
    return buf;
}

// "8 h 05 min", "12 min", "40 s"
std::string duration(std::uint64_t us) {
    unsigned long long s = us / 1000000;
    char buf[48];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%llu h %02llu min", s / 3600, s / 60 % 60);
    else if (s >= 60)
        std::snprintf(buf, sizeof buf, "%llu min", s / 60);
    else
        std::snprintf(buf, sizeof buf, "%llu s", s);
    return buf;
}

// Half-second ticks still to run, in µs. The 32-bit subtraction carries over a counter wrap:
// counter 4294967290 and alarm 4 are 10 ticks apart, so 5000000. The alarm must be set, as it is
// read unchecked.
std::uint64_t alarmInUs(const Resume &clocks) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(*clocks.alarm - clocks.counter)) * 500000;
}

} // namespace

std::int64_t hostTimeUs() {
    // The wall clock, since the stamp is compared in a later process, perhaps after a reboot.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::string keepAlarmOnStop(const Machine &machine, int status, const std::filesystem::path &file) {
    if (status != kStopped || machine.power() == Power::On || !machine.armedAlarm()) return "";
    StandbyState state{machine.power(), machine.resumePoint(), hostTimeUs()};
    std::string error;
    if (!writeStandbyState(file, state, error)) return error;
    std::string when =
        clockTime(state.clocks.rtcUs + static_cast<std::int64_t>(alarmInUs(state.clocks)), state.clocks.rtcUs);
    return "the alarm at " + when + " is kept: the handheld's state is saved in " + file.string() +
           ", and the next start of the window goes on from it (the alarm rings if it fell due meanwhile)";
}

std::string resumeKeptAlarm(MachineConfig &config, const std::filesystem::path &file, std::int64_t nowUs) {
    std::string error;
    std::optional<StandbyState> state = readStandbyState(file, error);
    std::error_code ec;
    // No state and no error means there was nothing to resume, so nothing is said.
    if (!state && error.empty()) return "";
    // Removed before the state is judged, so that no later start takes the same alarm again,
    // whether it is resumed, missed or unreadable.
    std::filesystem::remove(file, ec);
    std::string gone = ec ? "; it could not be removed (" + ec.message() + "): remove it by hand" : "; it was removed";
    if (!state) return error + gone + ", and the handheld starts afresh";
    const Resume &clocks = state->clocks;
    // A host clock set back since the save counts as no time closed; the unsigned difference would
    // otherwise be huge.
    const std::uint64_t closedUs = nowUs > state->savedAtUs ? static_cast<std::uint64_t>(nowUs - state->savedAtUs) : 0;
    const double speed = config.speed > 0 ? config.speed : 1.0;
    // Host time becomes device time here: an hour closed at speed 2 is two hours missed.
    const std::uint64_t missedUs = static_cast<std::uint64_t>(static_cast<double>(closedUs) * speed);
    std::string said =
        "the handheld goes on from its standby saved " + duration(closedUs) + " ago (" + file.string() + ")";
    if (clocks.alarm) {
        const std::uint64_t inUs = alarmInUs(clocks);
        std::string when = clockTime(clocks.rtcUs + static_cast<std::int64_t>(inUs), clocks.rtcUs);
        // With the alarm 1 h ahead at speed 1, 8 h closed is past the 7 h limit and leaves
        // config.resume untouched; 3 h closed resumes, and it rings.
        if (missedUs > inUs + kMissedAfterUs)
            return "the alarm at " + when + " was missed: the handheld was closed " + duration(closedUs) +
                   ", and it fell due more than " + duration(kMissedAfterUs) + " ago; the handheld starts afresh";
        said += missedUs >= inUs ? "; the alarm at " + when + " fell due meanwhile and rings once caught up"
                                 : "; the alarm at " + when + " is set";
    }
    if (state->power == Power::Asleep)
        said += ".\nhandheld: it was asleep, and a sleeping handheld's programs cannot be kept: it goes on in "
                "standby. The alarm switches it on, but Vigilo's tune will not ring; set the alarm again";
    Resume resume = clocks;
    resume.closedUs = closedUs;
    config.resume = resume;
    return said;
}

} // namespace hh
